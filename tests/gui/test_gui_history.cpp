// The window and the history of checks: a real history file, the real grid, the window's menu,
// the history dialog and the confirmation, under a virtual display.

#include <gtest/gtest.h>

#include <QColor>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <atomic>

#include "CliProcess.h"
#include "GuiSupport.h"
#include "HistoryDialog.h"
#include "LosingSearch.h"
#include "WindowTest.h"
#include "Project1.h"
#include "ResultsTable.h"
#include "ScriptedServer.h"
#include "SearchStore.h"
#include "TestSupport.h"
#include "html/Queries.h"
#include "output/HistoryOutput.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

class HistoryGui : public WindowTest {
protected:
    void SetUp() override {
        openWindow(loopbackWindow(server.hostPort(), history));
    }
    void TearDown() override {
        EXPECT_TRUE(dialogs.answers.empty()) << "answers left for dialogs never shown";
        closeWindow();
    }
    void start(const QString& pages, const QString& anchors = {}) {
        ASSERT_TRUE(runToEnd(*form, pages, anchors));
    }
    std::vector<HistoryCheck> kept() {
        HistoryStore store(history);
        return store.latest({});
    }

    // Pages named "lost..." drop out of the index once `gone` is set.
    std::atomic<bool> gone{false};
    ScriptedServer server{losingSearch(gone)};
    std::string history = dir.file("history.sqlite3");
};

const QString kIn = QStringLiteral("есть в индексе");

}  // namespace

// A verdict that changed since the row's previous check is coloured and marked, its tip says
// what it was and when, the status line counts the changes, and the checker sees the window's
// rows in the same history.
TEST_F(HistoryGui, ChangedCellsAreColouredMarkedAndTold) {
    start(QStringLiteral("lost.ru\nstays.ru"), QStringLiteral("слон\nкит"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(kept().size(), 2u) << "each finished row is kept";
    EXPECT_EQ(data(1, 1, ResultsModel::kChangeRole).toInt(), int(ResultsModel::Change::None));
    EXPECT_EQ(form->StatusLine->text(), QString()) << "nothing changed, nothing said";

    gone = true;
    start(QStringLiteral("lost.ru\nstays.ru"), QStringLiteral("слон\nкит"));
    const QString today = QString::fromStdString(shortDate(kept()[0].checkedAt));
    for (const int column : {1, 2}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(data(1, column, ResultsModel::kChangeRole).toInt(),
                  int(ResultsModel::Change::Lost));
        EXPECT_EQ(data(1, column, Qt::BackgroundRole).value<QColor>(), QColor(0xF4, 0xC7, 0xC3));
        EXPECT_EQ(data(1, column, Qt::ToolTipRole).toString(),
                  QStringLiteral("раньше: есть в индексе, ") + today);
        EXPECT_EQ(data(2, column, ResultsModel::kChangeRole).toInt(),
                  int(ResultsModel::Change::None));
        EXPECT_FALSE(data(2, column, Qt::BackgroundRole).isValid());
    }
    // The mark tells lost from gained without the colour; the cell's own text stays as it is.
    EXPECT_EQ(ResultsModel::changeMark(ResultsModel::Change::Lost), QStringLiteral("▼ "));
    EXPECT_EQ(ResultsModel::changeMark(ResultsModel::Change::Gained), QStringLiteral("▲ "));
    EXPECT_EQ(data(1, 1, Qt::DisplayRole).toString(), QStringLiteral("нет в индексе"));
    EXPECT_EQ(form->StatusLine->text(),
              QStringLiteral("С прошлой проверки изменилось строк: 1; потеряно страниц: 1, "
                             "ссылок: 1."));

    TempDir cli;
    ASSERT_EQ(runCli(cli, {"history", "--history", history, "--changed"}), 0)
        << readFile(cli.file("stderr"));
    EXPECT_TRUE(readFile(cli.file("stdout")).starts_with(
        "▼ lost.ru/слон: страница - нет в индексе, ссылка - нет в индексе (раньше: страница - "
        "есть в индексе, ссылка - есть в индексе, "))
        << readFile(cli.file("stdout"));

    // Back in the index: gained, with a mark of its own.
    gone = false;
    start(QStringLiteral("lost.ru"), QStringLiteral("слон"));
    EXPECT_EQ(data(1, 1, ResultsModel::kChangeRole).toInt(), int(ResultsModel::Change::Gained));
    EXPECT_EQ(data(1, 1, Qt::ToolTipRole).toString(),
              QStringLiteral("раньше: нет в индексе, ") + today);
}

// The menu shows only the changed rows, opens a row's checks newest first, and empties the
// history once the user confirms.
TEST_F(HistoryGui, TheGridsMenuShowsFiltersAndEmptiesTheHistory) {
    const QString pages = QStringLiteral("lost.ru\nstays.ru");
    start(pages);
    gone = true;
    start(pages);
    QTableView* grid = form->StringGrid2;
    EXPECT_TRUE(grid->actions().contains(form->HistoryShow1));
    EXPECT_EQ(form->HistoryShow1->text(), QStringLiteral("История проверок..."));
    EXPECT_EQ(form->HistoryClear1->text(), QStringLiteral("Очистить историю..."));

    form->HistoryChangedOnly1->trigger();
    EXPECT_FALSE(grid->isRowHidden(0));
    EXPECT_TRUE(grid->isRowHidden(1));
    EXPECT_TRUE(grid->isRowHidden(5)) << "an empty row has nothing that changed";
    form->HistoryChangedOnly1->trigger();
    EXPECT_FALSE(grid->isRowHidden(1));

    grid->setCurrentIndex(model->index(0, 1));
    form->HistoryShow1->trigger();
    ASSERT_EQ(dialogs.histories.size(), 1u);
    EXPECT_EQ(dialogs.histories[0].title, QStringLiteral("lost.ru"));
    const std::vector<HistoryCheck>& checks = dialogs.histories[0].checks;
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].cells[1], "нет в индексе") << "newest first";
    EXPECT_EQ(checks[1].cells[1], "есть в индексе");

    // The dialog itself: the checks newest first, and the strip oldest first.
    HistoryDialog shown(dialogs.histories[0].title, checks);
    ASSERT_EQ(shown.ChecksTable->rowCount(), 2);
    EXPECT_EQ(shown.ChecksTable->item(0, 1)->text(), QStringLiteral("нет в индексе"));
    EXPECT_EQ(shown.ChecksTable->item(1, 1)->text(), kIn);
    using Mark = HistoryStrip::Mark;
    EXPECT_EQ(shown.Strip->lane(0), (std::vector<Mark>{Mark::In, Mark::Out}));
    EXPECT_EQ(shown.Strip->lane(1), (std::vector<Mark>{Mark::None, Mark::None}))
        << "no anchor: the link was never asked";

    dialogs.answers = {ShellDialogs::kResultNo};
    form->HistoryClear1->trigger();
    EXPECT_EQ(kept().size(), 2u) << "not confirmed, nothing goes";
    dialogs.answers = {ShellDialogs::kResultYes};
    form->HistoryClear1->trigger();
    EXPECT_EQ(dialogs.shown.back(), ShellDialogs::Dialog::ConfirmClearHistory);
    EXPECT_TRUE(kept().empty());
    EXPECT_EQ(form->StatusLine->text(), QStringLiteral("История проверок очищена."));
}

