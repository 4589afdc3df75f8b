#pragma once

#include <string>
#include <vector>

#include "history/HistoryTypes.h"

namespace veldorik {

// The history's latest checks as the checker's formats write them, all UTF-8.

// "01.12.2026": the day of an isoUtc time, as the window and the text form show it.
std::string shortDate(const std::string& isoTime);

// The results file's line of the check (", на странице - ..." after it when it had the live
// check), then " (раньше: страница - ..., ссылка - ..., 01.12.2026)" (", на странице - ..."
// before the date when the earlier check had it), or " (раньше: не проверялась)" when there was
// no earlier verdict; CR LF.
std::string historyTextLine(const HistoryCheck& check);

// Whether some of the checks, or their previous checks, had the live check: then the CSV has
// its columns.
bool historyHasLive(const HistoryCheck& check);
bool historyHasLive(const std::vector<HistoryCheck>& checks);

// A byte-order mark and a header record, then a record a check: its time, back end, page,
// anchor, search, the two verdicts, error, and the previous check's time and verdicts; with
// `liveColumns`, "На странице" after the verdicts and "Раньше на странице" at the end.
std::string historyCsvHeader(bool liveColumns = false);
std::string historyCsvRecord(const HistoryCheck& check, bool liveColumns = false);

// One JSON object a check, with its queries and "previous" (null, or its time and verdicts);
// "live_verdict" is the live check's cell, null when it made none; "acceptor" is there for a
// table's line that had one.
std::string historyJsonlRecord(const HistoryCheck& check);

}  // namespace veldorik
