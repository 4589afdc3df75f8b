// One table, two front ends: the window and the checker read the same CSV (with its byte-order
// mark) or XLSX table, with no-break spaces and line breaks in its cells, into the same lines,
// and check them into byte-identical results.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "GuiSupport.h"
#include "ResultsTable.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "WindowTest.h"

using namespace veldorik;
using namespace veldorik::test;
using json = nlohmann::json;

namespace {

// The table's rows, its header first.
const json kRows = {
    {"Донор", "Акцептор", "Анкор", "Цена"},
    {"https://www.site-a.ru/p1", "mysite.ru/shop", "Купить\u00A0слона", "100\u00A0₽"},
    {"site-b.ru/p\u00A02", nullptr, "Слон\r\nв две строки", "две\nстроки"},
    {"absent.ru/p3", nullptr, "Продать\nслона", nullptr},
};

// The table as CSV, with its byte-order mark: each cell quoted, a missing one empty.
std::string csvOf(const json& rows) {
    std::string csv = "\xEF\xBB\xBF";
    for (const json& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) csv += ';';
            if (!row[c].is_null()) csv += '"' + row[c].get<std::string>() + '"';
        }
        csv += "\r\n";
    }
    return csv;
}

// The table as XLSX, written by openpyxl (tests/scripts/make_table_xlsx.py).
bool writeXlsx(const TempDir& dir, const std::string& path, const json& rows) {
    writeFile(dir.file("rows.json"), rows.dump());
    const std::string command = VELDORIK_SYSTEM_PYTHON " " VELDORIK_TEST_SCRIPTS
                                                       "/make_table_xlsx.py '" +
                                path + "' '" + dir.file("rows.json") + "'";
    return std::system(command.c_str()) == 0;
}

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(json::parse(text.substr(start, end - start)));
    return lines;
}

class OneTable : public WindowTest {
protected:
    void SetUp() override {
        openWindow(loopbackWindow(search.hostPort(), dir.file("history.sqlite3")));
    }
    void TearDown() override { closeWindow(); }

    ScriptedServer search{searchEngine()};
};

}  // namespace

// The lists show each cell's line breaks and no-break spaces as spaces; the run over them and the
// checker's run over the same file write the same results file byte for byte, the checker's
// lines are the lists' lines, and each finds the other's checks in the history.
TEST_F(OneTable, TheWindowAndTheCheckerReadTheSameLines) {
    const std::string csv = dir.file("links.csv"), xlsx = dir.file("links.xlsx");
    writeFile(csv, csvOf(kRows));
    ASSERT_TRUE(writeXlsx(dir, xlsx, kRows)) << "make_table_xlsx.py";
    for (const std::string& table : {csv, xlsx}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(open(table));
        ASSERT_TRUE(dialogs.errors.isEmpty())
            << dialogs.errors.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(form->listText(0), QStringLiteral("site-a.ru/p1\nsite-b.ru/p 2\nabsent.ru/p3"));
        EXPECT_EQ(form->listText(1),
                  QStringLiteral("Купить слона\nСлон  в две строки\nПродать слона"));
        ASSERT_TRUE(run());
        ASSERT_TRUE(dialogs.errors.isEmpty())
            << dialogs.errors.join(QLatin1Char(',')).toStdString();
        ASSERT_EQ(ResultsTable(form->StringGrid2).cell(1, 3), "нет в индексе");
        const std::string window = dir.file("window.csv");
        form->FileSaveAs1Accept(QString::fromStdString(window), SaveFormat::Csv);
        ASSERT_TRUE(dialogs.errors.isEmpty())
            << dialogs.errors.join(QLatin1Char(',')).toStdString();

        // The checker keeps its rows in the window's history and finds the window's checks
        // there as their previous ones: no loss would go untold between them.
        const std::string history = dir.file("history.sqlite3");
        ASSERT_EQ(runCli(dir, {"--search-host", search.hostPort(), "--pause-max", "0", "--format",
                               "jsonl", "-o", dir.file("checker.jsonl"), "--history", history,
                               "--links", table}),
                  0)
            << readFile(dir.file("stderr"));
        const std::vector<json> lines = jsonLines(readFile(dir.file("checker.jsonl")));
        ASSERT_EQ(lines.size(), 3u);
        QStringList pages, anchors;
        for (const json& line : lines) {
            pages << QString::fromStdString(line["page"].get<std::string>());
            anchors << QString::fromStdString(line["anchor"].get<std::string>());
            EXPECT_FALSE(line["previous"].is_null()) << line;
        }
        EXPECT_EQ(pages.join(QLatin1Char('\n')), form->listText(0));
        EXPECT_EQ(anchors.join(QLatin1Char('\n')), form->listText(1));
        const std::string checker = dir.file("checker.csv");
        ASSERT_EQ(runCli(dir, {"--search-host", search.hostPort(), "--pause-max", "0", "--format",
                               "csv", "-o", checker, "--history", history, "--links", table}),
                  0)
            << readFile(dir.file("stderr"));
        EXPECT_EQ(readFile(window), readFile(checker));
        EXPECT_EQ(lines[1]["line"], 3);
    }
}

