/*
 * Tells a workbook under a password from an .xls by scanning an OLE2 file for two stream names.
 * oleFileMessage reads a file on disk in blocks and feeds them to OleKind::add, which cuts them
 * into directory-sized pieces and passes each to entry. The two flags set there decide the message
 * at the end.
 */
#include "table/OtherFormats.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace veldorik {
namespace {

constexpr std::size_t kEntryBytes = 128;

// Whether a directory entry names the stream `name` (ASCII): its name field in UTF-16LE ended
// by a zero, the length field counting that zero, the type a stream (2).
bool namesStream(std::string_view entry, std::string_view name) {
    // Two bytes a character, the closing zero included: "EncryptionInfo" has 14 characters, which
    // makes 30. The loop below runs one step past the name to check that zero.
    const std::size_t length = (name.size() + 1) * 2;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(entry[i]); };
    if (byte(0x40) != length || byte(0x41) != 0 || byte(0x42) != 2) return false;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '\0';
        if (entry[2 * i] != c || entry[2 * i + 1] != '\0') return false;
    }
    return true;
}

}  // namespace

void OleKind::entry(std::string_view bytes) {
    m_info = m_info || namesStream(bytes, "EncryptionInfo");
    m_package = m_package || namesStream(bytes, "EncryptedPackage");
}

bool OleKind::add(const char* data, std::size_t size) {
    std::string_view rest(data, size);
    while (!rest.empty() && !(m_info && m_package) && m_bytes < kMaxScanBytes) {
        // Pieces are counted from the first byte ever given, so blocks must come in order with
        // none left out. With blocks of 100 bytes, the first waits in m_partial, 28 bytes of the
        // second complete the piece, and the other 72 begin the next.
        const std::size_t take = std::min(rest.size(), kEntryBytes - m_partial.size());
        if (m_partial.empty() && take == kEntryBytes) {
            entry(rest.substr(0, kEntryBytes));
        } else {
            m_partial.append(rest.substr(0, take));
            if (m_partial.size() == kEntryBytes) {
                entry(m_partial);
                m_partial.clear();
            }
        }
        rest.remove_prefix(take);
        m_bytes += take;
    }
    return !(m_info && m_package) && m_bytes < kMaxScanBytes;
}

Message OleKind::message(const std::string& name) const {
    // Either stream alone still means an .xls, so ask only once add has returned false or the file
    // has ended.
    return Message(m_info && m_package ? Message::Id::TableEncrypted : Message::Id::TableIsXls,
                   {name});
}

std::optional<Message> oleFileMessage(const std::string& path, const std::string& name) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    OleKind kind;
    char buf[65536];
    bool ole = false, more = true;
    for (std::size_t total = 0; more;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Only the first block is tested for the signature; without it the file is left at once.
        if (total == 0)
            ole = static_cast<std::size_t>(got) >= kOleSignature.size() &&
                  std::string_view(buf, kOleSignature.size()) == kOleSignature;
        if (!ole) break;
        total += static_cast<std::size_t>(got);
        more = kind.add(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ole) return std::nullopt;
    return kind.message(name);
}

}  // namespace veldorik
