// A table with placement dates run from the window against a loopback Search API whose answers
// date their saved copies (2025-12-08): the grid's verdicts are the checker's for the same table,
// a link placed after the copy reads "ещё не переиндексирована" with the copy's date in its tip
// and is never coloured or marked as a loss, while one placed before the copy is lost.
#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "CliProcess.h"
#include "GuiSupport.h"
#include "JsonLines.h"
#include "ResultsTable.h"
#include "ScriptedServer.h"
#include "SearchApiServer.h"
#include "SearchStore.h"
#include "TestSupport.h"
#include "WindowTest.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

class CopyGui : public WindowTest {
protected:
    void SetUp() override {
        clearSettings();
        TForm1::Settings s = loopbackWindow(results.hostPort(), dir.file("history.sqlite3"));
        s.cloudEndpoint = api.url("/v2/web/search");
        openWindow(s);
    }
    void TearDown() override {
        closeWindow();
        clearSettings();
    }
    void useCloud() {
        form->EngineBox->setCurrentIndex(form->EngineBox->findData(int(Engine::Cloud)));
        dialogs.settingsDialog = [](EditedSettings& edited, bool, const SettingsChecker&) {
            edited.search.folderId = "b1g";
            edited.search.apiKey = "AQVN-copy-test-key";
            return true;
        };
        form->SettingsButtonClick();
    }
    std::string errors() const { return dialogs.errors.join(QLatin1Char(',')).toStdString(); }

    // The results page of the search page back end: every page and link found.
    ScriptedServer results{answerAlways(httpResponse("<html>results</html>"))};
    SearchApiServer api;
};

}  // namespace

// Both links were in the index at the previous check (the search page's back end). Now the
// copy of their page, of 2025-12-08, has neither: the one placed on 20.12.2025 is not yet
// recrawled (no loss: no red, no ▼; its tip tells the copy's date), the one placed on 01.12.2025
// is lost. The checker reads the same table into the same verdicts and copy date.
TEST_F(CopyGui, ALinkPlacedAfterTheCopyIsNotYetRecrawledAsTheCheckerSays) {
    const std::string csv = dir.file("links.csv");
    writeFile(csv,
              "Донор;Анкор;Дата размещения;Гарантия до\r\n"
              "https://copied.ru/p;absent окна;20.12.2025;31.12.2099\r\n"
              "https://copied.ru/p;absent двери;01.12.2025;31.12.2099\r\n");
    ASSERT_TRUE(open(csv));
    ASSERT_NE(form->linkTable(), nullptr);
    ASSERT_TRUE(run());
    ASSERT_TRUE(dialogs.errors.isEmpty()) << errors();
    ASSERT_EQ(ResultsTable(form->StringGrid2).cell(2, 1), "есть в индексе");

    useCloud();
    ASSERT_TRUE(run());
    ASSERT_TRUE(dialogs.errors.isEmpty()) << errors();
    const ResultsTable grid(form->StringGrid2);
    EXPECT_EQ(grid.cell(1, 1), "есть в индексе");
    // A grid cell is (column, row); data() is (row, column).
    EXPECT_EQ(grid.cell(2, 1), "ещё не переиндексирована");
    EXPECT_EQ(grid.cell(2, 2), "нет в индексе");
    const QColor lost(0xF4, 0xC7, 0xC3);
    EXPECT_NE(data(1, 2, ResultsModel::kChangeRole).toInt(), int(ResultsModel::Change::Lost));
    EXPECT_NE(data(1, 2, Qt::BackgroundRole).value<QColor>(), lost);
    EXPECT_EQ(data(2, 2, ResultsModel::kChangeRole).toInt(), int(ResultsModel::Change::Lost));
    EXPECT_EQ(data(2, 2, Qt::BackgroundRole).value<QColor>(), lost);
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        const QString tip = data(row, 2, Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.contains(QStringLiteral("копия Яндекса от 08.12.2025")))
            << tip.toStdString();
        // Only the loss is one within its warranty.
        EXPECT_EQ(tip.contains(QStringLiteral(
                      "ссылка потеряна в гарантийный срок (гарантия до 31.12.2099)")),
                  row == 2)
            << tip.toStdString();
    }

    ASSERT_EQ(runCli(dir,
                     {"--engine", "cloud", "--api-url", api.url("/v2/web/search"), "--folder-id",
                      "b1g", "--max-in-flight", "1", "--links", csv, "--history",
                      dir.file("checker.sqlite3"), "--format", "jsonl", "-o", dir.file("out")},
                     {}, {"VELDORIK_API_KEY=AQVN-copy-test-key"}),
              0)
        << readFile(dir.file("stderr"));
    const std::vector<nlohmann::json> rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]["page_verdict"], grid.cell(1, int(i) + 1));
        EXPECT_EQ(rows[i]["link_verdict"], grid.cell(2, int(i) + 1));
        EXPECT_EQ(rows[i]["copy_date"], "2025-12-08T10:00:00Z");
    }
    EXPECT_FALSE(rows[0].contains("lost_in_warranty"));
    EXPECT_EQ(rows[1]["lost_in_warranty"], true);
}

// The link's cell tells whether the row's loss came within its warranty, and until when it
// held; a row with no loss under a warranty says nothing of it, and the page's cell never does.
TEST(CopyTip, TheLinksCellTellsALossAgainstItsWarranty) {
    using namespace std::chrono;
    const struct Case {
        std::optional<bool> lostInWarranty;
        std::optional<year_month_day> until;
        const char* tip;
    } cases[] = {
        {true, 2099y / 12 / 31, "ссылка потеряна в гарантийный срок (гарантия до 31.12.2099)"},
        {false, 2026y / 1 / 1, "ссылка потеряна после гарантийного срока (гарантия до 01.01.2026)"},
        {true, std::nullopt, "ссылка потеряна в гарантийный срок"},
        {std::nullopt, 2099y / 12 / 31, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        ResultsModel model;
        model.setGridRowCount(2);
        auto report = std::make_unique<RowReport>();
        report->line = 1;
        report->pageVerdict = "есть в индексе";
        report->linkVerdict = "нет в индексе";
        report->lostInWarranty = c.lostInWarranty;
        if (c.until) {
            report->link = LineLink{};
            report->link->terms.warrantyUntil = c.until;
        }
        model.setRowReport(1, std::move(report));
        EXPECT_EQ(model.data(model.index(0, 2), Qt::ToolTipRole).toString(),
                  QString::fromUtf8(c.tip));
        EXPECT_FALSE(model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
    }
}