// The real confirmation and the real dialog, as the user meets them.
TEST_F(HistoryGui, TheRealConfirmationAndDialog) {
    start(QStringLiteral("stays.ru"), QStringLiteral("кит"));
    form->setDialogs(app.get());
    form->StringGrid2->setCurrentIndex(model->index(0, 0));
    QString table;
    onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<HistoryDialog*>(w);
        ASSERT_NE(dialog, nullptr) << w->objectName().toStdString();
        table = dialog->TitleLabel->text() + QLatin1Char('|') +
                dialog->ChecksTable->item(0, 2)->text();
        dialog->CloseButton->click();
    });
    form->HistoryShow1->trigger();
    EXPECT_EQ(table, QStringLiteral("stays.ru — кит|") + kIn);

    // Enter alone keeps the history: "Нет" is the box's default.
    onNextModal([](QWidget* w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); });
    form->HistoryClear1->trigger();
    EXPECT_EQ(kept().size(), 1u);
    onNextModal([](QWidget* w) {
        auto* yes = w->findChild<QPushButton*>(QStringLiteral("YesButton"));
        ASSERT_NE(yes, nullptr);
        yes->click();
    });
    form->HistoryClear1->trigger();
    EXPECT_TRUE(kept().empty());
    form->setDialogs(&dialogs);
}

// With the history off nothing is kept, and the choice is remembered.
TEST_F(HistoryGui, HistoryCanBeTurnedOff) {
    EXPECT_TRUE(form->HistoryKeep1->isChecked()) << "on by default";
    form->HistoryKeep1->trigger();
    start(QStringLiteral("stays.ru"));
    struct stat st {};
    EXPECT_NE(::stat(history.c_str(), &st), 0) << "no history made";
    EXPECT_FALSE(loadSavedSearch().keepHistory);
    form->HistoryKeep1->trigger();
    EXPECT_TRUE(loadSavedSearch().keepHistory);
    start(QStringLiteral("stays.ru"));
    EXPECT_EQ(kept().size(), 1u);
}

