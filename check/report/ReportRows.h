#pragma once

#include <optional>
#include <string_view>

#include "history/HistoryTypes.h"
#include "report/ReportWriter.h"
#include "search/RowResult.h"

namespace veldorik {

// The report's rows made from what a run finished and what the history gave back, so that the
// checker and the window show the same row the same way.

// How a row's verdicts moved since its previous check: lost when any was lost, back when one came
// back and none was lost, another change otherwise; none without a previous check.
ChangeMark changeMark(const std::optional<PreviousCheck>& previous, std::string_view pageCell,
                      std::string_view linkCell, std::string_view liveCell);

// A finished row with its previous check (as the history's keep() gave it), as "Ссылки" shows it.
ReportRow reportRow(const RowResult& row, const std::optional<PreviousCheck>& previous);

}  // namespace veldorik
