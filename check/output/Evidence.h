#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "history/HistoryTypes.h"
#include "search/RowResult.h"

namespace veldorik {

// Evidence of lost links, kept for the exchange that refunds them: for each row whose live
// verdict is a loss, the page's bytes as fetched (the body with its content coding undone) in
// "строка-LINE-YYYYMMDDTHHMMSSZ.html" and beside it a record of the same name in ".json": the
// address asked (`url`), where it ended (`final_url`), `status`, every header of the answer
// (`headers`, [name, value] pairs), `fetched_at` (UTC), the bytes' `sha256`, the `verdict`, and
// the row's previous live verdict and its time (`previous_verdict`, `previous_checked_at`, null
// without one). The folder is private to the user (0700), its files 0600; a name already taken
// gets "-2", "-3", ... before its extension, and nothing is overwritten.
class EvidenceFolder {
public:
    // Makes `folder` (and the folders above it) private; the reason when it cannot be.
    static std::variant<std::unique_ptr<EvidenceFolder>, std::string> open(
        const std::string& folder);

    // Writes the evidence of a finished row, if it has any (a loss of its live check), and lets
    // go of the page's bytes; the reason when it could not be written, else nullopt.
    std::optional<std::string> write(const RowResult& row,
                                     const std::optional<PreviousCheck>& previous);

    // The page's file (".html") the last write() wrote; empty when it wrote none.
    const std::string& lastWritten() const { return m_last; }
    // How many rows' evidence was written, and how many could not be (the first one's reason).
    std::size_t written() const { return m_written; }
    std::size_t failed() const { return m_failed; }
    const std::string& firstFailure() const { return m_firstFailure; }
    const std::string& folder() const { return m_folder; }

private:
    explicit EvidenceFolder(std::string folder) : m_folder(std::move(folder)) {}
    std::string m_folder;
    std::string m_last;
    std::size_t m_written = 0;
    std::size_t m_failed = 0;
    std::string m_firstFailure;

    // Counts a failure; gives its reason back.
    std::string failure(std::string why);
};

// The SHA-256 of `bytes`, in lower-case hex.
std::string sha256Hex(std::string_view bytes);

}  // namespace veldorik