// A history file that is not ours stops the start with a message naming it, and is left as it
// was; nothing is asked.
TEST_F(HistoryGui, AForeignHistoryFileStopsTheStart) {
    writeFile(history, "notes, not a history\n");
    form->Memo1->setPlainText(QStringLiteral("stays.ru"));
    form->Button2->click();
    EXPECT_FALSE(form->busy());
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QString::fromStdString(history) +
                                           QStringLiteral(" - не история проверок Велдорика")))
        << dialogs.errors[0].toStdString();
    EXPECT_EQ(readFile(history), "notes, not a history\n");
    EXPECT_TRUE(server.requests().empty());
}

// The index cells' tip tells the date of Yandex's copy the row's answers gave (a local date), and
// the link's the copy's disagreement with the live page; a row without either has no tip.
TEST(CopyTip, IndexCellsTellTheCopysDateAndTheLinksCellItsMark) {
    ResultsModel model;
    model.setGridRowCount(3);
    auto report = std::make_unique<RowReport>();
    report->line = 1;
    report->pageVerdict = "есть в индексе";
    report->linkVerdict = "нет в индексе";
    report->copy.copyDate = 1765188000;  // 2025-12-08T10:00:00Z
    report->copy.modTime = 1441708200;   // 2015: no copy date, never shown as one
    report->mismatch = CopyMismatch::NotInCopy;
    model.setRowReport(1, std::move(report));
    model.setRowReport(2, std::make_unique<RowReport>());
    const auto tip = [&](int row, int column) {
        return model.data(model.index(row - 1, column), Qt::ToolTipRole);
    };
    EXPECT_EQ(tip(1, 1).toString(), QStringLiteral("копия Яндекса от 08.12.2025"));
    EXPECT_EQ(tip(1, 2).toString(),
              QStringLiteral("копия Яндекса от 08.12.2025\nв копии Яндекса ссылки нет"));
    EXPECT_FALSE(tip(1, 0).isValid());
    EXPECT_FALSE(tip(2, 1).isValid());
    EXPECT_FALSE(tip(2, 2).isValid());
}

// A check whose rendered page left a picture has "Снимок страницы", which opens that file; a
// check without one, or whose picture is gone from the folder, has none, and a row none of
// whose checks kept a picture has no such column.
TEST(HistoryPictures, OpenedFromTheCheckThatKeptOne) {
    TempDir shots;
    writeFile(shots.file("row-1-20270103T101500Z.png"), "\x89PNG\r\n");
    const auto check = [](const std::string& render) {
        HistoryCheck c;
        c.checkedAt = "2027-01-03T10:15:00Z";
        c.liveCell = "есть";
        c.render = render;
        return c;
    };
    const std::vector<HistoryCheck> checks = {
        check(R"({"verdict":"есть","screenshot":"row-1-20270103T101500Z.png"})"),
        check(R"({"verdict":"есть","screenshot":"row-1-20270102T101500Z.png"})"),  // gone
        check(R"({"verdict":"есть","screenshot":null})"),
        check(""),
    };
    HistoryDialog dialog(QStringLiteral("a — b"), checks, nullptr, shots.path().string());
    const int column = dialog.ChecksTable->columnCount() - 1;
    EXPECT_EQ(dialog.ChecksTable->horizontalHeaderItem(column)->text(), QStringLiteral("Снимок"));
    QList<QUrl> opened;
    dialog.openPicture = [&](const QUrl& url) { opened << url; };
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("PictureButton0"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Снимок страницы"));
    EXPECT_EQ(dialog.ChecksTable->cellWidget(0, column), button);
    for (int row = 1; row < 4; ++row)
        EXPECT_EQ(dialog.ChecksTable->cellWidget(row, column), nullptr) << row;
    button->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(
                             QString::fromStdString(shots.file("row-1-20270103T101500Z.png"))));

    // Without the folder, or with no picture at all: no column for them.
    for (const std::string& folder : {std::string(), shots.path().string()}) {
        const std::vector<HistoryCheck> none(checks.begin() + (folder.empty() ? 0 : 1), checks.end());
        HistoryDialog plain(QStringLiteral("a — b"), none, nullptr, folder);
        const int last = plain.ChecksTable->columnCount() - 1;
        EXPECT_EQ(plain.ChecksTable->horizontalHeaderItem(last)->text(), QStringLiteral("Ошибка"));
        EXPECT_EQ(plain.findChild<QPushButton*>(QStringLiteral("PictureButton0")), nullptr);
    }
}
