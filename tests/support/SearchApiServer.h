#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ScriptedServer.h"
#include "search/SearchSettings.h"

namespace veldorik::test {

// A request as the search API server saw it.
struct SeenRequest {
    std::string method, target, head, body;
    std::string queryText;  // decoded: from the JSON body (POST) or the query parameter (GET)
};

// A loopback search service speaking both API shapes: POST (JSON with the XML document in
// base64 "rawData") and GET (the XML document). The answer depends on a word in the query
// (or in the request's path):
//   found     the page among the results          other    results, none of them the page
//   absent    code 15                              refused  code 2 (the query is refused; its
//                                                           text in Turkish when l10n is tr)
//   badkey    code 42                              limit    code 32 (the day's limit)
//   robot     code 100                             balance  code 200 (a reseller's own)
//   busy      code 55, then as "found"             throttle HTTP 429 (Retry-After: 3), then "found"
//   down      HTTP 500 always                      unauth   HTTP 401
//   garbage   a body that is not XML               cut      a body cut short by a close
//   huge      a 2 MiB body                         stall    no answer at all
//   multiline code 1 with a long text of several lines
// and, shaped like answers captured from the live service (liveDocument: three <found>, a
// punycode host, a percent-encoded path, passage types):
//   xn--e1afmkfd  https://xn--e1afmkfd.xn--p1ai/ (пример.рф)
//   wikipedia     the Wikipedia page of Ласточкино гнездо, its path percent-encoded
//   bylinks       the page, matched only through links to it (_PassagesType 1)
//   mixed         the page twice: once through links, once through its own text
//   reask         the page, for a query the service corrected (<reask>)
//   badquery      HTTP 400 naming query.queryText   badfolder HTTP 400 naming folderId
//   notimpl       HTTP 501                          spent     HTTP 429 five times, then "found"
//   echo          HTTP 401 whose message repeats the Authorization header
//   channel       code 110 (a reseller's "no free channel") once, then "found"
//   slow          as any other, after a second
//   unanswered    as any other; submitted as a deferred query, its operation is never done
//   copied        the page, its saved copy taken at kCopiedAt (la=), its modtime years older
// A POST to a path with "Async" (deferred search) answers an operation {"done": false, "id":
// "op-N"} instead; GET /operations/op-N answers it not done at the first poll, and done at the
// next with the answer above as its response (or, for an answer that is not 200, as its error).
// Anything else: the page among the results. The page is the word after "url:". Every answer
// carries an x-request-id header, "rid-" and the request's number from 1.
class SearchApiServer {
public:
    SearchApiServer();
    std::string url(std::string_view pathAndQuery = "/") const {
        return "http://" + m_server.hostPort() + std::string(pathAndQuery);
    }
    int port() const { return m_server.port(); }
    std::vector<SeenRequest> seen() const;
    // No operation is done before this many queries have been submitted: a run that waited for
    // one answer before submitting the next would wait for ever.
    void holdOperationsUntil(std::size_t submissions) {
        std::lock_guard lock(m_mutex);
        m_holdUntil = submissions;
    }

    // Operations are done this long after their submission, whatever the polls, instead of at
    // the second poll.
    void operationsDoneAfter(std::chrono::milliseconds latency) {
        std::lock_guard lock(m_mutex);
        m_doneAfter = latency;
    }
    // Keeps nothing of the requests (seen() stays empty) and forgets each operation once it has
    // answered it done: for runs of many thousand queries whose memory is measured.
    void keepNothing() {
        std::lock_guard lock(m_mutex);
        m_keepNothing = true;
    }
    // While held, every request waits before its answer goes (at most a minute), so that the
    // requests a client has on the wire at once can be counted: onWire() now, mostOnWire() ever.
    void holdRequests(bool held);
    int onWire() const {
        std::lock_guard lock(m_mutex);
        return m_onWire;
    }
    int mostOnWire() const {
        std::lock_guard lock(m_mutex);
        return m_mostOnWire;
    }
    // The polls of operations it answered, all told.
    std::size_t polls() const {
        std::lock_guard lock(m_mutex);
        return m_polls;
    }

private:
    void serve(Connection& c);
    std::string answer(const SeenRequest& r);
    // A deferred query's operation; `never`: it is never done.
    std::string submitted(std::string reply, bool never = false);
    std::string operation(const SeenRequest& r);   // a poll of one

    struct Operation {
        std::string reply;  // the synchronous answer
        int polls = 0;
        std::chrono::steady_clock::time_point submitted = std::chrono::steady_clock::now();
        bool never = false;
    };

    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
    std::map<std::string, int> m_times;  // how often each query text came
    std::map<std::string, Operation> m_operations;
    std::size_t m_holdUntil = 0;
    std::optional<std::chrono::milliseconds> m_doneAfter;
    bool m_keepNothing = false;
    std::size_t m_polls = 0;
    std::size_t m_submissions = 0;
    bool m_held = false;
    int m_onWire = 0, m_mostOnWire = 0;
    std::condition_variable m_released;
    ScriptedServer m_server;             // last: its threads use the members above
};

std::string base64Encode(std::string_view bytes);
std::string percentDecode(std::string_view text);
// The value of a header of a request head ("" when absent), the name compared without case.
std::string headerValue(std::string_view head, std::string_view name);
// A search results document whose documents have these addresses.
std::string resultsDocument(const std::vector<std::string>& urls, std::string_view reqid = "req-1");
std::string errorDocument(int code, std::string_view text);
// A document as the live service writes one (Search API v2, June 2026): the request echoed,
// <found> for the priorities phrase, strict and all (3, 30 and 4560), a <reask> when asked, and
// for each document its passage type (0: its own text, 1: the text of links to it).
struct LiveDoc {
    std::string url;
    int passagesType = 0;
    // The `la=` of its saved copy, as the live service writes it; none: a saved copy without one.
    std::optional<std::int64_t> copiedAt = std::nullopt;
};
// The time of the saved copy that "copied" answers carry: 2025-12-08T10:00:00Z.
inline constexpr std::int64_t kCopiedAt = 1765188000;
std::string liveDocument(const std::vector<LiveDoc>& docs, bool reask = false);

// The cloud search at `service` with a test key and folder, paced at 1000 requests a second.
inline SearchSettings cloudSettings(const SearchApiServer& service) {
    SearchSettings s;
    s.engine = Engine::Cloud;
    s.apiKey = "AQVN-test-key";
    s.folderId = "b1gfolder";
    s.requestsPerSecond = 1000;
    s.apiUrl = service.url("/v2/web/search");
    return s;
}

}  // namespace veldorik::test
