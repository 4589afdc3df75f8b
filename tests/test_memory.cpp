// What a run keeps in memory of its lists and of what it learned: the lines in a temporary file
// read back as asked, the table's row numbers as the rows it skips, the plan's pages and pairs
// as digests on sorted shelves, and a resumed run's lines done as a bit each.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "DonePlaces.h"
#include "table/RowNumbers.h"
#include "TestSupport.h"
#include "base/LineSpool.h"
#include "plan/Digest.h"
#include "plan/DigestTable.h"
#include "plan/QueryPlan.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The bytes the heap holds now.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// What the heap grew by since `before` (nothing when it shrank).
std::size_t grownSince(std::size_t before) {
    const std::size_t now = heapInUse();
    return now > before ? now - before : 0;
}

std::string lineText(std::size_t i) {
    return "donor" + std::to_string(i) + ".ru/articles/" + std::to_string(i * 7);
}

}  // namespace

// Digests tell every text apart that the plan must: pages from pairs, and pairs whose page and
// anchor run together into the same bytes.
TEST(Digests, KindsAndBoundariesAreToldApart) {
    std::set<Digest> seen;
    const Digest all[] = {
        pageDigest("a.ru"),      pageDigest("a.ru/"),      pairDigest("a.ru", ""),
        pairDigest("a.ru", "x"), pairDigest("a.ru", "x "), pairDigest("a.r", "ux"),
        pairDigest("a\nb", "c"), pairDigest("a", "b\nc"),  pageDigest(""),
        pairDigest("", ""),      pageDigest("слон.рф"),    pairDigest("слон.рф", "слон"),
    };
    for (const Digest& d : all) EXPECT_TRUE(seen.insert(d).second);
    EXPECT_EQ(pageDigest("a.ru"), pageDigest(std::string("a.ru")));
    EXPECT_EQ(pairDigest("a.ru", "x"), pairDigest("a.ru", "x"));
}

// Many digests over every shelf: each found with its own value, a second insert keeps the
// first, a digest never inserted is not found; and the table costs about its entries' bytes.
TEST(DigestTable, KeepsEachDigestOnceInLittleMoreThanItsBytes) {
    constexpr std::size_t kCount = 200'000;
    DigestTable empty;
    EXPECT_FALSE(empty.find(pageDigest("a")));

    const std::size_t before = heapInUse();
    DigestTable table;
    for (std::size_t i = 0; i < kCount; ++i) {
        DigestValue v;
        v.line = static_cast<std::uint32_t>(i + 1);
        v.text = static_cast<std::uint16_t>(i % 7);
        v.flags = static_cast<std::uint8_t>(i % 4);
        ASSERT_TRUE(table.insert(pageDigest(lineText(i)), v));
    }
    const std::size_t grown = grownSince(before);
    EXPECT_EQ(table.size(), kCount);
    EXPECT_FALSE(table.insert(pageDigest(lineText(5)), DigestValue{99, 0, 0}));
    EXPECT_EQ(table.size(), kCount);
    for (std::size_t i = 0; i < kCount; i += 997) {
        const std::optional<DigestValue> v = table.find(pageDigest(lineText(i)));
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(v->line, i + 1);
        EXPECT_EQ(v->text, i % 7);
        EXPECT_EQ(v->flags, i % 4);
    }
    EXPECT_FALSE(table.find(pageDigest(lineText(kCount))));
    EXPECT_FALSE(table.find(pairDigest(lineText(1), "")));
    // 22 bytes an entry, the shelves' spare room and heads aside: well under 32.
    EXPECT_LT(grown, kCount * 32) << grown;
}

// A plan over many distinct lines remembers them in its digests' bytes: what it keeps of a
// page and of a pair is what the manual says.
TEST(QueryPlan, RemembersEachPageAndPairInAFewDozenBytes) {
    EXPECT_EQ(QueryPlan::kBytesPerPage, 22u);
    EXPECT_EQ(QueryPlan::kBytesPerPair, 22u);
    constexpr std::size_t kLines = 100'000;
    const std::size_t before = heapInUse();
    QueryPlan plan({true, true, true});
    SearchOutcome found;
    found.kind = SearchOutcome::Kind::Verdict;
    found.text = "есть в индексе";
    found.record.tries = 1;
    for (std::size_t i = 0; i < kLines; ++i) {
        QueryPlan::Row row = plan.beginRow(i + 1, lineText(i), "купить слона " + std::to_string(i));
        while (const std::optional<PlanStep> step = plan.next(row))
            if (!step->known) plan.answered(row, found);
        plan.endRow(row);
    }
    const std::size_t grown = grownSince(before);
    EXPECT_EQ(plan.counts().sent, kLines);  // the link query found each page
    // 22 bytes a page and a pair, and the spare room of shelves this small: well under 40.
    EXPECT_LT(grown, kLines * 2 * 40) << grown;
    // A line asked again gets the verdicts without a query.
    QueryPlan::Row again = plan.beginRow(kLines + 1, lineText(17), "купить слона 17");
    std::size_t known = 0;
    while (const std::optional<PlanStep> step = plan.next(again)) {
        ASSERT_TRUE(step->known);
        EXPECT_EQ(step->known->text, "есть в индексе");
        EXPECT_EQ(step->known->source.line, 18u);
        ++known;
    }
    EXPECT_EQ(known, 2u);
}

