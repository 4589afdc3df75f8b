/*
 * Answers search requests over loopback connections with canned replies, chosen by words in the
 * query text or request target. serve() takes the requests of a connection in turn, parses each
 * and passes it to operation() if it is a poll, otherwise to answer(). The reply to an
 * asynchronous POST is stored by submitted() and handed out by later polls. The document builders
 * supply the XML, which goes out as it is for GET and as base64 inside JSON for POST. Connections
 * share the request log, counters and stored operations, so these are touched only under m_mutex.
 */
#include "SearchApiServer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/Ascii.h"

namespace veldorik::test {

// Splits every three bytes into four six-bit indexes into the alphabet and pads a shorter tail
// with "=": "Man" gives "TWFu", "Ma" gives "TWE=", "M" gives "TQ==". Empty input gives an empty
// string.
std::string base64Encode(std::string_view bytes) {
    static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Adding to i avoids size() - 2, which would wrap round to a huge number for inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up, as in UTF-8 text, from being sign-extended. v then
        // fits in 24 bits, so v >> 18 is at most 63 and needs no mask.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    // The loop stops at a multiple of three, so zero, one or two bytes are left here; with none
    // left neither branch runs.
    if (bytes.size() - i == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

// Decodes in one pass, so a plus that came from %2B is not turned into a space afterwards:
// "a%2Bb+c" gives "a+b c". The two characters after a percent sign must be hex digits, as
// std::stoi throws when it finds no number.
std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign with fewer than two characters after it is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

// Walks the head from one CR LF to the next, beginning after the request line. The first header of
// that name wins, and an empty value looks the same as an absent header.
std::string headerValue(std::string_view head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        // On a last line without CR LF, end is npos: substr then clamps the length to what is
        // left, and at = end stops the loop.
        const std::string_view line = head.substr(at + 2, end - at - 2);
        // The size test makes the index valid, and the colon right after the name keeps "Content"
        // from matching a "Content-Length" line.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            equalsNoCase(line.substr(0, name.size()), name)) {
            std::string_view v = line.substr(name.size() + 1);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            return std::string(v);
        }
        at = end;
    }
    return {};
}

// The <found> count follows the number of addresses, zero included. The addresses and reqid are
// inserted without escaping, so an ampersand in them must already be written as an entity.
std::string resultsDocument(const std::vector<std::string>& urls, std::string_view reqid) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\">"
        "<response date=\"20260101T000000\"><reqid>" +
        std::string(reqid) + "</reqid><found priority=\"all\">" + std::to_string(urls.size()) +
        "</found><results><grouping attr=\"\" mode=\"flat\">";
    for (const auto& u : urls)
        x += "<group><doc><url>" + u + "</url><title>t</title></doc></group>";
    return x + "</grouping></results></response></yandexsearch>";
}

// The error arrives inside a well-formed document, and answer() sends it with HTTP 200, so a
// client has to look for <error> in the XML. The text is inserted unescaped.
std::string errorDocument(int code, std::string_view text) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\"><response>"
           "<reqid>req-e</reqid><error code=\"" +
           std::to_string(code) + "\">" + std::string(text) + "</error></response></yandexsearch>";
}

