// The monitor window "Мониторинг ссылок" over a real history file that the main window's runs
// wrote: its filters, sort, the dealt-with mark across runs and its remembered size, driven by
// objectName under a virtual display.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <memory>

#include "FilterHeader.h"
#include "GuiSupport.h"
#include "LosingSearch.h"
#include "OldHistory.h"
#include "LinkCharts.h"
#include "MonitorModel.h"
#include "MonitorWindow.h"
#include "Project1.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "WindowTest.h"
#include "html/Queries.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const QString kPages = QStringLiteral("a.ru\nlost1.ru\nb.ru\nlost2.ru");
const QString kAnchors = QStringLiteral("слон\nкит\nёж\nкот");

class MonitorGui : public WindowTest {
protected:
    void SetUp() override {
        isolateSettings();
        clearSettings();
        openWindow(loopbackWindow(server.hostPort(), history));
        ASSERT_TRUE(runToEnd(*form, kPages, kAnchors));
        gone = true;
        ASSERT_TRUE(runToEnd(*form, kPages, kAnchors));
    }
    void TearDown() override {
        monitor.reset();
        closeWindow();
    }

    // Opens the monitor over the history and waits for its first rows.
    void openMonitor() {
        monitor = std::make_unique<MonitorWindow>(QString::fromStdString(history));
        monitor->show();
        ASSERT_TRUE(waitFor([&] { return countText().startsWith(QStringLiteral("Показано")); },
                            "the monitor's first count"));
    }
    template <class W>
    W* child(const char* name) const {
        W* w = monitor->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QString countText() const { return child<QLabel>("CountLabel")->text(); }
    ::testing::AssertionResult shows(int rows, int total) const {
        const QString want = QStringLiteral("Показано %1 из %2").arg(rows).arg(total);
        return waitFor([&] { return countText() == want; }, want.toStdString());
    }
    // The donors of the rows shown, once every one has come.
    QStringList donors() const {
        MonitorModel* model = monitor->model();
        QStringList found;
        for (int row = 0; row < model->rowCount(); ++row) {
            model->index(row, 0).data();  // asks for the row's block
            EXPECT_TRUE(waitFor([&] { return model->linkAt(row) != nullptr; }, "a row's block"));
            found << model->index(row, 0).data().toString();
        }
        return found;
    }
    void selectDonor(const QString& donor) {
        auto* table = child<QTableView>("LinkTable");
        const QStringList all = donors();
        const int row = int(all.indexOf(donor));
        ASSERT_GE(row, 0) << donor.toStdString();
        table->setFocus();
        table->selectRow(row);
    }

    std::atomic<bool> gone{false};
    ScriptedServer server{losingSearch(gone)};
    std::string history = dir.file("history.sqlite3");
    std::unique_ptr<MonitorWindow> monitor;
};

}  // namespace

// The grid's menu and the button beside "Открыть таблицу ссылок..." open the monitor, which the
// main window's controls leave their places for.
TEST_F(MonitorGui, OpenedFromTheMainWindow) {
    form->setDialogs(app.get());
    ASSERT_TRUE(form->MonitorButton);
    EXPECT_FALSE(form->MonitorButton->geometry().intersects(form->TableButton->geometry()));
    EXPECT_FALSE(form->MonitorButton->geometry().intersects(form->ReportButton->geometry()));
    EXPECT_EQ(form->TableButton->geometry(), QRect(8, 283, 217, 20));
    EXPECT_TRUE(form->StringGrid2->actions().contains(form->MonitorOpen1));
    EXPECT_EQ(form->MonitorOpen1->text(), QStringLiteral("Мониторинг ссылок..."));
    form->MonitorButton->click();
    ASSERT_TRUE(app->monitor());
    EXPECT_TRUE(app->monitor()->isVisible());
    EXPECT_EQ(app->monitor()->windowTitle(), QStringLiteral("Мониторинг ссылок"));
    EXPECT_TRUE(waitFor([&] {
        const auto* count = app->monitor()->findChild<QLabel*>(QStringLiteral("CountLabel"));
        return count->text() == QStringLiteral("Показано 4 из 4");
    }, "the four links counted"));
    form->setDialogs(&dialogs);
}

