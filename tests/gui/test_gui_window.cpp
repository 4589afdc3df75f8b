// The window telling the truth about its runs: rows an earlier run left in the grid, the bar's
// rows and time left, local times in the history dialog and its live lane, the settings dialog
// after a missing key, the test CA of SSL_CERT_FILE, and what works when the result pages stop.

#include <gtest/gtest.h>

#include <QColor>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "GuiSupport.h"
#include "WindowTest.h"
#include "HistoryDialog.h"
#include "LocalTimes.h"
#include "Project1.h"
#include "QueuedGrid.h"
#include "ResultsTable.h"
#include "RunAdapters.h"
#include "ScriptedServer.h"
#include "SearchStore.h"
#include "SettingsDialog.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"

using namespace veldorik;
using namespace veldorik::test;
using namespace std::chrono_literals;

namespace {

// The settings in a folder of these tests' own, the keys in memory (no session bus).
const bool kIsolated = isolateSettings();

class WindowGui : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(kIsolated);
        clearSettings();
        openWindow(loopbackWindow(search.hostPort(), dir.file("history.sqlite3")));
        form->CheckBox2->setChecked(false);
    }
    void TearDown() override {
        closeWindow();
        clearSettings();  // the other window tests start from the program's defaults
        if (released) *released = true;
    }
    std::string cell(int column, int row) const {
        return ResultsTable(form->StringGrid2).cell(column, row);
    }
    std::string status() const { return form->StatusLine->text().toStdString(); }
    void choose(Engine engine) {
        form->EngineBox->setCurrentIndex(form->EngineBox->findData(int(engine)));
    }
    // The settings dialog answered by `edit`, once (an API back end's waits for the keys).
    ::testing::AssertionResult setSettings(std::function<void(EditedSettings&)> edit) {
        bool edited = false;
        dialogs.settingsDialog = [&](EditedSettings& s, bool, const SettingsChecker&) {
            edit(s);
            edited = true;
            return true;
        };
        form->SettingsButtonClick();
        const ::testing::AssertionResult shown = waitFor([&] { return edited; }, "the settings");
        dialogs.settingsDialog = nullptr;
        return shown;
    }

    // Requests naming "stall" wait until `released` (or the test's end).
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    ScriptedServer search{[released = released](Connection& c) {
        while (auto head = c.readRequest()) {
            if (head->find("stall") != std::string::npos) {
                const auto deadline = std::chrono::steady_clock::now() + 60s;
                while (!*released && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(5ms);
            }
            c.send(httpResponse("<html>results</html>"));
        }
    }};
};

}  // namespace

// A run over fewer rows than the grid holds: the rows below keep their texts but are shaded,
// say in their tip that they are an earlier check's, are counted apart on the status line, and
// are left out of the report; a run that reaches every row again leaves none of it.
TEST_F(WindowGui, RowsAnEarlierRunLeftAreMarkedAndLeftOutOfTheReport) {
    ASSERT_TRUE(runToEnd(*form, QStringLiteral("a.ru\nb.ru\nc.ru"), {}));
    EXPECT_FALSE(data(2, 1, Qt::BackgroundRole).isValid());
    EXPECT_EQ(status().find("Строк этой проверки"), std::string::npos) << status();

    ASSERT_TRUE(runToEnd(*form, QStringLiteral("d.ru"), {}));
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(cell(0, 1), "d.ru/");
    EXPECT_EQ(cell(0, 2), "b.ru/") << "an earlier row keeps its texts";
    EXPECT_EQ(cell(1, 3), "есть в индексе");
    EXPECT_FALSE(data(1, 0, Qt::BackgroundRole).isValid());
    EXPECT_FALSE(data(1, 1, Qt::ToolTipRole).isValid());
    for (int row : {2, 3})
        for (int column : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
            EXPECT_TRUE(data(row, column, Qt::BackgroundRole).value<QColor>().isValid());
            EXPECT_TRUE(data(row, column, Qt::ToolTipRole)
                            .toString()
                            .contains(QStringLiteral("Строка прежней проверки")));
        }
    EXPECT_FALSE(data(4, 0, Qt::BackgroundRole).isValid()) << "an empty row is nobody's";
    EXPECT_NE(status().find("Строк этой проверки: 1; строк прежней проверки, до которых она не "
                            "дошла: 2"),
              std::string::npos)
        << status();

    const std::string xlsx = dir.file("report.xlsx");
    dialogs.reports.push_back(QString::fromStdString(xlsx));
    QSignalSpy written(form, &TForm1::reportWriteFinished);
    form->ReportSave1->trigger();
    ASSERT_TRUE(written.count() == 1 || written.wait(60000)) << "waited for the report";
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_NE(status().find("Отчёт записан, строк: 1,"), std::string::npos) << status();
    const nlohmann::json book = readBack(xlsx);
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    const nlohmann::json& links = book["sheets"]["Ссылки"]["cells"];
    ASSERT_EQ(links.size(), 2u) << links.dump();
    EXPECT_EQ(links[1][5][1], "d.ru");

    ASSERT_TRUE(runToEnd(*form, QStringLiteral("e.ru\nf.ru\ng.ru"), {}));
    EXPECT_FALSE(data(2, 1, Qt::BackgroundRole).isValid());
    EXPECT_FALSE(data(3, 1, Qt::ToolTipRole).isValid());
    EXPECT_EQ(status().find("Строк этой проверки"), std::string::npos) << status();
}