// Only the <doc> groups, and <reask> if wanted, vary with the arguments; the totals and the echoed
// request are fixed text. As in resultsDocument(), addresses are inserted unescaped.
std::string liveDocument(const std::vector<LiveDoc>& docs, bool reask) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<yandexsearch version=\"1.0\">"
        "<request><query>q</query><page>0</page><sortby order=\"descending\" "
        "priority=\"no\">rlv</sortby><maxpassages>1</maxpassages><groupings><groupby attr=\"\" "
        "mode=\"flat\" groups-on-page=\"10\" docs-in-group=\"1\" curcateg=\"-1\"/>"
        "</groupings></request><response date=\"20260612T091502\">"
        "<reqid>1749719702345678-1234567890123456789-balancer-l7leveler-kubr-yp-vla-42-BAL</reqid>"
        "<found priority=\"phrase\">3</found><found priority=\"strict\">30</found>"
        "<found priority=\"all\">4560</found><found-human>Нашлось 5 тыс. результатов</found-human>";
    // The correction comes in addition to the results: the groups for docs still follow it.
    if (reask)
        x += "<reask><rule>Misspell</rule><source-text>купить <hlword>слна</hlword></source-text>"
             "<text-to-show>купить <hlword>слона</hlword></text-to-show>"
             "<text-to-search>купить слона</text-to-search></reask>";
    // These counts say 2 whatever the size of docs, so they can't be used to tell how many groups
    // follow.
    x += "<results><grouping attr=\"\" mode=\"flat\" groups-on-page=\"10\" docs-in-group=\"1\" "
         "curcateg=\"-1\"><found priority=\"phrase\">2</found><found priority=\"strict\">2</found>"
         "<found priority=\"all\">2</found><found-docs priority=\"phrase\">2</found-docs>"
         "<found-docs priority=\"strict\">2</found-docs><found-docs priority=\"all\">2</found-docs>"
         "<found-docs-human>нашёл 2 ответа</found-docs-human><page first=\"1\" last=\"2\">0</page>";
    int n = 0;
    for (const LiveDoc& d : docs) {
        ++n;
        // The ampersands of the saved copy's URL are written as entities, so a parser gives them
        // back as plain separators. With copiedAt set, tm= and la= are both present and differ:
        // for kCopiedAt, tm= is 432000 seconds, or five days, later, so reading the wrong
        // parameter shows.
        x += "<group><categ attr=\"\" name=\"d" + std::to_string(n) +
             "\"/><doccount>1</doccount><relevance priority=\"all\"/><doc id=\"Z" +
             std::to_string(n) + "\"><relevance priority=\"all\"/><url>" + d.url +
             "</url><domain>d</domain><title>Заголовок <hlword>страницы</hlword></title>"
             "<modtime>" + std::string(d.copiedAt ? "20150908T103000" : "20260101T000000") +
             "</modtime><size>12345</size><charset>utf-8</charset>"
             "<passages><passage>… <hlword>купить</hlword> <hlword>слона</hlword> …</passage>"
             "</passages><properties><_PassagesType>" +
             std::to_string(d.passagesType) +
             "</_PassagesType><lang>ru</lang></properties><mime-type>text/html</mime-type>"
             "<saved-copy-url>https://yandexwebcache.net/yandbtm?fmode=inject&amp;" +
             (d.copiedAt ? "tm=1765620000&amp;la=" + std::to_string(*d.copiedAt) +
                               "&amp;text=%D0%BE%D0%BA%D0%BD%D0%B0&amp;url=x&amp;sign=7f3a0c&amp;"
                               "keyno=0"
                         : std::string("url=x")) +
             "</saved-copy-url></doc></group>";
    }
    return x + "</grouping></results></response></yandexsearch>";
}

// The handler captures this and uses the mutex and the maps, so m_server has to be constructed
// after them.
SearchApiServer::SearchApiServer() : m_server([this](Connection& c) { serve(c); }) {}

// Returns a copy made under the lock, so a test can go through it while connections still add
// requests.
std::vector<SeenRequest> SearchApiServer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

// Notifying is harmless when held is true: a woken request checks m_held again and goes on
// waiting.
void SearchApiServer::holdRequests(bool held) {
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_released.notify_all();
}