// "Очистить" empties one list: the table is let go, the other list still shows the table's
// lines and a run checks them as a list; emptied too, nothing of the table is left. An empty
// table opened in place of a full one leaves both lists empty.
TEST_F(OneTable, EachListEmptiedOnItsOwn) {
    const std::string csv = dir.file("links.csv"), empty = dir.file("empty.csv");
    writeFile(csv, csvOf(kRows));
    writeFile(empty, csvOf(json::array({kRows[0]})));
    ASSERT_TRUE(open(csv));
    form->ListClear2->trigger();
    EXPECT_EQ(form->linkTable(), nullptr);
    EXPECT_NE(form->StatusLine->text().indexOf(QStringLiteral("акцепторы её строк отброшены")), -1)
        << form->StatusLine->text().toStdString();
    EXPECT_TRUE(form->AnchorsView->isHidden());
    EXPECT_FALSE(form->Memo2->isHidden());
    EXPECT_EQ(form->listText(1), QString());
    EXPECT_FALSE(form->PagesView->isHidden());
    EXPECT_EQ(form->listText(0), QStringLiteral("site-a.ru/p1\nsite-b.ru/p 2\nabsent.ru/p3"));
    ASSERT_TRUE(run());
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    const ResultsTable grid(form->StringGrid2);
    EXPECT_EQ(grid.cell(1, 3), "нет в индексе");
    EXPECT_EQ(grid.cell(2, 1), "не проверялась") << "no anchor, no link query";

    form->ListClear1->trigger();
    EXPECT_TRUE(form->PagesView->isHidden() && form->AnchorsView->isHidden());
    EXPECT_EQ(form->PagesView->model(), nullptr) << "nothing holds the table's lines";
    EXPECT_EQ(form->listText(0), QString());

    ASSERT_TRUE(open(csv));
    ASSERT_TRUE(open(empty));
    ASSERT_NE(form->linkTable(), nullptr);
    EXPECT_EQ(form->linkTable()->lineCount(), 0u);
    EXPECT_EQ(form->listText(0), QString());
    EXPECT_EQ(form->listText(1), QString());
}

// Lines selected in a list's view are the text box's selection when a key edits them: all of
// them, and the key's text is the whole list (the table is let go); some, and only those go.
TEST_F(OneTable, AKeyReplacesTheLinesSelectedInAView) {
    const std::string csv = dir.file("links.csv");
    writeFile(csv, csvOf(kRows));
    ASSERT_TRUE(open(csv));
    form->PagesView->setFocus();
    QTest::keySequence(form->PagesView, QKeySequence::SelectAll);
    QTest::keyClick(form->PagesView, Qt::Key_X);
    EXPECT_TRUE(form->PagesView->isHidden());
    QTest::keyClicks(form->Memo1, QStringLiteral(".ru"));
    EXPECT_EQ(form->listText(0), QStringLiteral("x.ru"));
    EXPECT_TRUE(waitFor([&] { return form->linkTable() == nullptr; }, "the table to be let go"));

    ASSERT_TRUE(open(csv));
    QItemSelectionModel* selection = form->AnchorsView->selectionModel();
    const QAbstractItemModel* lines = form->AnchorsView->model();
    selection->select(QItemSelection(lines->index(0, 0), lines->index(1, 0)),
                      QItemSelectionModel::ClearAndSelect);
    form->AnchorsView->setFocus();
    QTest::keyClick(form->AnchorsView, Qt::Key_Delete);
    EXPECT_EQ(form->listText(1), QStringLiteral("\nПродать слона"));
    EXPECT_EQ(form->listText(0), QStringLiteral("site-a.ru/p1\nsite-b.ru/p 2\nabsent.ru/p3"));
}
