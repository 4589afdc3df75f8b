#pragma once

#include <cstddef>
#include <string>

#include "output/RowOutput.h"
#include "report/ReportWriter.h"
#include "search/RowResult.h"

namespace veldorik {

// A row as its finishing step leaves it: kept in the history (when the run keeps one), its
// report with the previous check the history gave, and the row as a report's "Ссылки" shows it
// (when the front end asked for those).
struct FinishedRow {
    const RowResult& row;
    const RowReport& report;
    const ReportRow* reportRow = nullptr;
    // The row's evidence of a loss (RowFinisher::Settings::evidence): the page's file written,
    // or why it could not be; both empty when the row has none.
    std::string evidencePath = {};
    std::string evidenceFailure = {};
};

// What a front end is to a run's finished rows: it shows or writes each, and tells how far the
// run has got. It keeps nothing of the history and decides nothing about a row.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void show(const FinishedRow& row) = 0;
    // `done` rows of `all` are finished (shown); `all` is 0 while the run has not said.
    virtual void progress(std::size_t /*done*/, std::size_t /*all*/) {}
};

}  // namespace veldorik
