#include "Input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>

#include "Speech.h"
#include "base/ErrorText.h"
#include "base/Lines.h"
#include "base/Text.h"
#include "base/Utf8.h"

namespace veldorik::cli {
namespace {

// An open file, closed with the object (standard input is left open).
class InputFile {
public:
    // A failed open leaves -1 in m_fd and its reason in errno, so the caller has to look at errno
    // before making another call that may change it.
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
    if (path != "-") return path;
    // Said within the core's messages too, which come in the checker's language.
    return language() == Language::Russian ? "стандартный ввод" : "standard input";
}

namespace {

// A list's lines put together as its bytes are read. Of a line only its first kMaxLineLength
// characters are held: bytes in Windows-1251, whole characters in UTF-8; the lines cut are
// counted in `cut`. A false return has said why in `error`.
class LineAssembler {
public:
    LineAssembler(const std::string& path, bool cp1251, ListLines& lines, CutLines& cut,
                  std::string& error)
        : m_path(path), m_cp1251(cp1251), m_lines(lines), m_cut(cut), m_error(error) {}

    // The bytes of one line, its line break left out.
    bool addByte(char c) {
        if (++m_lineBytes > kMaxLineBytes) {
            m_error = fileName(m_path) + " line " + lineNo() + " runs past " +
                      std::to_string(kMaxLineBytes >> 20) + " MiB without a line break";
            return false;
        }
        const auto b = static_cast<unsigned char>(c);
        if (!m_cp1251 && !m_utf8.add(b)) return notUtf8();
        if (m_cp1251 || (b & 0xC0) != 0x80) {  // a character begins
            m_holding = m_chars < kMaxLineLength;
            m_chars += m_holding ? 1 : 0;
            m_lineCut = m_lineCut || !m_holding;
        }
        if (m_holding) m_held.push_back(c);
        if (!m_cp1251 && m_lines.lineCount() == 0 && m_lineBytes == 3 &&
            m_held == "\xEF\xBB\xBF") {
            m_held.clear();  // the byte-order mark is no part of the first line
            m_chars = 0;
        }
        return true;
    }

    // The line ended: added to the list.
    bool finishLine() {
        if (m_cp1251) m_held = cp1251ToUtf8(m_held);
        else if (!m_utf8.complete()) return notUtf8();
        if (m_lineCut) {
            ++m_cut.count;
            if (m_cut.named.size() < CutLines::kNamed)
                m_cut.named.push_back(m_lines.lineCount() + 1);
        }
        if (!m_lines.add(m_held)) {
            m_error = fileName(m_path) + " is too large (more than 4 GiB of lines)";
            return false;
        }
        m_held.clear();
        m_chars = m_lineBytes = 0;
        m_holding = true;
        m_lineCut = false;
        m_utf8 = Utf8Check();
        return true;
    }

    // A last line without a line break is added too.
    bool finishList() { return m_lineBytes == 0 || finishLine(); }

private:
    std::string lineNo() const { return std::to_string(m_lines.lineCount() + 1); }
    bool notUtf8() {
        m_error = fileName(m_path) + " line " + lineNo() +
                  " is not UTF-8; for a Windows-1251 file add --encoding cp1251";
        return false;
    }

    const std::string& m_path;
    const bool m_cp1251;
    ListLines& m_lines;
    CutLines& m_cut;
    std::string& m_error;
    std::string m_held;
    std::size_t m_chars = 0;      // characters in `m_held`
    std::size_t m_lineBytes = 0;  // of the whole line, the part passed over included
    bool m_holding = true;        // the character being read is one of the held ones
    bool m_lineCut = false;
    Utf8Check m_utf8;
};

// Reads the list into `lines` (readList), a failure of the temporary file aside.
bool readListInto(const std::string& path, bool cp1251, ListLines& lines, CutLines& cut,
                  std::string& error) {
    const InputFile file(path);
    if (file.fd() < 0) {
        error = "cannot read " + fileName(path) + ": " + systemErrorText(errno);
        return false;
    }
    // Lines break at CR LF, LF or CR, as splitLines breaks them, read a block at a time.
    LineAssembler line(path, cp1251, lines, cut, error);
    bool afterCr = false;
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + fileName(path) + ": " + systemErrorText(errno);
            return false;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buf[i];
            if (c == '\n' && afterCr) {
                afterCr = false;
            } else if (c == '\n' || c == '\r') {
                if (!line.finishLine()) return false;
                afterCr = c == '\r';
            } else {
                afterCr = false;
                if (!line.addByte(c)) return false;
            }
        }
    }
    return line.finishList();
}

}  // namespace

