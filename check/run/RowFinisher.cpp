#include "run/RowFinisher.h"

#include <chrono>

#include "base/StopFlag.h"
#include "history/HistoryStore.h"
#include "report/ReportRows.h"

namespace veldorik {

RowFinisher::RowFinisher(RowSink& sink, RunSummary& summary, Settings settings)
    : m_sink(sink), m_summary(summary), m_settings(settings) {
    if (m_settings.history) m_summary.countChanges();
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
    m_sink.show({row, report, made ? &*made : nullptr});
    m_sink.progress(++m_done, m_all);
}

}  // namespace veldorik
