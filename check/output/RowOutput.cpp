/*
 * Turns finished rows into CSV records and JSON Lines, reads such a file back so that a run can go
 * on, and tallies rows for a closing summary. A RowResult is first flattened into a RowReport,
 * which the CSV writer, the JSON writer and the tally all take. CSV goes out through csvRecord and
 * JSON through jsonLine, so quoting and line ends are decided there, and they have to stay in step
 * with what ResumeReader accepts. The summary prints what was tallied or set before it is asked
 * for its text.
 */
#include "output/RowOutput.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "live/BotWalls.h"
#include "live/LiveVerdict.h"
#include "live/RenderJson.h"
#include "live/RobotsJson.h"
#include "output/CsvParts.h"
#include "output/JsonParts.h"
#include "output/ResumeReading.h"
#include "output/TermsJson.h"
#include "search/Verdicts.h"

namespace veldorik {

// With ofRun false the check's name and the time are left out. An empty id or an unset found gives
// no key at all, unlike the nulls that optionalJson writes.
nlohmann::json evidenceJson(const QueryRecord& q, bool ofRun) {
    nlohmann::json out = {{"query", q.query}, {"http_status", q.httpStatus}};
    if (ofRun) {
        out["check"] = checkName(q.check);
        out["ms"] = q.milliseconds;
    }
    if (!q.reqid.empty()) out["reqid"] = q.reqid;
    if (!q.requestId.empty()) out["request_id"] = q.requestId;
    if (q.found) out["found"] = *q.found;
    return out;
}

namespace {

// A default-constructed json is null, so an absent value keeps its key in the object and reads as
// null there.
nlohmann::json optionalJson(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

// Exactly one of verdict and error is null, since both hang on live.failed().
nlohmann::json liveJson(const LiveReport& live) {
    // Made an array from the start: a plain json value would stay null for a page without
    // redirects, where readers now get [].
    nlohmann::json redirects = nlohmann::json::array();
    // A refresh has the word "refresh" where the others have a number, so whoever reads status
    // here must accept both types.
    for (const LiveRedirect& r : live.redirects)
        redirects.push_back(
            {{"status", r.refresh ? nlohmann::json("refresh") : nlohmann::json(r.status)},
             {"url", r.url}});
    nlohmann::json out = {
        {"url", live.url},
        {"status", live.status},
        {"redirects", std::move(redirects)},
        {"verdict", live.failed() ? nlohmann::json() : nlohmann::json(live.verdict)},
        {"links", live.links},
        {"href", optionalJson(live.href)},
        {"anchor", optionalJson(live.anchor)},
        {"rel", live.rel},
        {"in_noindex", live.inNoindex ? nlohmann::json(*live.inNoindex) : nlohmann::json()},
        {"robots", live.robots},
        {"canonical", optionalJson(live.canonical)},
        {"error", live.failed() ? nlohmann::json(live.error) : nlohmann::json()},
    };
    // Only for a page that is no web page: rows of web pages keep their shape.
    if (live.contentType) out["content_type"] = *live.contentType;
    out["robots_txt"] = robotsTxtJson(live.robotsTxt);
    // Only with the robot's view: rows without it keep their shape.
    if (live.robot) out["robot_view"] = robotViewJson(live.robot);
    // Only with rendering, likewise.
    if (live.render) out["render"] = renderJson(live.render);
    return out;
}

}  // namespace

// A row without an earlier check gives null, and an earlier check that lacks one verdict gives an
// object with null under that key.
nlohmann::json previousJson(const std::optional<PreviousCheck>& previous) {
    if (!previous) return nullptr;
    return {{"checked_at", previous->checkedAt},
            {"page_verdict", optionalJson(previous->pageVerdict)},
            {"link_verdict", optionalJson(previous->linkVerdict)},
            {"live_verdict", optionalJson(previous->liveVerdict)}};
}

std::string jsonLine(const nlohmann::json& object) {
    // Bytes that are not UTF-8 (they should not come, but input is input) are replaced rather
    // than ending the run.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Shields first and quotes second, so the apostrophe lands inside the quotes when a field needs
// both. The fields 7, a;b, say "x" and =1 become 7;"a;b";"say ""x""";'=1 and CR LF.
std::string csvRecord(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back(kCsvSeparator);
        // Lives outside the conditional because f refers to it when an apostrophe was added. Both
        // branches name an existing string, so an ordinary field is not copied.
        std::string shielded;
        const std::string& f = formulaShaped(fields[i]) ? (shielded = "'" + fields[i]) : fields[i];
        // The separator is spelled out here, so a change of kCsvSeparator has to be made in this
        // set too, or a field holding the new one would be split on reading. Spaces at the ends do
        // not call for quotes, as CsvReading keeps them.
        if (f.find_first_of(";\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out.push_back('"');
        for (char c : f) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    out += "\r\n";
    return out;
}

// Belongs at the start of a file and nowhere else: CsvReading skips the mark there alone and
// compares the first record with these fields.
std::string checkerCsvHeader(bool liveColumn) {
    return std::string(kUtf8Bom) + csvRecord(checkerHeaderFields(liveColumn));
}

// The order must follow checkerHeaderFields, and liveColumn must be the value the header was
// written with. A record has 6 fields without the live column and 7 with it, and CsvReading
// refuses a file in which a record's count differs from its header's.
std::string checkerCsvRecord(const RowReport& row, bool liveColumn) {
    std::vector<std::string> fields = {std::to_string(row.line), row.page, row.anchor,
                                       row.pageVerdict, row.linkVerdict};
    if (liveColumn) fields.push_back(row.liveVerdict);
    fields.push_back(row.error);
    return csvRecord(fields);
}

// Resuming needs line, page and anchor under these names and types, with line an unsigned number
// above zero; JsonlReading rejects the file otherwise.
std::string jsonlRecord(const RowReport& row) {
    nlohmann::json queries = nlohmann::json::array();
    for (const QueryRecord& q : row.queries) queries.push_back(evidenceJson(q, true));
    nlohmann::json out = {
        {"line", row.line},
        {"page", row.page},
        {"anchor", row.anchor},
        {"page_verdict", row.pageVerdict},
        {"link_verdict", row.linkVerdict},
        {"error", row.error.empty() ? nlohmann::json() : nlohmann::json(row.error)},
        {"queries", std::move(queries)},
    };
    // A verdict known without a query of its own says where it came from: the other check's
    // query ("page_from": "link"), and the line the deciding query was sent for, if another.
    const auto source = [&](std::string_view name, CheckKind own,
                            const std::optional<VerdictSource>& from) {
        if (!from) return;
        if (from->check != own) out[std::string(name) + "_from"] = checkName(from->check);
        if (from->line != 0) out[std::string(name) + "_from_line"] = from->line;
    };
    source("page", CheckKind::Page, row.pageSource);
    source("link", CheckKind::Link, row.linkSource);
    // (The object's keys are written in their order, whatever the order they are set in.)
    if (row.withHistory) out["previous"] = previousJson(row.previous);
    if (row.live) out["live"] = liveJson(*row.live);
    addTermsJson(out, row.copy, row.link ? &row.link->terms : nullptr, row.mismatch,
                 row.lostInWarranty);
    return jsonLine(out);
}

// The match is exact and case-sensitive, so "CSV" gives nullopt.
std::optional<OutputFormat> outputFormatFromName(std::string_view name) {
    if (name == "text") return OutputFormat::Text;
    if (name == "csv") return OutputFormat::Csv;
    if (name == "jsonl") return OutputFormat::Jsonl;
    return std::nullopt;
}

std::variant<ResumePoint, std::string> readResumePoint(std::string_view fileText,
                                                       OutputFormat format) {
    ResumePoint point;
    ResumeReader reader(format,
                        [&](std::size_t line, const std::string& page, const std::string& anchor) {
                            // When a line number comes twice, the later record replaces the
                            // earlier one.
                            point.lines[line] = {page, anchor};
                        });
    // The result can be dropped, because finish() reports the same failure with its reason. Rows
    // gathered before a failure are then discarded with point.
    reader.feed(fileText);
    auto head = reader.finish();
    if (auto* problem = std::get_if<std::string>(&head)) return std::move(*problem);
    // Assigns the ResumeHead part alone, so the lines the handler has collected stay in place.
    static_cast<ResumeHead&>(point) = std::get<ResumeHead>(head);
    return point;
}

// Leaves withHistory and previous at their defaults. With the history kept, the caller has to fill
// them before the report goes to jsonlRecord or RunSummary::add.
RowReport rowReport(const RowResult& row) {
    RowReport r;
    r.line = row.line;
    r.page = row.page;
    r.anchor = row.anchor;
    r.pageVerdict = row.cells[1];
    r.linkVerdict = row.cells[2];
    r.liveVerdict = row.liveCell();
    r.error = row.error();
    r.queries = row.queries();
    r.live = row.live;
    r.pageSource = row.pageCheck.source;
    r.linkSource = row.linkCheck.source;
    r.link = row.link;
    r.copy = row.copy;
    r.mismatch = row.mismatch;
    r.lostInWarranty = row.lostInWarranty;
    return r;
}

// To be called once per row, as nothing here recognises a repeated one. Verdicts are compared as
// whole texts, and one that matches no status adds to no count, so the pages in and out may sum to
// less than the rows.
void RunSummary::add(const RowReport& row) {
    const std::string& in = statusInIndex();
    const std::string& out = statusNotInIndex();
    const std::string& linksOnly = statusLinksOnly();
    ++m_rows;
    m_pagesIn += row.pageVerdict == in;
    m_pagesOut += row.pageVerdict == out;
    m_linksIn += row.linkVerdict == in;
    m_linksOut += row.linkVerdict == out;
    m_linksOnlyInLinks += row.linkVerdict == linksOnly;
    m_errors += !row.error.empty();
    m_notRecrawled += row.linkVerdict == statusNotRecrawled();
    m_mismatches += row.mismatch != CopyMismatch::None;
    m_lostInWarranty += row.lostInWarranty.value_or(false);
    if (row.live) {
        const std::string& v = row.live->verdict;
        m_live = true;
        m_liveFound += v == kLinkPresent;
        // Matched by its beginning, unlike the verdicts around it, so whatever text follows the
        // prefix falls into the same count.
        m_liveHindered += v.starts_with(kLinkPresentBut);
        m_liveOtherText += v == kOtherAnchor;
        m_liveMissing += v == kNoLink;
        // Compared with the verdict text for this row's own status, so one count serves different
        // statuses. Failed checks are kept out.
        m_livePageGone += !row.live->failed() && v == noPageVerdict(row.live->status);
        m_liveNotChecked += v == statusNotChecked();
        m_liveOtherPage += v == kOtherPage;
        m_liveWalls += row.live->failed() && isWallFailure(row.live->error);
    }
    m_acceptors = m_acceptors || (row.link && !row.link->acceptor.empty());
    // Counts meant for all rows must stand above this return; those below need a previous check to
    // compare with.
    if (!row.previous) return;
    ++m_compared;
    const VerdictChange change =
        compareVerdicts(*row.previous, row.pageVerdict, row.linkVerdict, row.liveVerdict);
    m_changed += change.changed;
    // Keyed by digest, so repeated lines count once: a lost page asked on three lines adds 3 to
    // m_changed if all three rows changed, but 1 to the pages lost. Links are keyed by page and
    // anchor, so two anchors on one page are two links.
    if (change.pageLost) m_pagesLost.insert(pageDigest(row.page), {});
    if (change.linkLost) m_linksLost.insert(pairDigest(row.page, row.anchor), {});
    if (change.liveLost) m_liveLinksLost.insert(pairDigest(row.page, row.anchor), {});
}

std::string RunSummary::text(std::size_t totalRows, double elapsedSeconds) const {
    // Zero, negative and NaN times all fail the comparison and show as 0:00. Minutes are not
    // carried into hours: 3725 seconds read 62:05.
    const long seconds = elapsedSeconds > 0 ? std::lround(elapsedSeconds) : 0;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%ld:%02ld", seconds / 60, seconds % 60);
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + (n == 1 ? one : many);
    };
    std::string changes;
    // Tells "nothing to compare with" apart from "0 rows changed". Without countChanges() this
    // part stays empty even if add() compared rows.
    if (m_withHistory && m_compared == 0)
        changes = "since the last check: no row had an earlier check; ";
    else if (m_withHistory)
        changes = "since the last check: " + count(m_changed, " row", " rows") + " changed, " +
                  count(m_pagesLost.size(), " page", " pages") + " lost, " +
                  count(m_linksLost.size(), " link", " links") + " lost" +
                  (m_live ? ", " + count(m_liveLinksLost.size(), " live link", " live links") +
                                " lost; "
                          : std::string("; "));
    // Every optional part brings its own closing "; " or is empty, so the final concatenation
    // needs no separators around it. Being set is what counts here: zero queries still print.
    const std::string paid =
        m_paidQueries ? "paid queries: " + std::to_string(m_paidQueries->first) + " sent, " +
                            std::to_string(m_paidQueries->second) + " asking everything; "
                      : std::string();
    const std::string deferred =
        m_deferred ? "deferred: " + std::to_string(m_deferred->submitted) + " submitted, " +
                         std::to_string(m_deferred->collected) + " collected from the journal, " +
                         std::to_string(m_deferred->givenUp) + " given up; "
                   : std::string();
    // Rows without a target to look for are told only when there are some, and the acceptors'
    // part only in runs that have acceptors: other runs' summaries keep their words.
    std::string live;
    if (m_live) {
        live = "live links: " + std::to_string(m_liveFound) + " found, " +
               std::to_string(m_liveHindered) + " found but not counted, " +
               std::to_string(m_liveOtherText) + " other text, " + std::to_string(m_liveMissing) +
               " missing, " + count(m_livePageGone, " page gone", " pages gone");
        if (m_liveNotChecked > 0) live += ", " + std::to_string(m_liveNotChecked) + " not checked";
        live += "; ";
        // Walls and acceptors are told inside the live part, so a run without a live check never
        // mentions them.
        if (m_liveWalls > 0)
            live += "pages behind bot walls: " + std::to_string(m_liveWalls) + "; ";
        if (m_acceptors) live += "acceptors: " + std::to_string(m_liveOtherPage) + " other page; ";
    }
    // Told only when there are some: other runs' summaries keep their words.
    std::string terms;
    if (m_notRecrawled > 0)
        terms += "links not yet recrawled: " + std::to_string(m_notRecrawled) + "; ";
    if (m_mismatches > 0)
        terms += "copy and page disagree: " + std::to_string(m_mismatches) + "; ";
    if (m_lostInWarranty > 0)
        terms += "lost within warranty: " + std::to_string(m_lostInWarranty) + "; ";
    return std::to_string(m_rows) + " of " + std::to_string(totalRows) + " rows done; pages: " +
           std::to_string(m_pagesIn) + " in the index, " + std::to_string(m_pagesOut) +
           " not; links: " + std::to_string(m_linksIn) + " in the index, " +
           std::to_string(m_linksOut) + " not, " + std::to_string(m_linksOnlyInLinks) +
           " only in incoming links; " + terms + std::to_string(m_errors) +
           (m_errors == 1 ? " row" : " rows") + " with errors; " + std::to_string(m_requests) +
           (m_requests == 1 ? " request" : " requests") + "; " + paid + deferred + live +
           changes + elapsed + " elapsed";
}

}  // namespace veldorik