// Serves one connection until the peer closes, a send fails, or a "stall" or "cut" reply ends it.
// The reply is worked out before the hold, so a held request has already been through answer() or
// operation().
void SearchApiServer::serve(Connection& c) {
    while (auto head = c.readRequest()) {
        SeenRequest r;
        r.head = *head;
        r.method = head->substr(0, head->find(' '));
        // For "GET /x HTTP/1.1" the method ends at index 3, the target starts at 4, and the second
        // space gives it a length of 2.
        const std::size_t targetStart = head->find(' ') + 1;
        r.target = head->substr(targetStart, head->find(' ', targetStart) - targetStart);
        if (const std::string length = headerValue(*head, "Content-Length"); !length.empty()) {
            auto body = c.readBody(std::stoul(length));
            // A request whose body never fully arrives is dropped here, neither logged nor
            // answered.
            if (!body) return;
            r.body = std::move(*body);
        }
        if (r.method == "POST") {
            // With exceptions turned off, a body that is not JSON parses to a discarded value,
            // is_object() is false and queryText stays empty.
            const auto json = nlohmann::json::parse(r.body, nullptr, false);
            if (json.is_object() && json.contains("query") && json["query"].contains("queryText"))
                r.queryText = json["query"]["queryText"].get<std::string>();
        } else if (const std::size_t q = r.target.find("query="); q != std::string::npos) {
            // For "/search?query=a+b&l10n=tr", q is 8 and the ampersand is at 17, so three
            // characters are taken and decoded to "a b". Without an ampersand the rest of the
            // target is taken.
            r.queryText = percentDecode(r.target.substr(q + 6, r.target.find('&', q) - q - 6));
        }
        const bool poll = r.method == "GET" && r.target.rfind("/operations/", 0) == 0;
        std::string reply = poll ? operation(r) : answer(r);
        // "stall" and "cut" are markers and not HTTP replies, so they are not stored as
        // operations: they strike the submission itself.
        if (r.method == "POST" && r.target.find("Async") != std::string::npos &&
            reply.rfind("HTTP/", 0) == 0)
            reply =
                submitted(std::move(reply), r.queryText.find("unanswered") != std::string::npos);
        {
            // Waiting releases the lock, so other requests can raise m_onWire meanwhile. When
            // nothing is held, the count goes up and down under one lock and mostOnWire() does not
            // pass 1.
            std::unique_lock lock(m_mutex);
            m_mostOnWire = std::max(m_mostOnWire, ++m_onWire);
            m_released.wait_for(lock, std::chrono::minutes(1), [&] { return !m_held; });
            --m_onWire;
        }
        if (reply == "stall") return c.stall();
        // The head promises 1000 bytes but 19 follow, and returning then ends the connection.
        if (reply == "cut") {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<yandexsearch><resp");
            return;
        }
        if (!c.send(reply)) return;
    }
}

// Stores the finished reply under a new id and answers with that id alone. Numbering under the
// lock keeps ids unique, and the operation's submitted time, which operationsDoneAfter() counts
// from, is set here.
std::string SearchApiServer::submitted(std::string reply, bool never) {
    std::string id;
    {
        std::lock_guard lock(m_mutex);
        id = "op-" + std::to_string(++m_submissions);
        m_operations[id] = {std::move(reply), 0};
        m_operations[id].never = never;
    }
    return httpResponse(nlohmann::json{{"done", false}, {"id", id}}.dump(),
                        "Content-Type: application/json\r\n");
}

// Answers one poll from the stored reply, without going through answer() again, so polling leaves
// the per-query count in m_times alone. An unknown id gets a 404 but still counts as a poll.
std::string SearchApiServer::operation(const SeenRequest& r) {
    const std::string id = r.target.substr(std::string_view("/operations/").size());
    std::string reply;
    int polls = 0;
    bool done = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_keepNothing) m_seen.push_back(r);
        ++m_polls;
        const auto it = m_operations.find(id);
        if (it == m_operations.end())
            return httpResponse(R"({"code": 5, "message": "operation not found"})",
                                "Content-Type: application/json\r\n",
                                "HTTP/1.1 404 Not Found");
        polls = ++it->second.polls;
        reply = it->second.reply;
        // A set latency replaces both other conditions. Otherwise, with holdOperationsUntil(3) and
        // two submissions, even a fifth poll answers not done; after the third submission the next
        // poll from the second on is done.
        done = m_doneAfter ? std::chrono::steady_clock::now() - it->second.submitted >= *m_doneAfter
                           : polls >= 2 && m_submissions >= m_holdUntil;
        done = done && !it->second.never;
        // The reply was copied above, so erasing is fine here; a further poll of this id would get
        // the 404.
        if (done && m_keepNothing) m_operations.erase(it);
    }
    nlohmann::json op = {{"id", id}, {"done", done}};
    if (done) {
        // The answer the synchronous query would have had, as the operation carries it.
        const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        const bool ok = reply.rfind("HTTP/1.1 200", 0) == 0;
        nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
        if (ok && json.is_object()) {
            json["@type"] = "type.googleapis.com/yandex.cloud.searchapi.v2.WebSearchResponse";
            op["response"] = json;
        } else {
            // The operation's code is the google.rpc code of the answer's HTTP status.
            const int http = std::stoi(reply.substr(9, 3));
            // The status digits start at index 9, after "HTTP/1.1 ". Statuses without an entry,
            // such as 500, become 13.
            const int code = http == 400 ? 3 : http == 401 ? 16 : http == 403 ? 7
                           : http == 429 ? 8 : http == 501 ? 12 : http == 503 ? 14 : 13;
            op["error"] = json.is_object() ? json : nlohmann::json{{"message", body}};
            // Overwrites the code in the body: a "down" reply carries 8 there, but its operation
            // has to report 13 for HTTP 500.
            op["error"]["code"] = code;
        }
    }
    return httpResponse(op.dump(), "Content-Type: application/json\r\n");
}

