/*
 * Turns a page or link check into one query, sends it until an answer settles it, and reads the
 * verdict out of that answer. An Asking carries the query from start to end: it builds the request
 * once, judges each response and keeps the record that leaves with the outcome. Its judge()
 * returns an outcome when the matter is settled and none when the query should go again, leaving
 * quotaSpent, retryAfter and lastTrouble for the caller. query() is the blocking loop around it,
 * with the pacer deciding when a request may go; asking() and quotaBackAt() offer the same pieces
 * to a caller with a loop of its own.
 */
#include "api/ApiSearch.h"

#include <algorithm>

#include "api/ApiQueries.h"
#include "api/Redaction.h"
#include "api/SearchAnswer.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// Code 55 with no text gives "code 55", with text "code 55: text". Secrets are not taken out here;
// runFailure does that.
std::string serviceSays(int code, const std::string& text) {
    const std::string said = oneLine(text);
    return "code " + std::to_string(code) + (said.empty() ? std::string() : ": " + said);
}

// The message that settles a settings or access error code.
Message::Id settingsMessage(int code) {
    switch (code) {
        case 31: return Message::Id::FolderRefused;
        case 33: return Message::Id::AddressNotAllowed;
        case 42: return Message::Id::KeyRefused;
        case 44: return Message::Id::AddressRetired;
        case 48: return Message::Id::SearchTypeRefused;
        default: return Message::Id::SettingsRefused;
    }
}

// The verdict of an answer with results: whether the page is among them, and for a link query
// whether it is there by its own text. An answer to a query the service corrected is about
// another query, so the one asked found nothing.
const std::string& verdictOf(const SearchAnswer& answer, std::string_view page, bool linkQuery) {
    if (answer.reask) return statusNotInIndex();
    bool byLinks = false;
    for (std::size_t i = 0; i < answer.urls.size(); ++i) {
        if (!isSamePage(answer.urls[i], page)) continue;
        // byLinksOnly may be shorter than urls: an address beyond its end counts as found by its
        // own text.
        const bool linksOnly = i < answer.byLinksOnly.size() && answer.byLinksOnly[i];
        if (!linkQuery || !linksOnly) return statusInIndex();
        // The search goes on, since a later document may be the same page found by its own text,
        // and that outweighs this one.
        byLinks = true;
    }
    return byLinks ? statusLinksOnly() : statusNotInIndex();
}

// The dates of the copy of `page` among the answer's documents: the newest saved copy when the
// page is there more than once.
CopyDates copyOf(const SearchAnswer& answer, std::string_view page) {
    CopyDates dates;
    for (std::size_t i = 0; i < answer.urls.size() && i < answer.copies.size(); ++i) {
        if (!isSamePage(answer.urls[i], page)) continue;
        const CopyDates& doc = answer.copies[i];
        // A newer copy replaces both dates at once, so that they belong to one document. While no
        // saved copy has turned up, the first modTime met is kept.
        if (doc.copyDate && (!dates.copyDate || *doc.copyDate > *dates.copyDate))
            dates = doc;
        else if (!dates.copyDate && !dates.modTime)
            dates.modTime = doc.modTime;
    }
    return dates;
}

}  // namespace

// Members are built in the order of their declaration: m_settings comes first, and the protocol
// and the pacer are made from it, the parameter being moved from by then. The transport, the
// sleeper and the clock are held by reference and must outlive this object.
ApiSearch::ApiSearch(SearchSettings settings, ApiTransport& transport, Sleeper& sleeper,
                     const Clock& clock, std::shared_ptr<RequestPacer> pacer)
    : m_settings(std::move(settings)),
      m_protocol(makeProtocol(m_settings)),
      m_transport(transport),
      m_sleeper(sleeper),
      m_clock(clock),
      m_pacer(pacer ? std::move(pacer)
                    : std::make_shared<RequestPacer>(m_settings.requestsPerSecond,
                                                     m_settings.requestsPerHour, clock)) {}

