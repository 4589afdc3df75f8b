#include "Input.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "Lines.h"
#include "Text.h"

namespace veldorik::cli {
namespace {

std::string systemError(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof buf);  // the GNU form: returns the text
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut short.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
        if (b >= 0xC2 && b <= 0xDF) n = 2;
        else if (b == 0xE0) n = 3, lo = 0xA0;
        else if (b >= 0xE1 && b <= 0xEC) n = 3;
        else if (b == 0xED) n = 3, hi = 0x9F;
        else if (b >= 0xEE && b <= 0xEF) n = 3;
        else if (b == 0xF0) n = 4, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) n = 4;
        else if (b == 0xF4) n = 4, hi = 0x8F;
        else return false;
        if (i + n > s.size()) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < lo || second > hi) return false;
        for (std::size_t k = 2; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// An open file, closed with the object (standard input is left open).
class InputFile {
public:
    explicit InputFile(const std::string& path)
        : m_fd(path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          m_owned(path != "-") {}
    ~InputFile() {
        if (m_owned && m_fd >= 0) ::close(m_fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
    bool m_owned;
};

}  // namespace

std::string fileName(const std::string& path) {
    return path == "-" ? std::string("standard input") : path;
}

std::string ListLines::line(std::size_t i) const {
    if (i >= m_ends.size()) return {};
    const std::size_t start = i == 0 ? 0 : m_ends[i - 1];
    return m_text.substr(start, m_ends[i] - start);
}

bool ListLines::add(std::string_view line) {
    line = line.substr(0, kMaxLineLength);
    if (m_text.size() + line.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    m_text.append(line);
    m_ends.push_back(static_cast<std::uint32_t>(m_text.size()));
    return true;
}

bool readList(const std::string& path, bool cp1251, ListLines& lines, std::string& error) {
    const InputFile file(path);
    if (file.fd() < 0) {
        error = "cannot read " + fileName(path) + ": " + systemError(errno);
        return false;
    }
    // Lines break at CR LF, LF or CR, as splitLines breaks them, read a block at a time.
    std::string current;
    bool afterCr = false;
    bool failed = false;
    const auto finishLine = [&] {
        if (!cp1251) {
            if (lines.lineCount() == 0 && current.starts_with("\xEF\xBB\xBF")) current.erase(0, 3);
            if (!isUtf8(current)) {
                error = fileName(path) + " line " + std::to_string(lines.lineCount() + 1) +
                        " is not UTF-8; for a Windows-1251 file add --encoding cp1251";
                failed = true;
                return;
            }
        }
        if (!cp1251) current = utf8ToCp1251(current);
        if (!lines.add(current)) {
            error = fileName(path) + " is too large (more than 4 GiB of lines)";
            failed = true;
            return;
        }
        current.clear();
    };
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + fileName(path) + ": " + systemError(errno);
            return false;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got && !failed; ++i) {
            const char c = buf[i];
            if (c == '\n' && afterCr) {
                afterCr = false;
            } else if (c == '\n' || c == '\r') {
                finishLine();
                afterCr = c == '\r';
            } else {
                afterCr = false;
                current.push_back(c);
            }
        }
        if (failed) return false;
    }
    if (!current.empty()) finishLine();
    return !failed;
}

}  // namespace veldorik::cli