// A column's filter, the quick filters and the acceptor pane narrow the rows and the count; a
// click on a column's title sorts by it, a second the other way.
TEST_F(MonitorGui, FiltersAndSort) {
    openMonitor();
    ASSERT_TRUE(shows(4, 4));
    QLineEdit* donorFilter = child<FilterHeader>("FilterHeader")->field(0);
    ASSERT_TRUE(donorFilter);
    EXPECT_EQ(donorFilter->objectName(), QStringLiteral("Filter0"));
    QTest::keyClicks(donorFilter, QStringLiteral("lost"));
    ASSERT_TRUE(shows(2, 4));
    EXPECT_EQ(donors(), (QStringList{QStringLiteral("lost1.ru"), QStringLiteral("lost2.ru")}));
    donorFilter->clear();
    emit child<FilterHeader>("FilterHeader")->filtersEdited();
    ASSERT_TRUE(shows(4, 4));

    auto* quick = child<QComboBox>("QuickFilterBox");
    const struct {
        QuickFilter filter;
        int rows;
    } quicks[] = {{QuickFilter::OpenLosses, 2}, {QuickFilter::Lost, 2}, {QuickFilter::Failing, 0},
                  {QuickFilter::Archived, 0}, {QuickFilter::All, 4}};
    for (const auto& q : quicks) {
        quick->setCurrentIndex(quick->findData(int(q.filter)));
        EXPECT_TRUE(shows(q.rows, 4)) << int(q.filter);
    }

    auto* header = child<QTableView>("LinkTable")->horizontalHeader();
    const QPoint donorTitle(header->sectionViewportPosition(0) + 10, 5);
    EXPECT_EQ(donors(), (QStringList{QStringLiteral("a.ru"), QStringLiteral("lost1.ru"),
                                     QStringLiteral("b.ru"), QStringLiteral("lost2.ru")}))
        << "unsorted, in the order the links were first checked";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, donorTitle);
    const QStringList sorted{QStringLiteral("a.ru"), QStringLiteral("b.ru"),
                             QStringLiteral("lost1.ru"), QStringLiteral("lost2.ru")};
    EXPECT_TRUE(waitFor([&] { return donors() == sorted; }, "the donors sorted"));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, donorTitle);
    const QStringList reversed{sorted.rbegin(), sorted.rend()};
    EXPECT_TRUE(waitFor([&] { return donors() == reversed; }, "the donors sorted backwards"));

    // The acceptor pane: the lists' lines have none, and count two fine, two lost.
    auto* acceptors = child<QTreeWidget>("AcceptorList");
    ASSERT_TRUE(waitFor([&] { return acceptors->topLevelItemCount() == 2; }, "the acceptor rows"));
    EXPECT_EQ(acceptors->topLevelItem(1)->text(1), QStringLiteral("2"));
    EXPECT_EQ(acceptors->topLevelItem(1)->text(2), QStringLiteral("2"));

    // A row picked shows its checks on the timeline: fine, then lost.
    selectDonor(QStringLiteral("lost2.ru"));
    auto* timeline = child<LinkTimeline>("Timeline");
    ASSERT_TRUE(waitFor([&] { return timeline->checks().size() == 2; }, "the timeline's checks"));
    EXPECT_EQ(timeline->checks()[1].kind, LinkKind::Lost);
}

// "Разобрано" with a note takes a loss out of the open losses; the next run of the main window
// (the link still lost) keeps it dealt with, and the monitor shows the run's checks.
TEST_F(MonitorGui, TheDealtWithMarkSurvivesARun) {
    openMonitor();
    auto* quick = child<QComboBox>("QuickFilterBox");
    quick->setCurrentIndex(quick->findData(int(QuickFilter::OpenLosses)));
    ASSERT_TRUE(shows(2, 4));
    selectDonor(QStringLiteral("lost1.ru"));
    MonitorWindow::setNextNote(QStringLiteral("написал владельцу"));
    monitor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(monitor.get()));
    QTest::keyClick(child<QTableView>("LinkTable"), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(shows(1, 4));
    EXPECT_EQ(donors(), QStringList{QStringLiteral("lost2.ru")});

    const std::int64_t before = monitor->model()->linkAt(0)->lastCheck;
    ASSERT_TRUE(runToEnd(*form, kPages, kAnchors));
    // The watch on the history file shows the run's checks without a word from the user.
    EXPECT_TRUE(waitFor([&] {
        const TrackedLink* link = monitor->model()->linkAt(0);
        return link && link->lastCheck != before && countText() == QStringLiteral("Показано 1 из 4");
    }, "the new run's check, lost1.ru still dealt with"));
    child<QPushButton>("RefreshButton")->click();
    quick->setCurrentIndex(quick->findData(int(QuickFilter::Lost)));
    ASSERT_TRUE(shows(2, 4));
    EXPECT_EQ(monitor->model()->index(0, int(LinkColumn::Note)).data().toString(),
              QStringLiteral("разобрано: написал владельцу"));
}

