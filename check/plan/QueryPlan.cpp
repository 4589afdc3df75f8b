#include "plan/QueryPlan.h"

#include "search/Verdicts.h"

namespace veldorik {

std::string QueryPlan::linkKey(const std::string& page, const std::string& anchor) {
    // Neither holds a line break: both are lines of a list.
    return page + '\n' + anchor;
}

void QueryPlan::beginRow(std::size_t line, const std::string& page, const std::string& anchor) {
    m_line = line;
    m_page = page;
    m_anchor = anchor;
    m_wantPage = m_options.pageCheck;
    m_wantLink = m_options.linkCheck && !anchor.empty();
    m_pageDone = m_linkDone = false;
    m_asking.reset();
    m_counts.askingEverything += std::size_t{m_wantPage} + std::size_t{m_wantLink};
}

const QueryPlan::Known* QueryPlan::knownPage() const {
    const auto it = m_pages.find(m_page);
    return it == m_pages.end() ? nullptr : &it->second;
}

const QueryPlan::Known* QueryPlan::knownLink() const {
    const auto it = m_links.find(linkKey(m_page, m_anchor));
    return it == m_links.end() ? nullptr : &it->second;
}

KnownVerdict QueryPlan::knownFor(const Known& known, CheckKind from) const {
    return {known.state, known.text, {from, known.line == m_line ? 0 : known.line}};
}

PlanStep QueryPlan::ask(CheckKind check) {
    (check == CheckKind::Page ? m_pageDone : m_linkDone) = true;
    m_asking = check;
    return {check, std::nullopt};
}

std::optional<PlanStep> QueryPlan::next() {
    if (!m_options.paid) {
        if (m_wantPage && !m_pageDone) return ask(CheckKind::Page);
        if (m_wantLink && !m_linkDone) return ask(CheckKind::Link);
        return std::nullopt;
    }
    const Known* page = knownPage();
    if (m_wantPage && !m_pageDone && page) {
        m_pageDone = true;
        return PlanStep{CheckKind::Page, knownFor(*page, page->check)};
    }
    if (m_wantLink && !m_linkDone) {
        // Only a page query finds a page out of the index; its link has nothing to be found in.
        if (page && page->state == CheckResult::State::Verdict &&
            page->text == statusNotInIndex()) {
            m_linkDone = true;
            return PlanStep{CheckKind::Link, knownFor(*page, CheckKind::Page)};
        }
        if (const Known* link = knownLink()) {
            m_linkDone = true;
            return PlanStep{CheckKind::Link, knownFor(*link, CheckKind::Link)};
        }
        return ask(CheckKind::Link);
    }
    if (m_wantPage && !m_pageDone) return ask(CheckKind::Page);
    return std::nullopt;
}

void QueryPlan::answered(const SearchOutcome& outcome) {
    if (!m_asking) return;
    const CheckKind check = *m_asking;
    m_asking.reset();
    if (outcome.record.tries > 0) ++m_counts.sent;
    if (!m_options.paid || outcome.kind == SearchOutcome::Kind::RunFailure) return;

    const Known known{outcome.kind == SearchOutcome::Kind::Verdict
                          ? CheckResult::State::Verdict
                          : CheckResult::State::RowFailure,
                      outcome.text, check, m_line};
    if (check == CheckKind::Page) {
        m_pages.emplace(m_page, known);
        return;
    }
    m_links.emplace(linkKey(m_page, m_anchor), known);
    // The page was returned, through its own text or the text of links to it: it is indexed.
    const bool returned = known.state == CheckResult::State::Verdict &&
                          (known.text == statusInIndex() || known.text == statusLinksOnly());
    if (returned)
        m_pages.emplace(m_page, Known{CheckResult::State::Verdict, statusInIndex(),
                                      CheckKind::Link, m_line});
}

void QueryBound::addRow(const std::string& page, const std::string& anchor) {
    if (page.empty()) return;
    const bool wantPage = m_options.pageCheck;
    const bool wantLink = m_options.linkCheck && !anchor.empty();
    if (!m_options.paid) {
        m_most += std::size_t{wantPage} + std::size_t{wantLink};
        return;
    }
    if (wantPage && m_pages.insert(page).second) ++m_most;
    if (wantLink && m_links.insert(QueryPlan::linkKey(page, anchor)).second) ++m_most;
}

}  // namespace veldorik