// Stopped: the row cut short is this run's (though no finished result), those never reached
// are the earlier run's.
TEST_F(WindowGui, AfterStopTheRowsNotReachedAreTheEarlierRunsRows) {
    ASSERT_TRUE(runToEnd(*form, QStringLiteral("a.ru\nb.ru\nc.ru"), {}));
    form->Memo1->setPlainText(QStringLiteral("x.ru\nstall.ru\nz.ru"));
    QSignalSpy finished(form, &TForm1::runFinished);
    form->Button2->click();
    ASSERT_TRUE(waitFor([&] { return cell(0, 2) == "stall.ru"; }, "the request never answered"));
    form->Button2->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "waited for the run to stop";
    EXPECT_EQ(cell(1, 2), "остановлено");
    EXPECT_EQ(cell(0, 3), "c.ru/");
    EXPECT_FALSE(data(1, 1, Qt::BackgroundRole).isValid());
    EXPECT_FALSE(data(2, 1, Qt::BackgroundRole).isValid());
    EXPECT_TRUE(data(3, 1, Qt::BackgroundRole).value<QColor>().isValid());
    EXPECT_NE(status().find("Строк этой проверки: 2; строк прежней проверки, до которых она не "
                            "дошла: 1"),
              std::string::npos)
        << status();
    const auto rows = ResultsTable(form->StringGrid2).finishedReportRows();
    EXPECT_EQ(rows.size(), 1u) << "the finished row alone: x.ru";
}

