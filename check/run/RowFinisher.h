#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "output/RowOutput.h"
#include "run/RowSink.h"
#include "search/RowResult.h"

namespace veldorik {

class EvidenceFolder;
class HistoryStore;
class StopFlag;

// Why the history could not keep a finished row.
struct KeepFailure {
    std::size_t line = 0;  // the row's list line
    std::string what;      // what the history said
};

// The one finishing step of a row, for either front end: the row is kept in the history first
// (committed, so that a kill after this point loses nothing of it), then counted with its change
// since its previous check, then made into a report's row, its evidence written (a loss of its
// live check, when the run keeps evidence; the history names the file), and only then handed to
// the sink. A row the history cannot keep asks `stop` to end the run; no row is finished after it.
class RowFinisher {
public:
    struct Settings {
        HistoryStore* history = nullptr;
        StopFlag* stop = nullptr;
        bool reportRows = false;  // each row is made into a report's row too
        EvidenceFolder* evidence = nullptr;  // where the pages of lost links go, when kept
    };
    // The rows are counted in `summary`; with a history, their changes too.
    RowFinisher(RowSink& sink, RunSummary& summary, Settings settings);

    void finish(const RowResult& row);
    void setReportRows(bool made) { m_settings.reportRows = made; }
    void setEvidence(EvidenceFolder* folder) { m_settings.evidence = folder; }
    // The rows the run has in all, for the sink's progress.
    void setAll(std::size_t all) { m_all = all; }
    // Set once a row could not be kept.
    const std::optional<KeepFailure>& failure() const { return m_failure; }

private:
    // Writes the row's evidence, if it has any; what went wrong, else empty.
    std::string writeEvidence(const RowResult& row, const RowReport& report, std::string& path);

    RowSink& m_sink;
    RunSummary& m_summary;
    Settings m_settings;
    std::optional<KeepFailure> m_failure;
    std::size_t m_done = 0;
    std::size_t m_all = 0;
};

}  // namespace veldorik