// Logs the request, then tests the words in a fixed order in which the first match decides, so a
// new word must not contain, or be contained in, one tested earlier. Returns a whole HTTP reply,
// or the marker "stall" or "cut" for serve() to act on.
std::string SearchApiServer::answer(const SeenRequest& r) {
    int times = 0;
    std::size_t number = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_keepNothing) {
            m_seen.push_back(r);
            // Counts this request too, so times is 1 at the first arrival of a query text and a
            // retry of the same text gets 2. Under keepNothing() it stays 0, and answers reserved
            // for times == 1 are not given.
            times = ++m_times[r.queryText];
        }
        // Polls are logged in m_seen as well, so the numbers of two successive queries need not be
        // adjacent.
        number = m_seen.size();
    }
    const std::string requestId = "X-Request-Id: rid-" + std::to_string(number) + "\r\n";
    // Hides the free function of the same name, so that every reply built below carries the
    // request id.
    const auto httpResponse = [&](std::string_view body, std::string_view extraHeaders = {},
                                  std::string_view statusLine = "HTTP/1.1 200 OK") {
        return test::httpResponse(body, requestId + std::string(extraHeaders), statusLine);
    };
    const bool cloud = r.method == "POST";
    const std::string& q = r.queryText;
    // The word may be in the query or, for a test of the URL itself, in the request's path.
    const auto has = [&](std::string_view word) {
        return q.find(word) != std::string::npos || r.target.find(word) != std::string::npos;
    };
    std::string page;
    if (const std::size_t u = q.find("url:"); u != std::string::npos) {
        // For the query url:"a.ru" x, the word up to the space is six characters with its quotes,
        // and the next line strips them to a.ru.
        page = q.substr(u + 4, q.find(' ', u) - u - 4);
        if (!page.empty() && page.front() == '"') page = page.substr(1, page.size() - 2);
    }
    const auto status = [&](std::string_view line, std::string_view message) {
        const std::string body =
            cloud ? nlohmann::json{{"code", 8}, {"message", message}}.dump() : std::string(message);
        return httpResponse(body, "Content-Type: application/json\r\n", line);
    };
    if (has("stall")) return "stall";
    // Sleeps with the mutex released, so other connections go on, and then falls through: "slow"
    // can be combined with a later word.
    if (has("slow")) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (has("cut")) return "cut";
    if (has("down")) return status("HTTP/1.1 500 Internal Server Error", "internal");
    if (has("unauth")) return status("HTTP/1.1 401 Unauthorized", "Unknown api key");
    if (has("echo"))
        return status("HTTP/1.1 401 Unauthorized",
                      "The token is invalid: " + headerValue(r.head, "Authorization"));
    if (has("notimpl")) return status("HTTP/1.1 501 Not Implemented", "not implemented");
    if (has("badquery") || has("badfolder")) {
        const bool query = has("badquery");
        const nlohmann::json violation = {
            {"field", query ? "query.queryText" : "folderId"},
            {"description", query ? "Query text is too long" : "Folder id is invalid"}};
        // The nested braces make details an array of one object, whose fieldViolations is again an
        // array of one.
        const nlohmann::json body = {
            {"code", 3},
            {"message", "Request validation error"},
            {"details",
             {{{"@type", "type.googleapis.com/google.rpc.BadRequest"},
               {"fieldViolations", {violation}}}}}};
        return httpResponse(body.dump(), "Content-Type: application/json\r\n",
                            "HTTP/1.1 400 Bad Request");
    }
    // The first five arrivals of the same query text are refused; the sixth falls through to the
    // tests below.
    if (has("spent") && times <= 5)
        return httpResponse(cloud ? R"({"code": 8, "message": "quota"})" : "quota", "",
                            "HTTP/1.1 429 Too Many Requests");
    if (has("overloaded"))
        return httpResponse(cloud ? R"({"code": 8, "message": "quota"})" : "quota", "",
                            "HTTP/1.1 429 Too Many Requests");
    if (has("throttle") && times == 1)
        return httpResponse(cloud ? R"({"code": 8, "message": "quota"})" : "quota",
                            "Retry-After: 3\r\n", "HTTP/1.1 429 Too Many Requests");
    // From here on the HTTP status is 200, and a failure shows only in the document.
    std::string xml;
    if (has("absent"))
        xml = errorDocument(15, "Искомая комбинация слов нигде не встречается");
    else if (has("multiline"))
        xml = errorDocument(1, "bad\r\nquery\n" + std::string(500, 'x'));
    else if (has("refused"))
        // Error texts come in the language the request asked for (l10n).
        xml = errorDocument(2, r.body.find("LOCALIZATION_TR") != std::string::npos ||
                                       r.target.find("l10n=tr") != std::string::npos
                                   ? "Boş arama sorgusu"
                                   : "Задан пустой поисковый запрос");
    else if (has("badkey"))
        xml = errorDocument(42, "Ключ неверен");
    else if (has("limit"))
        xml = errorDocument(32, "Лимит запросов исчерпан");
    else if (has("robot"))
        xml = errorDocument(100, "Робот");
    else if (has("balance"))
        xml = errorDocument(200, "Баланс исчерпан");
    else if (has("busy") && times == 1)
        xml = errorDocument(55, "Превышен лимит RPS");
    else if (has("channel") && times == 1)
        xml = errorDocument(110, "Нет свободных каналов для сбора данных");
    else if (has("copied"))
        xml = liveDocument({{"https://other.example/", 0, kCopiedAt - 86400},
                            {"https://" + page + "/", 0, kCopiedAt}});
    else if (has("xn--e1afmkfd"))
        xml = liveDocument({{"https://xn--e1afmkfd.xn--p1ai/", 0}});
    else if (has("wikipedia"))
        xml = liveDocument(
            {{"https://ru.wikipedia.org/wiki/%D0%9B%D0%B0%D1%81%D1%82%D0%BE%D1%87%D0%BA%D0%B8%D0%"
              "BD%D0%BE_%D0%B3%D0%BD%D0%B5%D0%B7%D0%B4%D0%BE_(%D0%9A%D1%80%D1%8B%D0%BC)",
              0}});
    else if (has("bylinks"))
        xml = liveDocument({{"https://other.example/", 0}, {"https://" + page + "/", 1}});
    else if (has("mixed"))
        xml = liveDocument({{"http://" + page + "/", 1}, {"https://www." + page, 0}});
    else if (has("reask"))
        xml = liveDocument({{"https://" + page + "/", 0}}, true);
    else if (has("nothing"))
        xml = R"(<?xml version="1.0" encoding="utf-8"?><yandexsearch version="1.0"><response/></yandexsearch>)";
    else if (has("garbage"))
        xml = "<html><body>not a search";
    else if (has("huge"))
        xml = std::string(2u << 20, 'x');
    else if (has("mirrored"))  // a service that echoes the request's credentials in its request id
        xml = resultsDocument({"https://" + page + "/"},
                              headerValue(r.head, "Authorization") + " " + r.target);
    else if (has("other"))
        xml = resultsDocument({"https://other.example/", "http://" + page + "/else"});
    else
        xml = resultsDocument({"https://elsewhere.example/", "https://www." + page + "/"});
    if (!cloud) return httpResponse(xml, "Content-Type: text/xml; charset=utf-8\r\n");
    // Base64 lengthens the document by a third: the 2097152 bytes of "huge" become 2796204
    // characters.
    return httpResponse(nlohmann::json{{"rawData", base64Encode(xml)}}.dump(),
                        "Content-Type: application/json\r\n");
}

}  // namespace veldorik::test
