/*
 * Takes one checked row through keeping, counting, evidence and display, in that order, so that
 * the summary and the sink both see the previous check the history returned. A row that cannot be
 * kept is final: the failure is remembered, the run is asked to stop, and later calls return at
 * once. A failed evidence file ends nothing; its text goes to the sink with the row.
 */
#include "run/RowFinisher.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/StopFlag.h"
#include "history/HistoryStore.h"
#include "output/Evidence.h"
#include "report/ReportRows.h"

namespace veldorik {

RowFinisher::RowFinisher(RowSink& sink, RunSummary& summary, Settings settings)
    : m_sink(sink), m_summary(summary), m_settings(settings) {
    if (m_settings.history) m_summary.countChanges();
}

std::string RowFinisher::writeEvidence(const RowResult& row, const RowReport& report,
                                       std::string& path) {
    if (!m_settings.evidence) return {};
    if (const std::optional<std::string> failed = m_settings.evidence->write(row, report.previous))
        return *failed;
    path = m_settings.evidence->lastWritten();
    if (path.empty()) return {};
    // Named from anywhere: the monitor and the row's history do not share the run's folder.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) path = absolute.lexically_normal().string();
    // withHistory is tested first because it guards the history pointer: finish sets it once keep
    // has returned.
    if (!report.withHistory || m_settings.history->lastCheckId() == 0) return {};
    try {
        m_settings.history->keepFile(m_settings.history->lastCheckId(), "evidence", path);
    } catch (const HistoryError& e) {
        // The file is there; only the history's note of it is missing.
        return e.what();
    }
    return {};
}

void RowFinisher::finish(const RowResult& row) {
    if (m_failure) return;
    RowReport report = rowReport(row);
    if (m_settings.history) {
        try {
            report.previous = m_settings.history->keep(row, std::chrono::system_clock::now());
            report.withHistory = true;
        } catch (const HistoryError& e) {
            m_failure = KeepFailure{row.line, e.what()};
            if (m_settings.stop) m_settings.stop->request();
            return;
        }
    }
    m_summary.add(report);
    std::optional<ReportRow> made;
    if (m_settings.reportRows) made = reportRow(row, report.previous);
    // FinishedRow refers to `report` and `made` without owning them, and both end with this call,
    // so a sink that needs them later must copy them in show.
    FinishedRow finished{row, report, made ? &*made : nullptr};
    finished.evidenceFailure = writeEvidence(row, report, finished.evidencePath);
    m_sink.show(finished);
    m_sink.progress(++m_done, m_all);
}

}  // namespace veldorik
