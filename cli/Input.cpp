#include "Input.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/Lines.h"
#include "base/Text.h"

namespace veldorik::cli {
namespace {

std::string systemError(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof buf);  // the GNU form: returns the text
}

// The lead bytes of well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates,
// nothing past U+10FFFF): the sequence's length and the range its second byte must fall in.
struct Lead {
    unsigned char first, last;
    std::size_t length;
    unsigned char secondMin, secondMax;
};
constexpr Lead kLeads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const Lead* lead = nullptr;
        for (const Lead& l : kLeads)
            if (b >= l.first && b <= l.last) lead = &l;
        if (!lead || i + lead->length > s.size()) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < lead->secondMin || second > lead->secondMax) return false;
        for (std::size_t k = 2; k < lead->length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += lead->length;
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
            current = utf8ToCp1251(current);
        }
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