bool readList(const std::string& path, bool cp1251, ListLines& lines, CutLines& cut,
              std::string& error) {
    try {
        return readListInto(path, cp1251, lines, cut, error);
    } catch (const std::runtime_error& e) {  // the lines' temporary file (LineSpool)
        error = e.what();
        return false;
    }
}

namespace {

// What the warnings past the first few of a kind are about.
std::string moreWarnings(Message::Id id, const std::string& path) {
    if (id == Message::Id::TableDonorEmpty)
        return "rows of " + fileName(path) + " have no donor page and are skipped";
    if (id == Message::Id::TableCellUnreadable)
        return "cells of " + fileName(path) + " cannot be read and are left out";
    return "cells of " + fileName(path) + " are longer than " + std::to_string(kMaxLineLength) +
           " characters and cut the same way";
}

}  // namespace

bool readTable(const std::string& path, const TableReading& reading, LinkRows& table,
               std::string& error) {
    // The first few warnings of each kind by row, then how many more there were.
    std::map<Message::Id, std::size_t> warned;
    TableOptions options;
    options.cp1251 = reading.cp1251;
    options.columns = reading.columns;
    options.warn = [&](const Message& message) {
        if (++warned[message.id] <= CutLines::kNamed)
            std::cerr << "veldorik-check: warning: " << messageText(message, language())
                      << "\n";
    };
    auto opened = LinkTable::open(path, std::move(options));
    if (const Message* failure = std::get_if<Message>(&opened)) {
        error = messageText(*failure, language());
        return false;
    }
    LinkTable& reader = *std::get<std::unique_ptr<LinkTable>>(opened);
    table.path = path;
    try {
        if (table.fill(reader) == LinkRows::Fill::TooLarge) {
            error = fileName(path) + " is too large (more than 4 GiB in a column)";
            return false;
        }
    } catch (const std::runtime_error& e) {  // a column's temporary file (LineSpool)
        error = e.what();
        return false;
    }
    if (reader.error()) {
        error = messageText(*reader.error(), language());
        return false;
    }
    for (const auto& [id, count] : warned) {
        if (count <= CutLines::kNamed) continue;
        const std::string more = std::to_string(count - CutLines::kNamed);
        std::cerr << "veldorik-check: warning: " << more << " more " << moreWarnings(id, path)
                  << "\n";
    }
    return true;
}

bool readSmallFile(const std::string& path, std::size_t limit, const std::string& what,
                   std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + what + " " + path + ": " + systemErrorText(errno);
        return false;
    }
    text.clear();
    char buf[4096];
    int failure = 0;
    // One byte past the limit is enough to know the file is too large.
    while (text.size() <= limit) {
        // Never asks for more than one byte past the limit: with a limit of 10000 the full reads
        // take 4096 and 4096 bytes and the third asks for 1809.
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, limit + 1 - text.size()));
        if (got < 0 && errno == EINTR) continue;
        // Kept aside because the close below may change errno.
        if (got < 0) failure = errno;
        if (got <= 0) break;
        text.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failure != 0) {
        error = "cannot read " + what + " " + path + ": " + systemErrorText(failure);
        return false;
    }
    if (text.size() > limit) {
        error = what + " " + path + " is larger than " + std::to_string(limit >> 10) + " KiB";
        return false;
    }
    return true;
}

}  // namespace veldorik::cli
