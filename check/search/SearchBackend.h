#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/Http.h"

namespace veldorik {

// What was sent for one check and what came of it, for reports that want more than the verdict.
struct QueryRecord {
    std::string query;    // the query text (API) or the request URL (html), UTF-8 for the API
    long httpStatus = 0;  // of the last try; 0 when no answer came
    std::int64_t milliseconds = 0;  // from the first try to the decision, waits included
    int tries = 0;
    std::string reqid;                  // the service's request id (API back ends)
    std::optional<std::int64_t> found;  // the service's estimate of documents found (API)
};

// The outcome of one check: a verdict for the cell, a failure of this row only (the run goes
// on), or a failure that ends the run. Texts are Windows-1251, as everything the grid shows.
struct SearchOutcome {
    enum class Kind { Verdict, RowFailure, RunFailure };
    Kind kind = Kind::Verdict;
    std::string text;  // the verdict, the row failure's reason, or the run failure's message
    QueryRecord record;

    static SearchOutcome verdict(std::string text) { return {Kind::Verdict, std::move(text), {}}; }
    static SearchOutcome rowFailure(std::string text) {
        return {Kind::RowFailure, std::move(text), {}};
    }
    static SearchOutcome runFailure(std::string text) {
        return {Kind::RunFailure, std::move(text), {}};
    }
};

// The cell text of a row failure: "ошибка: " and the reason.
std::string rowFailureCell(std::string_view reason);

// Where a run's queries go. Page addresses and anchors come as typed (Windows-1251).
class SearchBackend {
public:
    virtual ~SearchBackend() = default;
    // Is page P in the index?
    virtual SearchOutcome pageCheck(std::string_view page) = 0;
    // Does the indexed copy of page P hold the anchor (an exact phrase when quoted)?
    virtual SearchOutcome linkCheck(std::string_view page, std::string_view anchor,
                                    bool quoted) = 0;
    // The proxy the run's requests go through; an empty host means direct.
    virtual void setProxy(const std::string& /*host*/, int /*port*/) {}
};

// The search front end's result pages over plain HTTP: the program's own back end. Every
// failure ends the run.
class HtmlSearch final : public SearchBackend {
public:
    HtmlSearch(HttpGet& http, std::string searchHost)
        : m_http(http), m_searchHost(std::move(searchHost)) {}
    SearchOutcome pageCheck(std::string_view page) override;
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor, bool quoted) override;

private:
    SearchOutcome search(const std::string& url);

    HttpGet& m_http;
    std::string m_searchHost;
};

}  // namespace veldorik
