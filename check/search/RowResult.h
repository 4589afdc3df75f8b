#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "live/LiveReport.h"
#include "search/LinkTerms.h"
#include "search/SearchBackend.h"

namespace veldorik {

// Where a verdict came from that its check did not ask with a query of its own row.
struct VerdictSource {
    CheckKind check = CheckKind::Page;  // the check whose query decided it
    std::size_t line = 0;               // the list line that query was sent for; 0: this row's
};

// What a table of links says of a line beside its page and anchor.
struct LineLink {
    std::string donor;     // the donor page as the table wrote it (its scheme too): what the live
                           // check fetches
    std::string acceptor;  // the page or site the link is to point to; empty: the run's target
    std::vector<std::string> others;  // the table's other columns, in its order
    // The placement, warranty, price and exchange its table's columns of those kinds gave.
    LinkTerms terms{};
};

// One check of a row as the run finished it.
struct CheckResult {
    enum class State {
        NotAsked,    // switched off, or nothing to ask (no page, or no anchor for the link)
        Verdict,     // `text` is the verdict
        RowFailure,  // `text` is the reason; the run went on
    };
    State state = State::NotAsked;
    std::string text;
    std::vector<QueryRecord> queries;  // what was sent for it, UTF-8
    // Set when the verdict (or the failure) was known without a query of this check and row: the
    // page's from a link query that returned the page, the link's from a page not in the index,
    // or either from the same query sent for an earlier line.
    std::optional<VerdictSource> source;
};

// A finished row: the one value the grid, the files and the summary take what they show from.
struct RowResult {
    std::size_t line = 0;  // the list line it came from, counted from 1
    int row = 0;           // the grid row it fills
    // The page address (without the spaces around it) and the anchor as typed.
    std::string page, anchor;
    // The grid's three cells as the run wrote them for this row; a cell the run did not write is
    // empty here.
    std::array<std::string, 3> cells;
    CheckResult pageCheck, linkCheck;
    // The live check of the page, when the run made one.
    std::optional<LiveReport> live;
    bool linkFirst = false;  // the link query went out before the page query
    // The table's row it came from, when the run's lines came from a table of links.
    std::optional<LineLink> link;
    // Yandex's copy of the page as the row's answers (or an earlier line's of the same page)
    // dated it.
    CopyDates copy;
    // How the copy and the live page disagree about the link.
    CopyMismatch mismatch = CopyMismatch::None;
    // A loss (index or live) with the warranty holding on the day of the check (true) or run out
    // (false); absent when the row is no loss or its table gave no warranty.
    std::optional<bool> lostInWarranty;

    // Every query of the row, in the order sent.
    std::vector<QueryRecord> queries() const;
    // The reasons of the row's failed checks, joined by "; "; empty when none failed.
    std::string error() const;
    // The live check's cell: its verdict, or "ошибка: ..." when it failed; empty without one.
    std::string liveCell() const;
};

}  // namespace veldorik
