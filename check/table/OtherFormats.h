#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/Message.h"

namespace veldorik {

// Files that people give as a table of links and that are none: an Excel 97-2003 workbook
// (.xls) and a workbook under a password, both OLE2 compound files, told as such with what to do.

// The first bytes of every OLE2 compound file.
inline constexpr std::string_view kOleSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Tells an OLE2 file's kind from its bytes as they come: a workbook under a password is one
// whose directory holds the streams EncryptionInfo and EncryptedPackage (as Excel writes an
// XLSX with a password); any other is taken for an .xls. The directory's entries lie on 128-byte
// boundaries of the file, each with its name in UTF-16 and its length, and are looked for there
// (up to kMaxScanBytes of the file), so that no sector chain need be followed.
class OleKind {
public:
    static constexpr std::size_t kMaxScanBytes = std::size_t{256} << 20;
    // The next bytes of the file, its signature included; false once enough is known.
    bool add(const char* data, std::size_t size);
    // TableEncrypted or TableIsXls, naming the file as `name`.
    Message message(const std::string& name) const;

private:
    void entry(std::string_view bytes);

    std::string m_partial;  // of an entry split between blocks
    std::size_t m_bytes = 0;
    bool m_info = false, m_package = false;
};

// For a file on disk: the message of its kind when it begins as an OLE2 file does, else nullopt.
std::optional<Message> oleFileMessage(const std::string& path, const std::string& name);

}  // namespace veldorik
