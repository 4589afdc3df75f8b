/*
 * Writes the open losses of a history as text, CSV or JSON Lines. showLosses takes them in the
 * store's order, passes over those the page and time filters refuse, and formats and writes the
 * others one by one, so a failed write ends the listing after the earlier lines were handed over.
 * The two machine formats share the names of what was lost but differ in how they show a missing
 * verdict.
 */
#include "LostList.h"

#include <nlohmann/json.hpp>

#include "Output.h"
#include "history/HistoryStore.h"
#include "history/LossRecord.h"
#include "notify/NotifyMessage.h"

namespace veldorik::cli {
namespace {

// What a loss took, as the CSV and JSON Lines name it.
std::vector<std::string> lostNames(int kinds) {
    // `kinds` is a set of bits, so one loss can give several names, in this fixed order: the page
    // and live bits together give page_index, live. No known bit gives an empty list.
    std::vector<std::string> names;
    if ((kinds & kPageIndexLost) != 0) names.emplace_back("page_index");
    if ((kinds & kLinkIndexLost) != 0) names.emplace_back("link_index");
    if ((kinds & kLiveLost) != 0) names.emplace_back("live");
    return names;
}

}  // namespace

// The mark lets spreadsheet programs take the Cyrillic text for UTF-8. The columns are matched to
// csvLine by position alone, so a change to one must be made in both.
std::string lostCsvHeader() {
    return std::string(kUtf8Bom) +
           csvRecord({"Потеряна", "Страница", "Текст ссылки", "Поиск", "Донор", "Акцептор",
                      "Что потеряно", "Раньше проверено", "Раньше страница", "Раньше ссылка",
                      "Раньше на странице", "Страница в Яше", "Ссылка в Яше", "На странице"});
}

namespace {

std::string csvLine(const Loss& l) {
    std::string what;
    // The names share one cell, parted by spaces: "page_index live".
    for (const std::string& name : lostNames(l.kinds)) what += (what.empty() ? "" : " ") + name;
    return csvRecord({l.lostAt, l.page, l.anchor, l.exact ? "точная фраза" : "слова", l.donor,
                      l.acceptor, what, l.before.checkedAt, l.before.pageVerdict.value_or(""),
                      l.before.linkVerdict.value_or(""), l.before.liveVerdict.value_or(""),
                      l.pageCell, l.linkCell, l.liveCell});
}

// Keeps a verdict that was never stored (null) apart from one stored as empty text; the CSV shows
// both as an empty cell.
nlohmann::json optionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

std::string jsonLine(const Loss& l) {
    const nlohmann::json record = {
        {"id", l.id},
        {"lost_at", l.lostAt},
        {"page", l.page},
        {"anchor", l.anchor},
        {"exact", l.exact},
        {"donor", l.donor},
        {"acceptor", l.acceptor},
        {"lost", lostNames(l.kinds)},
        {"previous",
         {{"checked_at", l.before.checkedAt},
          {"page_verdict", optionalText(l.before.pageVerdict)},
          {"link_verdict", optionalText(l.before.linkVerdict)},
          {"live_verdict", optionalText(l.before.liveVerdict)}}},
        {"page_verdict", l.pageCell},
        {"link_verdict", l.linkCell},
        {"live_verdict", l.liveCell.empty() ? nlohmann::json(nullptr) : nlohmann::json(l.liveCell)},
    };
    // The indent of -1 keeps the record on one line, as JSON Lines needs. Cyrillic is written as
    // it is, and bytes that are not UTF-8 are replaced, where the default handler would throw and
    // end the listing.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

bool showLosses(HistoryStore& store, OutputFormat format, const std::optional<std::string>& page,
                const std::optional<std::string>& since, OutputFile& out) {
    // Written before the first loss is looked at, so a list without matches still has its header.
    if (format == OutputFormat::Csv && !out.write(lostCsvHeader())) return false;
    for (const Loss& loss : store.losses().open()) {
        // Times are compared as text, which follows time order as long as both are written in the
        // same ISO form. A loss at exactly `since` is kept, and the page must match to the letter.
        if ((page && loss.page != *page) || (since && loss.lostAt < *since)) continue;
        std::string line;
        switch (format) {
            case OutputFormat::Text:
                line = "▼ " + lossLine(loss) + "\r\n";
                break;
            case OutputFormat::Csv:
                line = csvLine(loss);
                break;
            case OutputFormat::Jsonl:
                line = jsonLine(loss);
                break;
        }
        if (!out.write(line)) return false;
    }
    return true;
}

}  // namespace veldorik::cli
