#include "api/ApiSearch.h"

#include <algorithm>

#include "api/ApiQueries.h"
#include "api/Redaction.h"
#include "api/SearchAnswer.h"
#include "base/Text.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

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

}  // namespace

ApiSearch::ApiSearch(SearchSettings settings, ApiTransport& transport, Sleeper& sleeper,
                     const Clock& clock)
    : m_settings(std::move(settings)),
      m_protocol(makeProtocol(m_settings)),
      m_transport(transport),
      m_sleeper(sleeper),
      m_clock(clock) {
    if (m_settings.requestsPerSecond < 1) m_settings.requestsPerSecond = 1;
}

ApiSearch::~ApiSearch() = default;

SearchOutcome ApiSearch::pageCheck(std::string_view page) {
    const std::string p = cp1251ToUtf8(page);
    return query(apiPageQuery(p), p);
}

SearchOutcome ApiSearch::linkCheck(std::string_view page, std::string_view anchor, bool quoted) {
    const std::string p = cp1251ToUtf8(page);
    return query(apiLinkQuery(p, cp1251ToUtf8(anchor), quoted), p);
}

bool ApiSearch::keepRate() {
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::milliseconds(1000)) /
                          m_settings.requestsPerSecond;
    const auto now = m_clock.now();
    if (m_lastSent && now - *m_lastSent < interval) {
        const auto wait = interval - (now - *m_lastSent);
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        if (!m_sleeper.sleep(static_cast<std::uint32_t>(ms))) return false;
    }
    m_lastSent = m_clock.now();
    return true;
}

std::chrono::milliseconds ApiSearch::retryWait(int nextTry, std::optional<long> retryAfter) {
    using std::chrono::milliseconds;
    const milliseconds doubling(1000L << std::clamp(nextTry - 2, 0, 4));
    const milliseconds asked(retryAfter ? std::min(*retryAfter, 16L) * 1000 : 0);
    return std::min(std::max(doubling, asked), milliseconds(16'000));
}

SearchOutcome ApiSearch::query(const std::string& queryText, std::string_view page) {
    using Id = Message::Id;
    const std::string& key = m_settings.apiKey;
    const auto started = m_clock.now();
    QueryRecord record;
    record.query = queryText;
    const auto finish = [&](SearchOutcome outcome) {
        outcome.record = record;
        outcome.record.milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - started).count();
        return outcome;
    };
    // Nothing the service or the client says leaves here with the key in it.
    const auto runFailure = [&](Message message) {
        for (std::string& detail : message.details) detail = redactSecret(std::move(detail), key);
        message.where = redactSecret(std::move(message.where), key);
        return finish(SearchOutcome::runFailure(std::move(message)));
    };

    if (std::optional<std::string> tooLong = queryTooLong(queryText))
        return finish(SearchOutcome::rowFailure(utf8ToCp1251(*tooLong)));

    const ApiRequest req = m_protocol->request(queryText);
    const std::string shown = redactUrl(req.url.substr(0, req.url.find('?')), key);
    std::string lastTrouble;
    std::optional<long> retryAfter;
    for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
        if (attempt > 1 &&
            !m_sleeper.sleep(static_cast<std::uint32_t>(retryWait(attempt, retryAfter).count())))
            return runFailure({Id::Stopped});
        if (!keepRate()) return runFailure({Id::Stopped});
        ++record.tries;
        ApiResponse response = m_transport.send(req);
        record.httpStatus = response.status;
        if (!response.ok) {
            if (response.failure.id != Id::Stopped) response.failure.where = shown;
            return runFailure(std::move(response.failure));
        }

        const auto retry = [&](std::string trouble) {
            lastTrouble = std::move(trouble);
            retryAfter = response.retryAfterSeconds;
        };
        if (response.status == 429) {
            retry("HTTP 429, too many requests");
            continue;
        }
        if (response.status >= 500) {
            retry("HTTP " + std::to_string(response.status));
            continue;
        }
        const std::string status = std::to_string(response.status);
        if (response.status == 401 || response.status == 403) {
            const std::string detail = m_protocol->errorDetail(response.body);
            return runFailure(
                {Id::CredentialsRefused, {status, detail.empty() ? detail : ": " + detail}});
        }
        if (response.status / 100 != 2) {
            const std::string detail = m_protocol->errorDetail(response.body);
            return runFailure({Id::HttpStatus,
                               {status, detail.empty() ? detail : " (" + detail + ")", shown}});
        }
        auto document = m_protocol->document(std::move(response.body));
        if (document.index() == 1)
            return runFailure({Id::NotASearchResult, {std::get<1>(document)}});
        const SearchAnswer answer = readSearchXml(std::get<0>(document));
        // The service's words are written to files: a key it echoes must not go with them.
        record.reqid = redactSecret(answer.reqid, key);
        record.found = answer.found;
        switch (answer.kind) {
            case SearchAnswer::Kind::Unreadable:
                return runFailure({Id::NotASearchResult, {answer.unreadable}});
            case SearchAnswer::Kind::Results: {
                const bool found =
                    std::any_of(answer.urls.begin(), answer.urls.end(),
                                [&](const std::string& u) { return isSamePage(u, page); });
                return finish(SearchOutcome::verdict(found ? statusInIndex() : statusNotInIndex()));
            }
            case SearchAnswer::Kind::Error:
                break;
        }
        const int code = answer.errorCode;
        const std::string says = serviceSays(code, answer.errorText);
        switch (classifyCode(code)) {
            case CodeClass::NothingFound:
                return finish(SearchOutcome::verdict(statusNotInIndex()));
            case CodeClass::QueryRefused: {
                const std::string said = oneLine(answer.errorText);
                return finish(SearchOutcome::rowFailure(utf8ToCp1251(redactSecret(
                    (said.empty() ? std::string("запрос отклонён") : said) + " (код " +
                        std::to_string(code) + ")",
                    key))));
            }
            case CodeClass::TryAgain:
                retry(says);
                continue;
            case CodeClass::DailyLimit:
                return runFailure({Id::DailyLimit, {says}});
            case CodeClass::Settings:
                return runFailure({settingsMessage(code), {says}});
            case CodeClass::Other:
                return runFailure({code == 100 ? Id::TakenForRobot : Id::ServiceError, {says}});
        }
    }
    return runFailure({Id::StillOverloaded, {std::to_string(kMaxTries), lastTrouble}});
}

}  // namespace veldorik