// Lines read back in any order: forward as a run reads them, back to an earlier one, far
// ahead past several marks, after more lines were added, empty lines and lines longer than a
// block of the file; past the end an empty line.
TEST(LineSpool, ReadsBackEveryLineInAnyOrder) {
    LineSpool spool;
    constexpr std::size_t kCount = 3 * LineSpool::kMarkEvery + 17;
    const auto text = [](std::size_t i) {
        if (i % 50 == 3) return std::string();
        if (i == 600) return std::string(200'000, 'x');
        return lineText(i) + " слон";
    };
    for (std::size_t i = 0; i < kCount / 2; ++i) spool.add(text(i));
    EXPECT_EQ(spool.line(1), text(1));
    for (std::size_t i = kCount / 2; i < kCount; ++i) spool.add(text(i));
    EXPECT_EQ(spool.lineCount(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(spool.line(i), text(i)) << i;
    for (const std::size_t i : {std::size_t{700}, std::size_t{2}, std::size_t{600}, kCount - 1,
                                std::size_t{256}, std::size_t{255}, std::size_t{3}})
        EXPECT_EQ(spool.line(i), text(i)) << i;
    EXPECT_EQ(spool.line(kCount), "");
    EXPECT_EQ(LineSpool().line(0), "");
}

// A list of many lines costs a few kilobytes of memory, not its bytes.
TEST(LineSpool, AListOfManyLinesStaysOutOfMemory) {
    constexpr std::size_t kCount = 200'000;
    const std::size_t before = heapInUse();
    LineSpool spool;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        spool.add(lineText(i));
        bytes += lineText(i).size();
    }
    EXPECT_EQ(spool.line(kCount - 1), lineText(kCount - 1));
    EXPECT_LT(grownSince(before), bytes / 20);
}

// Without a temporary folder to write to, the lines cannot be kept: the error names the folder.
TEST(LineSpool, AMissingTemporaryFolderIsNamed) {
    TempDir dir;
    const std::string missing = dir.file("none");
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", missing.c_str(), 1);
    try {
        LineSpool spool;
        for (int i = 0; i < 20'000; ++i) spool.add(lineText(static_cast<std::size_t>(i)));
        (void)spool.line(0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// A table's rows as its lines stand for them: consecutive rows, rows skipped in between, the
// lines that hold a row and the rows no line holds.
TEST(RowNumbers, LinesAndRowsBothWays) {
    RowNumbers rows;
    for (const std::size_t row : {2, 3, 4, 7, 8, 10, 11, 12, 13}) rows.add(row);
    EXPECT_EQ(rows.size(), 9u);
    const std::size_t expected[] = {2, 3, 4, 7, 8, 10, 11, 12, 13};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(rows.rowOf(i), expected[i]) << i;
        EXPECT_EQ(rows.lineOf(expected[i]), i) << expected[i];
    }
    EXPECT_EQ(rows.rowOf(9), 10u);  // past the end
    for (const std::size_t none : {0, 1, 5, 6, 9, 14, 100})
        EXPECT_EQ(rows.lineOf(none), std::nullopt) << none;
    EXPECT_EQ(RowNumbers().lineOf(2), std::nullopt);
}

// The lines a resumed run still asks, found from a bit a line: in order, whichever lines are
// done, across the words and blocks the bits are counted in; a line marked twice or past the
// end changes nothing.
TEST(DonePlaces, LeavesTheLinesNotDoneInOrder) {
    constexpr std::size_t kBlock = 64 * cli::PlacesLeft::kBlockWords;
    const std::function<bool(std::size_t)> patterns[] = {
        [](std::size_t) { return false; },
        [](std::size_t) { return true; },
        [](std::size_t i) { return i % 3 != 1; },
        [](std::size_t i) { return (i * 2654435761u) % 7 < 4; },
        [](std::size_t i) { return i < kBlock || (i > 2 * kBlock && i < 3 * kBlock + 5); },
    };
    for (const std::size_t places :
         {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
          kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 70}) {
        for (std::size_t p = 0; p < std::size(patterns); ++p) {
            SCOPED_TRACE(std::to_string(places) + " places, pattern " + std::to_string(p));
            cli::DonePlaces done(places);
            std::vector<std::size_t> left;
            for (std::size_t i = 0; i < places; ++i) {
                if (!patterns[p](i)) {
                    left.push_back(i);
                    continue;
                }
                done.mark(i);
                done.mark(i);
            }
            done.mark(places);
            EXPECT_EQ(done.doneCount(), places - left.size());
            const cli::PlacesLeft remaining(done);
            ASSERT_EQ(remaining.count(), left.size());
            for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(remaining.place(i), left[i]);
            EXPECT_EQ(remaining.place(left.size()), places);
            for (std::size_t i = 0; i < places; ++i) ASSERT_EQ(done.done(i), patterns[p](i)) << i;
            EXPECT_FALSE(done.done(places));
        }
    }
}

// A million lines, half of them done, cost little more than their bits.
TEST(DonePlaces, AMillionLinesCostTheirBits) {
    constexpr std::size_t kCount = 1'000'000;
    const std::size_t before = heapInUse();
    cli::DonePlaces done(kCount);
    for (std::size_t i = 0; i < kCount; i += 2) done.mark(i);
    const cli::PlacesLeft left(done);
    EXPECT_EQ(left.place(kCount / 2 - 1), kCount - 1);
    EXPECT_LT(grownSince(before), kCount / 8 + 4096);
}
