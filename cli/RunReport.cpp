// The XLSX report of a run: begun before it, written once it is over.
#include "RunReport.h"

#include <ctime>
#include <iostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/Message.h"
#include "history/HistoryStore.h"
#include "search/SearchBackend.h"
#include "search/SearchSettings.h"
#include "Speech.h"

namespace veldorik::cli {

// The report --report asks for, begun before the run; null without --report, and when it cannot
// be begun (said on standard error).
std::unique_ptr<ReportWriter> openReport(const Options& options,
                                         const std::optional<LinkRows>& table) {
    if (!options.reportPath) return nullptr;
    ReportHead head;
    head.when = std::time(nullptr);
    // A run of the live check alone asks no index.
    if (options.run.pageCheck || options.run.linkCheck) {
        head.backend = std::string(engineTitle(options.engine.settings.engine));
        head.copies = true;
    }
    if (table) {
        head.otherHeaders = table->otherHeaders;
        const TermColumns& terms = table->termColumns;
        head.termPlaces = ReportHead::TermPlaces{terms.placed, terms.warranty, terms.price,
                                                 terms.exchange};
    }
    head.robotView = options.live && options.robotView;
    if (options.render && options.screenshotsDir) head.screenshots = *options.screenshotsDir;
    head.title = options.reportTitle;
    head.costs = options.reportCosts;
    auto made = ReportWriter::create(*options.reportPath, std::move(head));
    if (const Message* failure = std::get_if<Message>(&made)) {
        std::cerr << "veldorik-check: " << messageText(*failure, language()) << "\n";
        return nullptr;
    }
    return std::get<std::unique_ptr<ReportWriter>>(std::move(made));
}

// Writes the report once the run is over, with the paid queries and, when a history is kept,
// the earlier runs; false when it could not be written (said on standard error). True without
// --report.
bool finishReport(const Options& options, ReportWriter* report, const SearchBackend& backend,
                  const RunOutcome& outcome, HistoryStore* history) {
    if (!report) return true;
    if (backend.paysPerQuery() && outcome.paidQueries)
        report->setPaidQueries(outcome.paidQueries->sent,
                               static_cast<double>(outcome.paidQueries->sent) *
                                   options.engine.pricePerThousand / 1000);
    std::vector<RunTotals> runs;
    try {
        if (history) runs = history->runs(std::nullopt);
    } catch (const HistoryError& e) {
        std::cerr << "veldorik-check: warning: the report has no earlier runs: " << e.what()
                  << "\n";
    }
    if (const std::optional<Message> failure = report->finish(runs)) {
        std::cerr << "veldorik-check: " << messageText(*failure, language()) << "\n";
        return false;
    }
    return true;
}

}  // namespace veldorik::cli
