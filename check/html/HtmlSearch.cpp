#include "html/HtmlSearch.h"

#include <chrono>
#include <optional>

#include "base/Text.h"
#include "html/Queries.h"
#include "html/ResultPage.h"
#include "net/ResponseHead.h"

namespace veldorik {

namespace {

// Hands the answer to the result page and notes its status code on the way.
class StatusTap final : public BodySink {
public:
    explicit StatusTap(BodySink& inner) : m_inner(inner) {}
    void onHeader(std::string_view line) override {
        if (m_status == 0)
            if (const std::optional<int> status = parseStatusLine(line)) m_status = *status;
        m_inner.onHeader(line);
    }
    void onBody(const char* data, std::size_t size) override { m_inner.onBody(data, size); }
    long status() const { return m_status; }

private:
    BodySink& m_inner;
    long m_status = 0;
};

}  // namespace

SearchOutcome HtmlSearch::search(const std::string& url) {
    const auto started = std::chrono::steady_clock::now();
    ResultPage page;
    StatusTap tap(page);
    GetResult result = m_http.get(url, tap);
    SearchOutcome outcome;
    if (!result.ok)
        outcome = SearchOutcome::runFailure(Message::said(result.message));
    else if (auto failure = page.notAResultPage())
        outcome = SearchOutcome::runFailure(Message::said(*failure));
    else
        outcome = SearchOutcome::verdict(page.verdict());
    // The query is about one page (url:): the copies its results link to are that page's.
    if (outcome.kind == SearchOutcome::Kind::Verdict && !page.markerFound())
        outcome.record.copy.copyDate = page.copyDate();
    outcome.record.query = cp1251ToUtf8(url);
    outcome.record.httpStatus = tap.status();
    outcome.record.tries = 1;
    outcome.record.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count();
    return outcome;
}

// The result pages take their queries in Windows-1251. A text that does not fit would be asked
// with '?' in place of its letters and get another text's verdict, so the row fails instead.
std::optional<SearchOutcome> HtmlSearch::refuseUnsendable(std::string_view utf8) {
    const Cp1251Text text = toCp1251(utf8);
    if (text.lost.empty()) return std::nullopt;
    return SearchOutcome::rowFailure("в Windows-1251 нет символов " + text.lostList() +
                                     ", запрос не отправлен");
}

SearchOutcome HtmlSearch::pageCheck(std::string_view page) {
    if (auto refused = refuseUnsendable(page)) return *refused;
    return search(pageQuery(m_searchHost, utf8ToCp1251(page)));
}

SearchOutcome HtmlSearch::linkCheck(std::string_view page, std::string_view anchor, bool quoted) {
    // What either lacks, each character named once.
    if (auto refused = refuseUnsendable(std::string(page) + '\n' + std::string(anchor)))
        return *refused;
    return search(linkQuery(m_searchHost, utf8ToCp1251(page), utf8ToCp1251(anchor), quoted));
}

}  // namespace veldorik