// The window's size, its filters and its quick filter come back when it opens again.
TEST_F(MonitorGui, SizeAndFiltersAreRestored) {
    openMonitor();
    monitor->resize(900, 520);
    QTest::keyClicks(child<FilterHeader>("FilterHeader")->field(0), QStringLiteral("lost"));
    ASSERT_TRUE(shows(2, 4));
    auto* quick = child<QComboBox>("QuickFilterBox");
    quick->setCurrentIndex(quick->findData(int(QuickFilter::Lost)));
    ASSERT_TRUE(shows(2, 4));
    monitor->close();
    monitor.reset();

    openMonitor();
    EXPECT_EQ(monitor->size(), QSize(900, 520));
    EXPECT_EQ(child<FilterHeader>("FilterHeader")->field(0)->text(), QStringLiteral("lost"));
    EXPECT_EQ(child<QComboBox>("QuickFilterBox")->currentData().toInt(), int(QuickFilter::Lost));
    EXPECT_TRUE(shows(2, 4));
}

// "Проверить снова" checks the selected links through the main window's settings: the rows are
// kept in the history and updated in place in the monitor, while the main window's lists and
// grid stay as they were.
TEST_F(MonitorGui, TheSelectionIsCheckedAgain) {
    form->setDialogs(app.get());
    form->MonitorOpen1->trigger();
    MonitorWindow* window = app->monitor();
    ASSERT_TRUE(window);
    const auto count = [&] { return window->findChild<QLabel*>(QStringLiteral("CountLabel"))->text(); };
    auto* quick = window->findChild<QComboBox*>(QStringLiteral("QuickFilterBox"));
    quick->setCurrentIndex(quick->findData(int(QuickFilter::OpenLosses)));
    ASSERT_TRUE(waitFor([&] { return count() == QStringLiteral("Показано 2 из 4"); }, "two open losses"));
    const QString gridBefore = form->StringGrid2->model()->index(1, 2).data().toString();
    const QString listsBefore = form->Memo1->toPlainText();

    auto* table = window->findChild<QTableView*>(QStringLiteral("LinkTable"));
    ASSERT_TRUE(waitFor([&] { return window->model()->linkAt(1) != nullptr; }, "the rows"));
    table->selectRow(0);
    gone = false;
    auto* recheck = window->findChild<QAction*>(QStringLiteral("RecheckAction"));
    ASSERT_TRUE(recheck && recheck->isEnabled());
    recheck->trigger();
    auto* status = window->findChild<QLabel*>(QStringLiteral("MonitorStatus"));
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("Проверка окончена"); },
                        "the check of the selection to end"));
    EXPECT_TRUE(waitFor([&] { return count() == QStringLiteral("Показано 1 из 4"); },
                        "the link found again to leave the open losses"));
    EXPECT_EQ(form->StringGrid2->model()->index(1, 2).data().toString(), gridBefore);
    EXPECT_EQ(form->Memo1->toPlainText(), listsBefore);
    form->setDialogs(&dialogs);
}

// The monitor opened over a history of the version before brings it up to date and shows its
// links; over a history not made yet (its folder neither) it makes it and shows none.
TEST(MonitorOpening, AnOlderOrMissingHistory) {
    isolateSettings();
    clearSettings();
    TempDir dir;
    const std::string older = dir.file("older.sqlite3");
    writeSchemaOf(older, 8, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'html', 1, NULL, 1);
INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, live_state, live_verdict)
    VALUES (1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a.ru', 1, 'есть в индексе', 1,
    'нет в индексе', '', 0, '');
)sql");
    const struct {
        std::string path;
        const char* count;
    } cases[] = {{older, "Показано 1 из 1"}, {dir.file("new/Veldorik/history.sqlite3"), "Показано 0 из 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MonitorWindow window(QString::fromStdString(c.path));
        window.show();
        auto* count = window.findChild<QLabel*>(QStringLiteral("CountLabel"));
        EXPECT_TRUE(waitFor([&] { return count->text() == QString::fromUtf8(c.count); }, c.count));
        EXPECT_EQ(schemaVersion(c.path), HistoryStore::kSchemaVersion);
    }
}
