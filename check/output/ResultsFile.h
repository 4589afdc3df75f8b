#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// One row of the results grid: address (or address/anchor), page verdict, link verdict.
using ResultRow = std::array<std::string, 3>;

// "cell0: страница - cell1, ссылка - cell2", without a line break.
std::string resultLine(const ResultRow& row);

// The whole results file, in Windows-1251: one line per row whose cell 0 is not empty, each
// ended by CR LF.
struct ResultsFileText {
    std::string bytes;
    // The rows (counted from 1, as `rows` holds them) with characters Windows-1251 has no
    // place for: they stand as '?' in the file.
    std::vector<std::size_t> lostRows;
};
ResultsFileText resultsFileText(const std::vector<ResultRow>& rows);

// The message of a failed save, as the error box shows it before its full stop:
// "File access denied", "Disk full", "I/O error 32", ...
std::string ioErrorMessage(int errnoValue);

// Writes `content` to `path`, replacing any file of that name only once the whole new file is
// written: a save that fails leaves the earlier file as it was. A symbolic link at `path` stays:
// the file it leads to is the one replaced. Returns the failure message.
std::optional<std::string> writeFileReplacing(const std::string& path, std::string_view content);

}  // namespace veldorik