// The bar's text: the rows done of all, and once one is done the time left at the pace so far.
TEST(RunProgressText, RowsDoneOfAllAndTheTimeLeft) {
    const struct {
        int done, rows;
        std::chrono::seconds elapsed;
        const char* text;
    } cases[] = {
        {0, 10, 0s, "0 из 10"},  // no pace yet
        {3, 10, 30s, "3 из 10, осталось ≈ 1:10"},
        {1, 2, 5s, "1 из 2, осталось ≈ 0:05"},
        {1, 1000, 10s, "1 из 1000, осталось ≈ 2:46:30"},
        {10, 10, 60s, "10 из 10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runProgressText(c.done, c.rows, c.elapsed).toStdString(), c.text)
            << c.done << " of " << c.rows;
}

// While a run goes, the bar says how far it is, the bar's own values as they were; the text
// goes with the run.
TEST_F(WindowGui, TheBarSaysTheRowsDoneOfAll) {
    EXPECT_FALSE(form->ProgressBar1->isTextVisible());
    form->Memo1->setPlainText(QStringLiteral("a.ru\nb.ru\nstall.ru\nd.ru"));
    QSignalSpy finished(form, &TForm1::runFinished);
    form->Button2->click();
    ASSERT_TRUE(waitFor([&] { return form->ProgressBar1->value() == 2; }, "the third row"));
    EXPECT_EQ(form->ProgressBar1->maximum(), 3);
    EXPECT_TRUE(form->ProgressBar1->isTextVisible());
    EXPECT_TRUE(form->ProgressBar1->text().startsWith(QStringLiteral("2 из 4, осталось ≈ ")))
        << form->ProgressBar1->text().toStdString();
    *released = true;
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "waited for the run to end";
    EXPECT_FALSE(form->ProgressBar1->isTextVisible());
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

// The history keeps UTC; the dialog shows local times, and a third lane for the live check.
TEST(HistoryDialogTimes, LocalTimesAndTheLiveLane) {
    const char* before = std::getenv("TZ");
    const std::string kept = before ? before : "";
    ::setenv("TZ", "MSK-3", 1);  // Moscow's offset, with no time zone files needed
    ::tzset();
    const auto check = [](const char* at, const char* page, const char* live) {
        HistoryCheck c;
        c.checkedAt = at;
        c.cells = {"a.ru/кит", page, "не проверялась"};
        c.liveCell = live;
        return c;
    };
    {
        const std::vector<HistoryCheck> checks = {
            check("2026-12-01T21:30:00Z", "нет в индексе", "нет ссылки"),
            check("2026-11-30T09:05:07Z", "есть в индексе", "есть, но rel=\"nofollow\""),
            check("2026-11-29T09:05:07Z", "есть в индексе", "есть"),
            check("2026-11-28T09:05:07Z", "есть в индексе", ""),
        };
        HistoryDialog dialog(QStringLiteral("a.ru — кит"), checks);
        EXPECT_EQ(dialog.ChecksTable->horizontalHeaderItem(0)->text(), QStringLiteral("Проверено"));
        EXPECT_EQ(dialog.ChecksTable->item(0, 0)->text(), QStringLiteral("02.12.2026 00:30:00"));
        EXPECT_EQ(dialog.ChecksTable->item(1, 0)->text(), QStringLiteral("30.11.2026 12:05:07"));
        using Mark = HistoryStrip::Mark;
        ASSERT_EQ(dialog.Strip->laneCount(), 3);
        EXPECT_EQ(dialog.Strip->lane(2),
                  (std::vector<Mark>{Mark::None, Mark::In, Mark::LinksOnly, Mark::Out}));
        EXPECT_EQ(dialog.Strip->lane(0),
                  (std::vector<Mark>{Mark::In, Mark::In, Mark::In, Mark::Out}));
        EXPECT_GT(dialog.Strip->sizeHint().height(),
                  HistoryStrip(std::vector<HistoryCheck>{}).sizeHint().height());
    }
    EXPECT_EQ(HistoryStrip({check("2026-12-01T21:30:00Z", "есть в индексе", "")}).laneCount(), 2);
    EXPECT_EQ(localCheckDate("2026-12-01T21:30:00Z"), QStringLiteral("02.12.2026"));
    EXPECT_EQ(localCheckTime("not a time"), QStringLiteral("not a time"));
    if (before)
        ::setenv("TZ", kept.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A paid back end without its key (none is kept where the desktop has no keyring): the error
// box as before, then the settings dialog, where the key goes; nothing is sent.
TEST_F(WindowGui, AMissingKeyOpensTheSettingsAfterTheErrorBox) {
    const struct {
        Engine engine;
        const char* error;
    } cases[] = {
        {Engine::Cloud, "Не указан API-ключ"},
        {Engine::Xml, "В шаблоне адреса есть {key}, но API-ключ не указан."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.engine));
        choose(c.engine);
        const std::string url = "http://" + search.hostPort() +
                                (c.engine == Engine::Xml ? "/xml?key={key}&query={query}" : "/v2");
        ASSERT_TRUE(setSettings([&](EditedSettings& s) {
            s.search.apiUrl = url;
            s.search.folderId = "b1g";
            s.search.apiKey.clear();
        }));
        dialogs.errors.clear();
        QStringList order;
        dialogs.settingsDialog = [&](EditedSettings& s, bool, const SettingsChecker&) {
            order << QStringLiteral("settings after %1 errors").arg(dialogs.errors.size());
            EXPECT_EQ(s.search.engine, c.engine);
            return false;
        };
        form->Memo1->setPlainText(QStringLiteral("a.ru"));
        const std::size_t sent = search.requests().size();
        form->Button2->click();
        ASSERT_TRUE(waitFor([&] { return !order.isEmpty(); }, "the settings dialog"));
        EXPECT_EQ(order, QStringList({QStringLiteral("settings after 1 errors")}));
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].startsWith(QString::fromUtf8(c.error)))
            << dialogs.errors[0].toStdString();
        EXPECT_FALSE(form->busy());
        EXPECT_EQ(search.requests().size(), sent);
        dialogs.settingsDialog = nullptr;
    }
}

// The paid service over HTTPS with the test CA: trusted through SSL_CERT_FILE, as the checker
// trusts it, in the settings' check and in the run; without it the certificate is refused.
TEST_F(WindowGui, SslCertFileIsTrustedAsTheCheckersIs) {
    const Services services = Services::find();
    if (!services.tls) GTEST_SKIP() << "nginx over HTTPS is not running";
    const std::string ca = services.dir + "/tls/ca.pem";
    // The environment's own file, if any, comes back after the test.
    struct KeptCertFile {
        std::optional<std::string> value;
        KeptCertFile() {
            if (const char* v = std::getenv("SSL_CERT_FILE")) value = v;
        }
        ~KeptCertFile() {
            if (value) ::setenv("SSL_CERT_FILE", value->c_str(), 1);
        }
    } kept;
    choose(Engine::Cloud);
    form->CheckBox2->setChecked(false);
    std::optional<SettingsCheck> checked;
    dialogs.settingsDialog = [&](EditedSettings& s, bool, const SettingsChecker& check) {
        s.search.apiUrl = "https://127.0.0.1:" + std::to_string(services.tls) + "/v2/web/search";
        s.search.folderId = "b1g";
        s.search.apiKey = "k3y-over-tls";
        StopFlag stop;
        checked = check(s.toSend(), stop);
        return true;
    };
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    form->SettingsButtonClick();
    ASSERT_TRUE(waitFor([&] { return checked.has_value(); }, "the settings' check"));
    EXPECT_TRUE(checked->ok) << messageText(checked->message, Language::English);
    dialogs.settingsDialog = nullptr;
    const bool ran = runToEnd(*form, QStringLiteral("site.ru"), {});
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(ran);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(cell(1, 1), "есть в индексе");

    ASSERT_TRUE(runToEnd(*form, QStringLiteral("site.ru"), {}));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Не удалось проверить сертификат")))
        << dialogs.errors[0].toStdString();
}

// The result pages stopped by the search's redirect of plain HTTP to HTTPS, or by its captcha:
// the error box as before, and the status line names the Search API's back ends and where they
// are chosen; another failure names none.
TEST(ResultPagesStop, TheStatusLineSaysWhatWorks) {
    ASSERT_TRUE(kIsolated);
    const struct {
        const char* name;
        std::string response;
        const char* error;
        bool hint;
    } cases[] = {
        {"301 to HTTPS",
         httpResponse("", "Location: https://yandex.ru/yandsearch\r\n",
                      "HTTP/1.1 301 Moved Permanently"),
         "HTTP/1.1 301 Moved Permanently", true},
        {"captcha", httpResponse("<form action=\"/checkcaptcha\"><input name=rep></form>"),
         "The search engine sent its anti-robot check (captcha)", true},
        {"404", httpResponse("", "", "HTTP/1.1 404 Not Found"), "HTTP/1.1 404 Not Found", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer engine(answerAlways(c.response));
        TempDir dir;
        Application app(loopbackWindow(engine.hostPort(), dir.file("history.sqlite3")));
        TForm1& form = *app.Form1;
        FakeDialogs dialogs;
        form.setDialogs(&dialogs);
        form.CheckBox2->setChecked(false);
        ASSERT_TRUE(runToEnd(form, QStringLiteral("a.ru"), {}));
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].startsWith(QString::fromUtf8(c.error)))
            << dialogs.errors[0].toStdString();
        const QString status = form.StatusLine->text();
        EXPECT_EQ(status.contains(QStringLiteral("«API Яндекс Облака» или «XML-сервис»")), c.hint)
            << status.toStdString();
        EXPECT_EQ(status.contains(QStringLiteral("«Настройки...»")), c.hint)
            << status.toStdString();
    }
}

// Lists from a table whose rows name their acceptors: the settings dialog takes the live check
// with "Мой сайт:" empty (the rows without an acceptor then read "не проверялась"); lists of
// no such table still want a site.
TEST_F(WindowGui, MySiteMayBeEmptyWhenTheTableHasAcceptors) {
    const std::string csv = dir.file("links.csv");
    writeFile(csv,
              "Донор;Акцептор;Анкор\nsite-a.ru/p1;mysite.ru/shop;Купить слона\n"
              "site-b.ru/p2;;Продать слона\n");
    dialogs.tables.push_back(TableChoice{QString::fromStdString(csv), false});
    QSignalSpy read(form, &TForm1::tableReadFinished);
    form->TableOpen1->trigger();
    ASSERT_TRUE(read.count() == 1 || read.wait(60000)) << "waited for the table to be read";
    ASSERT_NE(form->linkTable(), nullptr);
    for (const bool fromTable : {true, false}) {
        SCOPED_TRACE(fromTable ? "from the table" : "the lists edited");
        if (!fromTable) {
            form->Memo2->setPlainText(QStringLiteral("Купить кита\nПродать слона"));
            ASSERT_TRUE(waitFor([&] { return form->linkTable() == nullptr; }, "the table let go"));
        }
        bool accepted = false;
        dialogs.settingsDialog = [&](EditedSettings& edited, bool, const SettingsChecker&) {
            EXPECT_EQ(edited.run.tableAcceptors, fromTable);
            SettingsDialog dialog(edited, false, {});
            dialog.SitesEdit->clear();
            dialog.LiveBox->setChecked(true);
            dialog.show();
            dialog.done(QDialog::Accepted);
            accepted = !dialog.isVisible();
            if (!accepted) {
                EXPECT_TRUE(dialog.RunProblem->text().contains(QStringLiteral("укажите свой сайт")))
                    << dialog.RunProblem->text().toStdString();
            }
            return false;
        };
        form->SettingsButtonClick();
        EXPECT_EQ(accepted, fromTable);
        dialogs.settingsDialog = nullptr;
    }
}

// Rows that come faster than the window paints reach the grid together: the grid grows once and
// is told changed once for all of them, not once a cell (each a layout and a repaint), and the
// progress bar shows the last position once; every cell arrives as written.
TEST(QueuedGridFrames, RowsThatComeTogetherAreLaidOutOnce) {
    QTableView view;
    auto* model = new ResultsModel(&view);
    view.setModel(model);
    ResultsTable(&view).setRowCount(kInitialRowCount);
    view.show();
    QProgressBar bar;
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&bar, &QProgressBar::valueChanged);
    constexpr int kRows = 200;
    {
        QueuedGrid grid(&view, kInitialRowCount);
        RunProgress progress(&bar);
        progress.setRange(0, kRows);
        // From a thread of its own, as a run writes: the window's thread does not run meanwhile.
        std::thread run([&] {
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 0; c < 3; ++c)
                    grid.setCell(c, r, "cell " + std::to_string(c) + " " + std::to_string(r));
                progress.setPosition(r);
            }
        });
        run.join();
    }
    ASSERT_TRUE(waitFor([&] { return ResultsTable(&view).cell(2, kRows) == "cell 2 200"; },
                        "the rows to reach the grid"));
    ASSERT_TRUE(waitFor([&] { return bar.value() == kRows; }, "the bar to show the last row"));
    EXPECT_EQ(ResultsTable(&view).rowCount(), kRows + 1);
    EXPECT_EQ(ResultsTable(&view).cell(0, 1), "cell 0 1");
    EXPECT_LE(changed.count(), 2) << "told changed a cell at a time";
    EXPECT_LE(inserted.count(), 2) << "grown a row at a time";
    EXPECT_LE(moved.count(), 2) << "the bar moved a row at a time";
}
