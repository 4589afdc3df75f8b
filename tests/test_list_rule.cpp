// A table's cells read as list lines (a line break or a no-break space becomes a space), once,
// in the one form both front ends keep; and the history, whose earlier checks are brought under
// the same rule so that a row's previous check is found again.
#include <gtest/gtest.h>

#include <string>

#include "OldHistory.h"
#include "TestSupport.h"
#include "base/Lines.h"
#include "base/ListLine.h"
#include "history/HistoryStore.h"
#include "history/LossRecord.h"
#include "search/Verdicts.h"
#include "table/LinkRows.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const auto kWhen = std::chrono::system_clock::from_time_t(1796117400);

RowResult checkedRow(const std::string& page, const std::string& anchor,
                     const std::string& acceptor) {
    RowResult r;
    r.line = 1;
    r.page = page;
    r.anchor = anchor;
    r.cells = {page, statusInIndex(), statusInIndex()};
    r.pageCheck.state = CheckResult::State::Verdict;
    r.pageCheck.text = statusInIndex();
    r.linkCheck.state = CheckResult::State::Verdict;
    r.linkCheck.text = statusInIndex();
    r.link = LineLink{"https://" + page, acceptor, {}};
    return r;
}

}  // namespace

// Each line break and no-break space becomes one space; other spaces, tabs and letters stay; a
// long text is cut to kMaxLineLength characters, never inside a character.
TEST(ListRule, LineBreaksAndNoBreakSpacesBecomeSpaces) {
    struct Case {
        std::string text, line;
    };
    const Case cases[] = {
        {"Слон\r\nв две строки", "Слон  в две строки"},
        {"a\rb\nc", "a b c"},
        {"купить\xC2\xA0слона", "купить слона"},
        {"\xC2\xA0\xC2\xA0", "  "},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a b c"},
        {"a\xEF\xB7\x90"
         "b\xEF\xB7\x91"
         "c",
         "a b c"},
        {"tab\tstays \xE2\x80\xAF narrow", "tab\tstays \xE2\x80\xAF narrow"},
        {"\xEF\xBB\xBFслон", "\xEF\xBB\xBFслон"},  // only a file's first bytes are its mark
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(listLine(c.text), c.line) << c.text;
    std::string longText;
    for (std::size_t i = 0; i < kMaxLineLength + 5; ++i) longText += "я";
    EXPECT_EQ(listLine(longText).size(), 2 * kMaxLineLength);
    EXPECT_EQ(listLine(std::string(kMaxLineLength - 1, 'a') + "\xC2\xA0" + "z"),
              std::string(kMaxLineLength - 1, 'a') + " ");
}

// The form keeps every column under the rule, numbers its lines as the table's rows, and holds
// lists against it: they match while they say what it says, line for line.
TEST(ListRule, TheFormHoldsEveryCellAsAListLine) {
    LinkRows rows;
    rows.otherHeaders = {"Цена", "Заметка"};
    TableRow first;
    first.row = 2;
    first.donor =
        "https://www.a.ru/p\xC2\xA0"
        "1";
    first.donorListed =
        "a.ru/p\xC2\xA0"
        "1";
    first.acceptor = "my\nsite.ru";
    first.anchor = "Слон\r\nв две строки";
    first.others = {"100\xC2\xA0₽", "две\nстроки"};
    ASSERT_TRUE(rows.add(first));
    TableRow second;
    second.row = 5;
    second.donor = second.donorListed = "b.ru";
    ASSERT_TRUE(rows.add(second));

    ASSERT_EQ(rows.lineCount(), 2u);
    EXPECT_EQ(rows.pages().line(0), "a.ru/p 1");
    EXPECT_EQ(rows.anchors().line(0), "Слон  в две строки");
    EXPECT_EQ(rows.pages().lineNumber(1), 5u);
    EXPECT_EQ(rows.lineOfRow(5), 1u);
    EXPECT_EQ(rows.lineOfRow(3), std::nullopt);
    const LineLink link = rows.link(0);
    EXPECT_EQ(link.donor, "https://www.a.ru/p 1");
    EXPECT_EQ(link.acceptor, "my site.ru");
    EXPECT_EQ(link.others, (std::vector<std::string>{"100 ₽", "две строки"}));
    EXPECT_EQ(rows.link(1).others, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(rows.acceptors(), 1u);

    EXPECT_TRUE(
        rows.matches(VectorLines({"a.ru/p 1", "b.ru"}), VectorLines({"Слон  в две строки"})));
    EXPECT_FALSE(rows.matches(VectorLines({"a.ru/p 1", "b.ru"}),
                              VectorLines({"Слон\xC2\xA0 в две строки"})));
    EXPECT_FALSE(rows.matches(VectorLines({"a.ru/p 1"}), VectorLines({"Слон  в две строки"})));
    EXPECT_FALSE(rows.matches(VectorLines({"a.ru/p 1", "b.ru"}),
                              VectorLines({"Слон  в две строки", "", "лишний"})));
}

// A file of the schema before the rule, with checks (and a loss) kept as the checker wrote a
// table's cells (a no-break space, a line break), keeps every row, and those rows are the
// previous checks of the same rows read now, whichever front end reads them; other rows stay
// byte for byte.
TEST(ListRule, EarlierChecksAreFoundUnderTheRule) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    // The version before the step that brings the kept lines under the rule.
    writeSchemaOf(path, 7, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'cloud', 1, NULL, 1);
INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, acceptor)
    VALUES (1, '2026-12-01T09:30:00Z', 2, 'a.ru/p1', 'купить' || char(160) || 'слона', 1,
        'a.ru/p1', 1, 'есть в индексе', 1, 'есть в индексе', '', 'my' || char(160) || 'site.ru'),
    (1, '2026-12-01T09:30:00Z', 3, 'b.ru', 'Слон' || char(13, 10) || 'в две строки', 1, 'b.ru',
        1, 'есть в индексе', 1, 'есть в индексе', '', ''),
    (1, '2026-12-01T09:30:00Z', 4, 'c.ru', 'tab' || char(9) || 'слон', 1, 'c.ru',
        1, 'есть в индексе', 1, 'нет в индексе', '', '');
INSERT INTO losses (page, anchor, exact, acceptor, lost_check, lost_at)
    VALUES ('a.ru/p1', 'купить' || char(160) || 'слона', 1, 'my' || char(160) || 'site.ru', 1,
        '2026-12-01T09:30:00Z');
)sql");
    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    EXPECT_EQ(store.latest({}).size(), 3u) << "every old check is kept";
    EXPECT_EQ(store.losses().of("a.ru/p1", "купить слона", true, "my site.ru").size(), 1u);
    EXPECT_EQ(store.losses().of("a.ru/p1", "купить\xC2\xA0слона", true, "my site.ru").size(), 1u);
    const std::vector<HistoryCheck> plain = store.checksOf("c.ru", "tab\tслон", true);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].cells[2], "нет в индексе");

    store.beginRun({"veldorik", "cloud", true, {}, false, {}});
    // As both front ends read the table now; and as a list written by hand keeps the no-break
    // space: the history looks it up under the same rule.
    for (const RowResult& now : {checkedRow("a.ru/p1", "купить слона", "my site.ru"),
                                 checkedRow("b.ru", "Слон  в две строки", ""),
                                 checkedRow("b.ru", "Слон\r\nв две строки", "")}) {
        const std::optional<PreviousCheck> previous = store.keep(now, kWhen);
        ASSERT_TRUE(previous) << now.anchor;
        EXPECT_EQ(previous->checkedAt, "2026-12-01T09:30:00Z") << now.anchor;
    }
    const std::vector<HistoryCheck> b = store.checksOf("b.ru", "Слон\r\nв две строки", true);
    ASSERT_EQ(b.size(), 3u) << "kept under the rule too, and found by it";
    for (const HistoryCheck& c : b) EXPECT_EQ(c.anchor, "Слон  в две строки");
    EXPECT_EQ(store.checksOf("a.ru/p1", "купить слона", true, "my site.ru").size(), 2u);
}
