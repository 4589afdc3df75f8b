#include "plan/QueryPlan.h"

#include <cstdint>

#include "search/Verdicts.h"

namespace veldorik {

namespace {

// How a remembered verdict's state and query sit in DigestValue::flags.
constexpr std::uint8_t kRowFailure = 1, kFromLink = 2;

}  // namespace

QueryPlan::Row QueryPlan::beginRow(std::size_t line, const std::string& page,
                                   const std::string& anchor) {
    Row row;
    row.line = line;
    row.page = page;
    row.anchor = anchor;
    row.wantPage = m_options.pageCheck;
    row.wantLink = m_options.linkCheck && !anchor.empty();
    m_counts.askingEverything += std::size_t{row.wantPage} + std::size_t{row.wantLink};
    return row;
}

std::optional<QueryPlan::Known> QueryPlan::unpack(const std::optional<DigestValue>& value) const {
    if (!value) return std::nullopt;
    Known known;
    known.state =
        (value->flags & kRowFailure) ? CheckResult::State::RowFailure : CheckResult::State::Verdict;
    known.text = &m_texts[value->text];
    known.check = (value->flags & kFromLink) ? CheckKind::Link : CheckKind::Page;
    known.line = value->line;
    return known;
}

std::optional<QueryPlan::Known> QueryPlan::knownPage(const Row& row) const {
    if (m_known.size() == 0) return std::nullopt;
    return unpack(m_known.find(pageDigest(row.page)));
}

std::optional<QueryPlan::Known> QueryPlan::knownLink(const Row& row) const {
    if (m_known.size() == 0) return std::nullopt;
    return unpack(m_known.find(pairDigest(row.page, row.anchor)));
}

void QueryPlan::remember(const Digest& digest, CheckResult::State state, const std::string& text,
                         CheckKind check, std::size_t line) {
    auto id = m_textIds.find(text);
    if (id == m_textIds.end()) {
        // So many different failure texts that no more fit: this one is not remembered, and
        // another row about the same page or pair asks again.
        if (m_texts.size() > UINT16_MAX) return;
        m_texts.push_back(text);
        id = m_textIds.emplace(text, static_cast<std::uint16_t>(m_texts.size() - 1)).first;
    }
    DigestValue value;
    value.line = static_cast<std::uint32_t>(line);
    value.text = id->second;
    value.flags =
        static_cast<std::uint8_t>((state == CheckResult::State::RowFailure ? kRowFailure : 0) |
                                  (check == CheckKind::Link ? kFromLink : 0));
    m_known.insert(digest, value);
}

KnownVerdict QueryPlan::knownFor(const Row& row, const Known& known, CheckKind from) const {
    KnownVerdict verdict{known.state, *known.text, {from, known.line == row.line ? 0 : known.line}, {}};
    if (const std::optional<DigestValue> copy = m_copies.find(pageDigest(row.page)))
        verdict.copyDate = static_cast<std::time_t>(copy->line);
    return verdict;
}

PlanStep QueryPlan::ask(Row& row, CheckKind check) {
    (check == CheckKind::Page ? row.pageDone : row.linkDone) = true;
    row.asking = check;
    // A row that asks about an unknown page takes the page, so other rows wait in next() until
    // releasePage. The hold lasts over its link query and the page query that may follow.
    if (m_options.paid && !row.holdsPage && !knownPage(row)) {
        row.holdsPage = true;
        m_pagesInFlight.insert(row.page);
    }
    return {check, std::nullopt};
}

void QueryPlan::releasePage(Row& row) {
    if (!row.holdsPage) return;
    row.holdsPage = false;
    m_pagesInFlight.erase(row.page);
}

std::optional<PlanStep> QueryPlan::next(Row& row) {
    if (!m_options.paid) {
        if (row.wantPage && !row.pageDone) return ask(row, CheckKind::Page);
        if (row.wantLink && !row.linkDone) return ask(row, CheckKind::Link);
        return std::nullopt;
    }
    const std::optional<Known> page = knownPage(row);
    const bool more = (row.wantPage && !row.pageDone) || (row.wantLink && !row.linkDone);
    if (more && !page && !row.holdsPage && m_pagesInFlight.count(row.page))
        return PlanStep{CheckKind::Page, std::nullopt, true};
    if (row.wantPage && !row.pageDone && page) {
        row.pageDone = true;
        return PlanStep{CheckKind::Page, knownFor(row, *page, page->check)};
    }
    if (row.wantLink && !row.linkDone) {
        // Only a page query finds a page out of the index; its link has nothing to be found in.
        if (page && page->state == CheckResult::State::Verdict &&
            *page->text == statusNotInIndex()) {
            row.linkDone = true;
            return PlanStep{CheckKind::Link, knownFor(row, *page, CheckKind::Page)};
        }
        if (const std::optional<Known> link = knownLink(row)) {
            row.linkDone = true;
            return PlanStep{CheckKind::Link, knownFor(row, *link, CheckKind::Link)};
        }
        return ask(row, CheckKind::Link);
    }
    if (row.wantPage && !row.pageDone) return ask(row, CheckKind::Page);
    return std::nullopt;
}

void QueryPlan::answered(Row& row, const SearchOutcome& outcome) {
    if (!row.asking) return;
    const CheckKind check = *row.asking;
    row.asking.reset();
    if (outcome.record.tries > 0) ++m_counts.sent;
    if (!m_options.paid || outcome.kind == SearchOutcome::Kind::RunFailure) return;

    const CheckResult::State state = outcome.kind == SearchOutcome::Kind::Verdict
                                         ? CheckResult::State::Verdict
                                         : CheckResult::State::RowFailure;
    if (const auto copy = outcome.record.copy.copyDate; copy && *copy > 0 && *copy <= UINT32_MAX)
        m_copies.insert(pageDigest(row.page), {static_cast<std::uint32_t>(*copy), 0, 0});
    if (check == CheckKind::Page) {
        remember(pageDigest(row.page), state, outcome.text, check, row.line);
        releasePage(row);
        return;
    }
    remember(pairDigest(row.page, row.anchor), state, outcome.text, check, row.line);
    // The page was returned, through its own text or the text of links to it: it is indexed.
    const bool returned = state == CheckResult::State::Verdict &&
                          (outcome.text == statusInIndex() || outcome.text == statusLinksOnly());
    if (returned) {
        remember(pageDigest(row.page), CheckResult::State::Verdict, statusInIndex(),
                 CheckKind::Link, row.line);
        releasePage(row);
    }
}

void QueryPlan::endRow(Row& row) { releasePage(row); }

void QueryBound::addRow(const std::string& page, const std::string& anchor) {
    if (page.empty()) return;
    const bool wantPage = m_options.pageCheck;
    const bool wantLink = m_options.linkCheck && !anchor.empty();
    if (!m_options.paid) {
        m_most += std::size_t{wantPage} + std::size_t{wantLink};
        return;
    }
    if (wantPage && m_seen.insert(pageDigest(page), {})) ++m_most;
    if (wantLink && m_seen.insert(pairDigest(page, anchor), {})) ++m_most;
}

}  // namespace veldorik
