#pragma once
// A table of links read as the checker reads it, and zip archives written with minizip: for the
// tests of tables.
#include <gtest/gtest.h>
#include <zip.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table/LinkTable.h"

namespace veldorik::test {

struct Read {
    std::optional<std::string> openError;  // English, as the checker tells it
    std::optional<std::string> error;
    TableColumns columns;
    std::vector<TableRow> rows;
    std::vector<std::string> warnings;
};

inline Read readTable(const std::string& path, bool cp1251 = false) {
    Read out;
    TableOptions options;
    options.cp1251 = cp1251;
    options.warn = [&](const Message& m) {
        out.warnings.push_back(messageText(m, Language::English));
    };
    auto opened = LinkTable::open(path, options);
    if (auto* m = std::get_if<Message>(&opened)) {
        out.openError = messageText(*m, Language::English);
        return out;
    }
    auto& table = *std::get<std::unique_ptr<LinkTable>>(opened);
    out.columns = table.columns();
    TableRow row;
    while (table.next(row)) out.rows.push_back(row);
    if (table.error()) out.error = messageText(*table.error(), Language::English);
    return out;
}

// A zip archive of the given parts, deflated, written with minizip.
inline void writeZip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& parts) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : parts) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, 6, 1),
                  ZIP_OK);
        // Written in pieces: a part may be far larger than a single write takes.
        for (std::size_t at = 0; at < content.size(); at += 1 << 20) {
            const std::size_t n = std::min<std::size_t>(1 << 20, content.size() - at);
            ASSERT_EQ(zipWriteInFileInZip(zip, content.data() + at, static_cast<unsigned>(n)),
                      ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

}  // namespace veldorik::test
