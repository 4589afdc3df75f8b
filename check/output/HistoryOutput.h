#pragma once

#include <string>

#include "history/HistoryStore.h"

namespace veldorik {

// The history's latest checks as the checker's formats write them, all UTF-8.

// "01.12.2026": the day of an isoUtc time, as the window and the text form show it.
std::string shortDate(const std::string& isoTime);

// The results file's line of the check, then " (раньше: страница - ..., ссылка - ...,
// 01.12.2026)", or " (раньше: не проверялась)" when there was no earlier verdict; CR LF.
std::string historyTextLine(const HistoryCheck& check);

// A byte-order mark and a header record, then a record a check: its time, back end, page,
// anchor, search, the two verdicts, error, and the previous check's time and verdicts.
std::string historyCsvHeader();
std::string historyCsvRecord(const HistoryCheck& check);

// One JSON object a check, with its queries and "previous" (null, or its time and verdicts).
std::string historyJsonlRecord(const HistoryCheck& check);

}  // namespace veldorik