ApiSearch::~ApiSearch() = default;

SearchOutcome ApiSearch::pageCheck(std::string_view page) {
    const std::string p(page);
    return query(apiPageQuery(p), p);
}

SearchOutcome ApiSearch::linkCheck(std::string_view page, std::string_view anchor, bool quoted) {
    const std::string p(page);
    return query(apiLinkQuery(p, anchor, quoted), p, true);
}

// The Asking keeps a reference to this object, which must outlive it. The length check is not done
// here: the caller has refusedAtOnce() for that.
ApiSearch::Asking ApiSearch::asking(CheckKind check, std::string_view page,
                                    std::string_view anchor, bool quoted) const {
    const std::string p(page);
    if (check == CheckKind::Link) return Asking(*this, apiLinkQuery(p, anchor, quoted), p, true);
    return Asking(*this, apiPageQuery(p), p, false);
}

// Before try 2 the wait is 1000 << 0, 1 s; before try 5 it is 1000 << 3, 8 s. A Retry-After of 5
// raises the first to 5 s and leaves the second at 8 s; one of 60 counts as 16. It is cut before
// the multiplication, so a huge value cannot overflow.
std::chrono::milliseconds ApiSearch::retryWait(int nextTry, std::optional<long> retryAfter) {
    using std::chrono::milliseconds;
    const milliseconds doubling(1000L << std::clamp(nextTry - 2, 0, 4));
    const milliseconds asked(retryAfter ? std::min(*retryAfter, 16L) * 1000 : 0);
    return std::min(std::max(doubling, asked), milliseconds(16'000));
}

ApiSearch::Asking::Asking(const ApiSearch& search, std::string queryText, std::string page,
                          bool linkQuery)
    : m_search(search),
      m_page(std::move(page)),
      m_linkQuery(linkQuery),
      m_secrets(secretsOf(search.m_settings)),
      m_started(search.m_clock.now()) {
    record.query = std::move(queryText);
    m_request = search.m_protocol->request(record.query);
    // Messages show the address up to its '?'. Without one, find gives npos and substr keeps the
    // whole address.
    m_shown = redactUrl(m_request.url.substr(0, m_request.url.find('?')), search.m_settings.apiKey);
}

std::string ApiSearch::Asking::redacted(std::string text) const {
    for (const std::string& secret : m_secrets) text = redactSecret(std::move(text), secret);
    return text;
}

// The time is put into the outcome's copy of the record. It runs from the construction of the
// Asking, so waits between tries and for the quota are in it.
SearchOutcome ApiSearch::Asking::finish(SearchOutcome outcome) const {
    outcome.record = record;
    outcome.record.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      m_search.m_clock.now() - m_started)
                                      .count();
    return outcome;
}

// Nothing the service or the client says leaves here with a secret in it.
SearchOutcome ApiSearch::Asking::runFailure(Message message) const {
    for (std::string& detail : message.details) detail = redacted(std::move(detail));
    message.where = redacted(std::move(message.where));
    return finish(SearchOutcome::runFailure(std::move(message)));
}

// Relies on the caller having counted record.tries, and on the trouble that judge() left from the
// last try.
SearchOutcome ApiSearch::Asking::stillOverloaded() const {
    return runFailure({Message::Id::StillOverloaded, {std::to_string(record.tries), lastTrouble}});
}

std::optional<SearchOutcome> ApiSearch::Asking::refusedAtOnce() const {
    if (std::optional<std::string> tooLong = queryTooLong(record.query))
        return finish(SearchOutcome::rowFailure(*tooLong));
    return std::nullopt;
}

// The order of the tests matters: a failed transfer first, then the statuses worth another try,
// then those that settle the query, and the body is read as a search result for a 2xx status
// alone.
std::optional<SearchOutcome> ApiSearch::Asking::judge(ApiResponse response) {
    using Id = Message::Id;
    const ApiSearch& search = m_search;
    const bool byToken =
        search.m_settings.engine == Engine::Cloud && !search.m_settings.iamToken.empty();
    record.httpStatus = response.status;
    // The service's words are written to files: a key it echoes must not go with them.
    record.requestId = redacted(response.requestId);
    // Cleared for each answer, so that after a round it speaks of the last try alone.
    quotaSpent = false;
    if (!response.ok) {
        if (response.failure.id != Id::Stopped) response.failure.where = m_shown;
        return runFailure(std::move(response.failure));
    }

    // Overwrites retryAfter even when this answer has none, so that an earlier answer's wish does
    // not stretch later waits.
    const auto retry = [&](std::string trouble) {
        lastTrouble = std::move(trouble);
        retryAfter = response.retryAfterSeconds;
        return std::nullopt;
    };
    if (response.status == 429) {
        quotaSpent = true;
        return retry("HTTP 429, too many requests");
    }
    // 501: the service does not do what was asked, and will not on the next try either.
    if (response.status >= 500 && response.status != 501)
        return retry("HTTP " + std::to_string(response.status));
    const std::string status = std::to_string(response.status);
    if (response.status == 401 || response.status == 403) {
        const std::string detail = search.m_protocol->errorDetail(response.body);
        return runFailure({byToken ? Id::TokenRefused : Id::CredentialsRefused,
                           {status, detail.empty() ? detail : ": " + detail}});
    }
    // A 400 in which the protocol finds no fault of the query falls through to the general status
    // failure below.
    if (response.status == 400) {
        // About this query's text alone: this check fails, the others can still go.
        if (const std::optional<std::string> fault = search.m_protocol->queryFault(response.body))
            return queryRefused(*fault, "HTTP 400");
    }
    if (response.status / 100 != 2) {
        const std::string detail = search.m_protocol->errorDetail(response.body);
        return runFailure({Id::HttpStatus,
                           {status, detail.empty() ? detail : " (" + detail + ")", m_shown}});
    }
    // The body is moved away here, so nothing below may read response.body. The variant's second
    // alternative is the reason why no document came out of it.
    auto document = search.m_protocol->document(std::move(response.body));
    if (document.index() == 1) return runFailure({Id::NotASearchResult, {std::get<1>(document)}});
    const SearchAnswer answer = readSearchXml(std::get<0>(document));
    // Noted before the kind of answer is looked at, so that failures carry them as well.
    record.reqid = redacted(answer.reqid);
    record.found = answer.found;
    switch (answer.kind) {
        case SearchAnswer::Kind::Unreadable:
            return runFailure({Id::NotASearchResult, {answer.unreadable}});
        case SearchAnswer::Kind::Results:
            record.copy = copyOf(answer, m_page);
            return finish(SearchOutcome::verdict(verdictOf(answer, m_page, m_linkQuery)));
        case SearchAnswer::Kind::Error:
            break;
    }
    return judgeErrorCode(answer, response.retryAfterSeconds);
}

// Redacts by itself, because finish() does not and this text does not pass through runFailure.
SearchOutcome ApiSearch::Asking::queryRefused(const std::string& said,
                                              const std::string& code) const {
    return finish(SearchOutcome::rowFailure(
        redacted((said.empty() ? std::string("запрос отклонён") : said) + " (" + code + ")")));
}

std::optional<SearchOutcome> ApiSearch::Asking::judgeErrorCode(
    const SearchAnswer& answer, std::optional<long> retryAfterSeconds) {
    using Id = Message::Id;
    const ApiSearch& search = m_search;
    const int code = answer.errorCode;
    const std::string says = serviceSays(code, answer.errorText);
    const bool retried =
        std::find(search.m_settings.retryCodes.begin(), search.m_settings.retryCodes.end(),
                  code) != search.m_settings.retryCodes.end();
    // The retry codes of the settings come before classifyCode: a listed code is tried again
    // whatever its class.
    switch (retried ? CodeClass::TryAgain : classifyCode(code)) {
        case CodeClass::NothingFound:
            return finish(SearchOutcome::verdict(statusNotInIndex()));
        case CodeClass::QueryRefused:
            return queryRefused(oneLine(answer.errorText), "код " + std::to_string(code));
        case CodeClass::TryAgain:
            // quotaSpent stays false on this path, so query() gives up after one round when its
            // last try ends here, and does not wait for the hourly quota.
            lastTrouble = says;
            retryAfter = retryAfterSeconds;
            return std::nullopt;
        case CodeClass::DailyLimit:
            return runFailure({Id::DailyLimit, {says}});
        case CodeClass::Settings:
            return runFailure({settingsMessage(code), {says}});
        case CodeClass::Other:
            return runFailure({code == 100 ? Id::TakenForRobot : Id::ServiceError, {says}});
    }
    return runFailure({Id::ServiceError, {says}});
}

std::chrono::steady_clock::time_point ApiSearch::quotaBackAt(
    std::optional<long> retryAfter) const {
    // Until the oldest request of the past hour has left it (a place in the quota is free
    // then), at least a minute, and at least as long as the service asked.
    const auto now = m_clock.now();
    // If the oldest request went out 50 minutes ago, the wait is 10 minutes; if 59 and a half, the
    // minimum of one minute holds. A Retry-After of 1800 makes it 30 minutes in both cases, as it
    // is not cut to 16 s here.
    auto until = now + std::chrono::minutes(1);
    if (const auto oldest = m_pacer->oldestThisHour())
        until = std::max(until, *oldest + std::chrono::hours(1));
    if (retryAfter) until = std::max(until, now + std::chrono::seconds(*retryAfter));
    return until;
}

SearchOutcome ApiSearch::query(const std::string& queryText, std::string_view page,
                               bool linkQuery) {
    using Id = Message::Id;
    Asking asking(*this, queryText, std::string(page), linkQuery);
    if (std::optional<SearchOutcome> refused = asking.refusedAtOnce()) return *refused;
    // Rounds of tries: a round that ends with the service still saying "too many requests" means
    // the hourly quota is spent, and the next round begins once it is back.
    for (;;) {
        for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
            // The sleep comes before the turn is asked for, so that a granted turn is followed by
            // the request at once.
            if (attempt > 1 && !m_sleeper.sleep(static_cast<std::uint32_t>(
                                   retryWait(attempt, asking.retryAfter).count())))
                return asking.runFailure({Id::Stopped});
            if (!m_pacer->awaitTurn(m_sleeper)) return asking.runFailure({Id::Stopped});
            // Counted after the turn is granted: a try stopped while it waits is not in the
            // record.
            ++asking.record.tries;
            if (std::optional<SearchOutcome> decided =
                    asking.judge(m_transport.send(asking.request())))
                return *decided;
            // The quota is the service's for every query: none goes before this one's retry.
            if (asking.quotaSpent && attempt < kMaxTries)
                m_pacer->pauseAll(m_clock.now() + retryWait(attempt + 1, asking.retryAfter));
        }
        // The last try decides: four 429 answers and then a 503 end the query here, while four 503
        // and then a 429 lead to another round.
        if (!asking.quotaSpent)
            return asking.runFailure({Id::StillOverloaded,
                                      {std::to_string(kMaxTries), asking.lastTrouble}});
        const auto until = quotaBackAt(asking.retryAfter);
        // The pause is set before this query starts its own wait, so that others sharing the pacer
        // hold back meanwhile.
        m_pacer->pauseAll(until);
        if (!m_pacer->waitForQuota(until, m_sleeper)) return asking.runFailure({Id::Stopped});
        asking.retryAfter.reset();
    }
}

}  // namespace veldorik
