/*
 * Turns a check from the history into a line of text, a CSV record or a JSON object, each with the
 * verdicts of the check before it. The functions keep no state, so what makes a file consistent is
 * up to the caller: historyHasLive() tells whether the live columns are needed, and the same
 * answer has to go to the CSV header and to every record under it. A missing value is worded in
 * the text form, empty in the CSV and null in most JSON fields.
 */
#include "output/HistoryOutput.h"

#include <algorithm>

#include "output/JsonParts.h"
#include "output/ResultsFile.h"
#include "output/RowOutput.h"
#include "output/TermsJson.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

const std::string& verdictOrNotChecked(const std::optional<std::string>& verdict) {
    return verdict ? *verdict : statusNotChecked();
}

std::string searchName(bool exact) { return exact ? "точная фраза" : "слова"; }

}  // namespace

// Cuts by position: "2026-12-01T09:30:00Z" gives "01", "12" and "2026", so "01.12.2026". Anything
// shorter than a full date, an empty string included, comes back as it is.
std::string shortDate(const std::string& isoTime) {
    if (isoTime.size() < 10) return isoTime;
    return isoTime.substr(8, 2) + "." + isoTime.substr(5, 2) + "." + isoTime.substr(0, 4);
}

std::string historyTextLine(const HistoryCheck& check) {
    std::string line = resultLine(check.cells);
    if (!check.liveCell.empty()) line += ", на странице - " + check.liveCell;
    line += " (раньше: ";
    if (check.previous) {
        line += "страница - " + verdictOrNotChecked(check.previous->pageVerdict) +
                ", ссылка - " + verdictOrNotChecked(check.previous->linkVerdict) + ", ";
        // Unlike the page and link verdicts, a missing live verdict is left out and not worded as
        // unchecked.
        if (check.previous->liveVerdict)
            line += "на странице - " + *check.previous->liveVerdict + ", ";
        line += shortDate(check.previous->checkedAt);
    } else {
        line += statusNotChecked();
    }
    return line + ")\r\n";
}

// Either side is enough: a check made without the live check may follow one that had it, and that
// earlier verdict still needs its column.
bool historyHasLive(const HistoryCheck& check) {
    return !check.liveCell.empty() || (check.previous && check.previous->liveVerdict);
}

bool historyHasLive(const std::vector<HistoryCheck>& checks) {
    return std::any_of(checks.begin(), checks.end(),
                       [](const HistoryCheck& c) { return historyHasLive(c); });
}

// Gives 11 fields, or 13 with the live columns. The order must match historyCsvRecord(), since
// nothing but position ties a value to its heading. The byte-order mark is written here alone, so
// it stands once at the start.
std::string historyCsvHeader(bool liveColumns) {
    std::vector<std::string> fields = {"Проверено", "Поиск", "Страница", "Текст ссылки",
                                       "Текст искали", "Страница в Яше", "Ссылка в Яше"};
    if (liveColumns) fields.emplace_back("На странице");
    fields.insert(fields.end(), {"Ошибка", "Раньше проверено", "Раньше страница", "Раньше ссылка"});
    if (liveColumns) fields.emplace_back("Раньше на странице");
    return std::string(kUtf8Bom) + csvRecord(fields);
}

std::string historyCsvRecord(const HistoryCheck& check, bool liveColumns) {
    const PreviousCheck none;
    const PreviousCheck& previous = check.previous ? *check.previous : none;
    std::vector<std::string> fields = {check.checkedAt,        check.backend, check.page,
                                       check.anchor,           searchName(check.exact),
                                       check.cells[1],         check.cells[2]};
    // Goes in under the same condition as in the header, even when the cell is empty, so that the
    // columns after it do not shift.
    if (liveColumns) fields.push_back(check.liveCell);
    fields.insert(fields.end(), {check.error, previous.checkedAt,
                                 previous.pageVerdict.value_or(""),
                                 previous.linkVerdict.value_or("")});
    if (liveColumns) fields.push_back(previous.liveVerdict.value_or(""));
    return csvRecord(fields);
}

// The last three texts are stored JSON, parsed here so that they nest as values and not as quoted
// strings. The parser is told not to throw: a text that is empty or malformed gives a discarded
// value, and its key is then absent from the record, not null.
std::string historyJsonlRecord(const HistoryCheck& check) {
    nlohmann::json queries = nlohmann::json::array();
    for (const QueryRecord& q : check.queries) queries.push_back(evidenceJson(q, false));
    nlohmann::json record = {
        {"checked_at", check.checkedAt},
        {"backend", check.backend},
        {"page", check.page},
        {"anchor", check.anchor},
        {"exact", check.exact},
        {"page_verdict", check.cells[1]},
        {"link_verdict", check.cells[2]},
        {"live_verdict", check.liveCell.empty() ? nlohmann::json() : nlohmann::json(check.liveCell)},
        {"error", check.error.empty() ? nlohmann::json() : nlohmann::json(check.error)},
        {"queries", std::move(queries)},
        {"previous", previousJson(check.previous)},
    };
    // A table's line with an acceptor is another check than the page and anchor without one.
    if (!check.acceptor.empty()) record["acceptor"] = check.acceptor;
    addTermsJson(record, check.copy, &check.terms, check.mismatch, check.lostInWarranty);
    // What robots.txt said, the robot's view and the rendered page, when the check had them.
    for (const auto& [key, text] :
         {std::pair{"robots_txt", &check.robotsTxt}, std::pair{"robot_view", &check.robotView},
          std::pair{"render", &check.render}})
        if (nlohmann::json j = nlohmann::json::parse(*text, nullptr, false); !j.is_discarded())
            record[key] = std::move(j);
    return jsonLine(record);
}

}  // namespace veldorik
