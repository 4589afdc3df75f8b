/*
 * Hands out the checks of each row one step at a time and decides which of them need a query. A
 * row goes from beginRow through next, with answered after a step that sends a query, to endRow.
 * When queries are paid for, answers are kept by page and by page-and-anchor for later rows, and a
 * set of pages in flight makes other rows wait. QueryBound counts the most queries ahead of the
 * run by the same keys.
 */
#include "plan/QueryPlan.h"

#include "search/Verdicts.h"

namespace veldorik {

std::string QueryPlan::linkKey(const std::string& page, const std::string& anchor) {
    // Neither holds a line break: both are lines of a list.
    return page + '\n' + anchor;
}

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

const QueryPlan::Known* QueryPlan::knownPage(const Row& row) const {
    const auto it = m_pages.find(row.page);
    return it == m_pages.end() ? nullptr : &it->second;
}

const QueryPlan::Known* QueryPlan::knownLink(const Row& row) const {
    const auto it = m_links.find(linkKey(row.page, row.anchor));
    return it == m_links.end() ? nullptr : &it->second;
}

KnownVerdict QueryPlan::knownFor(const Row& row, const Known& known, CheckKind from) {
    return {known.state, known.text, {from, known.line == row.line ? 0 : known.line}};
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
    const Known* page = knownPage(row);
    const bool more = (row.wantPage && !row.pageDone) || (row.wantLink && !row.linkDone);
    // Nothing is marked done here, so the check is still open when next() is called again; the row
    // that holds the page does not wait for itself.
    if (more && !page && !row.holdsPage && m_pagesInFlight.count(row.page))
        return PlanStep{CheckKind::Page, std::nullopt, true};
    if (row.wantPage && !row.pageDone && page) {
        row.pageDone = true;
        return PlanStep{CheckKind::Page, knownFor(row, *page, page->check)};
    }
    if (row.wantLink && !row.linkDone) {
        // Only a page query finds a page out of the index; its link has nothing to be found in.
        if (page && page->state == CheckResult::State::Verdict &&
            page->text == statusNotInIndex()) {
            row.linkDone = true;
            return PlanStep{CheckKind::Link, knownFor(row, *page, CheckKind::Page)};
        }
        if (const Known* link = knownLink(row)) {
            row.linkDone = true;
            return PlanStep{CheckKind::Link, knownFor(row, *link, CheckKind::Link)};
        }
        return ask(row, CheckKind::Link);
    }
    // The page is still unknown here: the link query did not return it, or there was no link to
    // ask.
    if (row.wantPage && !row.pageDone) return ask(row, CheckKind::Page);
    return std::nullopt;
}

void QueryPlan::answered(Row& row, const SearchOutcome& outcome) {
    if (!row.asking) return;
    const CheckKind check = *row.asking;
    row.asking.reset();
    if (outcome.record.tries > 0) ++m_counts.sent;
    // A RunFailure decides nothing about the page or the link, so it is not remembered; the hold
    // then lasts until endRow.
    if (!m_options.paid || outcome.kind == SearchOutcome::Kind::RunFailure) return;

    const Known known{outcome.kind == SearchOutcome::Kind::Verdict
                          ? CheckResult::State::Verdict
                          : CheckResult::State::RowFailure,
                      outcome.text, check, row.line};
    if (check == CheckKind::Page) {
        // A row failure is kept as well as a verdict, so later rows get its reason instead of
        // sending the query again.
        m_pages.emplace(row.page, known);
        releasePage(row);
        return;
    }
    m_links.emplace(linkKey(row.page, row.anchor), known);
    // The page was returned, through its own text or the text of links to it: it is indexed.
    const bool returned = known.state == CheckResult::State::Verdict &&
                          (known.text == statusInIndex() || known.text == statusLinksOnly());
    // An answer that does not return the page leaves the hold in place, so that this row's page
    // query can settle it before others go on.
    if (returned) {
        m_pages.emplace(row.page, Known{CheckResult::State::Verdict, statusInIndex(),
                                        CheckKind::Link, row.line});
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
    // insert tells whether the key is new: two rows with the same page and anchor and both checks
    // on add 2 in all, not 4.
    if (wantPage && m_pages.insert(page).second) ++m_most;
    if (wantLink && m_links.insert(QueryPlan::linkKey(page, anchor)).second) ++m_most;
}

}  // namespace veldorik
