#pragma once

#include <optional>
#include <string_view>
#include <vector>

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

// A check the history kept, with its previous check (as latest() gives it), as "Ссылки" shows it;
// its other columns are under its own run's headers (HistoryCheck::otherHeaders).
ReportRow reportRow(const HistoryCheck& check);

// Adds to `all` the tables' other headers `headers` that it does not hold yet, so that `all`
// is the union of several tables' headers in the order they first came (a header one table has
// twice is there twice).
void addHeaders(std::vector<std::string>& all, const std::vector<std::string>& headers);
// A line's other columns `others`, under its table's `headers`, put under `all` (which holds
// them, as addHeaders made it): a column of `all` that its table had not is empty.
std::vector<std::string> othersUnder(const std::vector<std::string>& all,
                                     const std::vector<std::string>& headers,
                                     const std::vector<std::string>& others);

}  // namespace veldorik
