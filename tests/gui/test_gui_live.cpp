// The window's live check: the settings that turn it on, the grid's fourth column, its tip, the
// history's colours on it and the spreadsheet file, against a loopback donor page under a
// virtual display.

#include <gtest/gtest.h>

#include <QColor>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "GuiSupport.h"
#include "WindowTest.h"
#include "Project1.h"
#include "ResultsTable.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "SettingsDialog.h"
#include "HistoryDialog.h"
#include "SearchStore.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";

class LiveGui : public WindowTest {
protected:
    void SetUp() override {
        openWindow(loopbackWindow(search.hostPort(), dir.file("history.sqlite3")));
    }
    void TearDown() override {
        setLive(false);  // the settings file is shared with the other tests
        EXPECT_TRUE(dialogs.answers.empty()) << "answers left for dialogs never shown";
        closeWindow();
    }
    // Turns the live check on or off through the settings dialog, as the user does.
    void setLive(bool on) {
        dialogs.settingsDialog = [on](EditedSettings& edited, bool, const SettingsChecker&) {
            edited.run.sites = "mysite.ru";
            edited.run.live = on;
            if (!on) edited.run.robotView = edited.run.render = false;
            return true;
        };
        form->SettingsButtonClick();
    }
    void setPage(const std::string& body) {
        const std::lock_guard lock(mutex);
        page = body;
    }
    void start() {
        ASSERT_TRUE(runToEnd(*form, QString::fromStdString("http://" + donor.hostPort() + "/ok"),
                             QStringLiteral("Купить слона")));
    }

    std::atomic<int> searched{0};
    ScriptedServer search{[this](Connection& c) {
        while (c.readRequest()) {
            ++searched;
            c.send(httpResponse("<html>results</html>"));
        }
    }};
    std::atomic<int> donorHits{0};
    std::mutex mutex;
    std::string page = kLink;
    ScriptedServer donor{[this](Connection& c) {
        while (c.readRequest()) {
            ++donorHits;
            std::string body;
            {
                const std::lock_guard lock(mutex);
                body = page;
            }
            c.send(httpResponse(body));
        }
    }};
};

}  // namespace

// Off by default: the grid keeps its three columns. On, alone (the index checks off), it asks
// the search engine nothing and fills a fourth column whose tip tells the link's details; the
// spreadsheet file gets the column, and a link gone since the last run is coloured as lost.
TEST_F(LiveGui, FourthColumnAloneWithItsTipFileAndHistory) {
    start();
    EXPECT_EQ(model->columnCount(), 3) << "the live check is off by default";
    const int searchedBefore = searched;

    setLive(true);
    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    start();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(searched, searchedBefore) << "a live check alone asks the search engine nothing";
    ASSERT_EQ(model->columnCount(), 4);
    EXPECT_EQ(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("На странице"));
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("есть"));
    const QString tip = data(1, 3, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("ссылка: https://www.mysite.ru/"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("(HTTP 200)"))) << tip.toStdString();

    const std::string csv = dir.file("out.csv");
    dialogs.saves.push_back(SaveChoice{QString::fromStdString(csv), SaveFormat::Csv});
    form->FileSaveAs1Execute();
    const std::string saved = readFile(csv);
    EXPECT_NE(saved.find(";На странице;Ошибка\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(";не проверялась;не проверялась;есть;\r\n"), std::string::npos) << saved;

    // A week later the link is gone; a link only no longer counted would be a change.
    setPage("<p>Купить слона</p>");
    start();
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("нет ссылки"));
    EXPECT_EQ(data(1, 3, ResultsModel::kChangeRole).toInt(), int(ResultsModel::Change::Lost));
    EXPECT_EQ(data(1, 3, Qt::BackgroundRole).value<QColor>(), QColor(0xF4, 0xC7, 0xC3));
    EXPECT_TRUE(data(1, 3, Qt::ToolTipRole).toString().contains(QStringLiteral("раньше: есть, ")))
        << data(1, 3, Qt::ToolTipRole).toString().toStdString();
    EXPECT_TRUE(form->StatusLine->text().contains(QStringLiteral("ссылок на страницах: 1")))
        << form->StatusLine->text().toStdString();
    setPage(R"(<a rel="nofollow" href="https://mysite.ru/">Купить слона</a>)");
    start();
    EXPECT_EQ(data(1, 3, ResultsModel::kChangeRole).toInt(), int(ResultsModel::Change::Gained));

    // The row's history shows the live verdicts in a column of their own.
    const RowReport* report = model->rowReport(1);
    ASSERT_NE(report, nullptr);
    HistoryStore store(dir.file("history.sqlite3"));
    const HistoryDialog shown(QStringLiteral("ok"), store.checksOf(report->page, report->anchor, true));
    ASSERT_EQ(shown.ChecksTable->columnCount(), 5);
    EXPECT_EQ(shown.ChecksTable->horizontalHeaderItem(3)->text(), QStringLiteral("На странице"));
    EXPECT_EQ(shown.ChecksTable->item(0, 3)->text(), QStringLiteral("есть, но nofollow"));
    EXPECT_EQ(shown.ChecksTable->item(1, 3)->text(), QStringLiteral("нет ссылки"));

    // Off again: three columns, and the text file as ever.
    setLive(false);
    start();
    EXPECT_EQ(model->columnCount(), 3);
}

// A refresh is a hop of the tip; a bot wall is the row's failure, no loss, and the status line
// names it.
TEST_F(LiveGui, RefreshHopsAndWallsInTheGridTipAndStatusLine) {
    setLive(true);
    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    // Every address answers this page: the refresh leads to /new, which would refresh to itself.
    setPage(R"(<html><meta http-equiv="refresh" content="0; url=/new">)" + kLink);
    start();
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("есть"));
    QString tip = data(1, 3, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(
        QString::fromStdString("переход: refresh → http://" + donor.hostPort() + "/new\n")))
        << tip.toStdString();

    setPage("<title>Just a moment...</title><script>window._cf_chl_opt={cType:'managed'}</script>");
    start();
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(),
              QStringLiteral("ошибка: защита от роботов (Cloudflare)"));
    EXPECT_NE(data(1, 3, ResultsModel::kChangeRole).toInt(), int(ResultsModel::Change::Lost));
    tip = data(1, 3, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("ошибка: защита от роботов (Cloudflare)\n")))
        << tip.toStdString();
    EXPECT_TRUE(form->StatusLine->text().contains(
        QStringLiteral("Страниц за защитой от роботов: 1 (ссылка на них не проверена, это не "
                       "потеря).")))
        << form->StatusLine->text().toStdString();
    EXPECT_FALSE(form->StatusLine->text().contains(QStringLiteral("ссылок на страницах: 1")))
        << form->StatusLine->text().toStdString();
}

// A live check alone wants no key, whichever search the window has chosen.
TEST_F(LiveGui, AloneWithAPaidSearchAsksNoKey) {
    setLive(true);
    form->EngineBox->setCurrentIndex(form->EngineBox->findData(int(Engine::Cloud)));
    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    start();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("есть"));
    EXPECT_EQ(searched, 0);
    form->EngineBox->setCurrentIndex(form->EngineBox->findData(int(Engine::Html)));
}

// On without a site of one's own, the run does not start and says what is missing.
TEST_F(LiveGui, NoSiteNoStart) {
    dialogs.settingsDialog = [](EditedSettings& edited, bool, const SettingsChecker&) {
        edited.run.sites.clear();
        edited.run.live = true;
        return true;
    };
    form->SettingsButtonClick();
    form->Button2Click();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("Мой сайт:")))
        << dialogs.errors[0].toStdString();
    EXPECT_FALSE(form->busy());
}

// The settings dialog's own fields: the sites are read as the user typed them, and OK is
// refused, saying why, for a site that is no address or for the check on without a site.
TEST(LiveSettingsDialog, SitesAreCheckedAtOk) {
    struct Case {
        QString sites;
        bool live;
        QString problem;  // empty: OK is taken
    };
    const Case cases[] = {
        {QStringLiteral("  mysite.ru   сайт.рф/каталог/ "), true, {}},
        {QString(), false, {}},
        {QString(), true, QStringLiteral("укажите свой сайт")},
        {QStringLiteral("mysite.ru ftp://other.ru"), true, QStringLiteral("\"ftp://other.ru\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sites.toStdString());
        SettingsDialog dialog(EditedSettings{SearchSettings{}, {}}, false, {});
        EXPECT_FALSE(dialog.LiveBox->isChecked()) << "off by default";
        EXPECT_EQ(dialog.LiveBox->text(), QStringLiteral("Проверять ссылку на странице"));
        EXPECT_EQ(dialog.SitesLabel->text(), QStringLiteral("Мой сайт:"));
        dialog.SitesEdit->setText(c.sites);
        dialog.LiveBox->setChecked(c.live);
        dialog.show();
        dialog.done(QDialog::Accepted);
        EXPECT_EQ(dialog.isVisible(), !c.problem.isEmpty());
        EXPECT_TRUE(dialog.RunProblem->text().contains(c.problem))
            << dialog.RunProblem->text().toStdString();
        if (c.problem.isEmpty()) {
            EXPECT_EQ(dialog.settings().run.sites, c.sites.simplified().toStdString());
            EXPECT_EQ(dialog.settings().run.live, c.live);
        } else {
            EXPECT_GT(dialog.OkButton->y(), dialog.RunBox->geometry().bottom());
        }
    }
}

// "User-Agent:" beside "Мой сайт:": kept with the other settings and sent for the donor pages
// (the result pages keep their own); emptied, the program's own goes again.
TEST_F(LiveGui, UserAgentKeptAndSentForThePages) {
    const std::string agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Тест/1.0";
    dialogs.settingsDialog = [&](EditedSettings& edited, bool, const SettingsChecker&) {
        EXPECT_EQ(edited.run.userAgent, "") << "none by default";
        edited.run.sites = "mysite.ru";
        edited.run.live = true;
        edited.run.userAgent = agent;
        return true;
    };
    form->SettingsButtonClick();
    EXPECT_EQ(loadSavedSearch().liveUserAgent, agent);
    start();
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("есть"));
    ASSERT_FALSE(donor.requests().empty());
    EXPECT_NE(donor.requests().back().find("\r\nUser-Agent: " + agent + "\r\n"), std::string::npos)
        << donor.requests().back();
    ASSERT_FALSE(search.requests().empty());
    for (const std::string& head : search.requests())
        EXPECT_EQ(head.find(agent), std::string::npos) << head;

    // Emptied, the program's own goes again, and the file keeps none.
    dialogs.settingsDialog = [&](EditedSettings& edited, bool, const SettingsChecker&) {
        EXPECT_EQ(edited.run.userAgent, agent);
        edited.run.userAgent.clear();
        return true;
    };
    form->SettingsButtonClick();
    EXPECT_EQ(loadSavedSearch().liveUserAgent, "");
    start();
    EXPECT_NE(donor.requests().back().find("\r\nUser-Agent: Mozilla/5.0 (compatible; Veldorik/"),
              std::string::npos)
        << donor.requests().back();
}

// "Смотреть страницу и как робот Яндекса": off by default, kept with the other settings; on, each
// page goes a second time as YandexBot, a link shown to people only reads so, the tip tells the
// robot's reading and robots.txt, and the status line counts the rows.
TEST_F(LiveGui, RobotViewKeptAskedAndTold) {
    ScriptedServer twoFaced([](Connection& c) {
        while (const auto head = c.readRequest()) {
            const bool bot = head->find("YandexBot/3.0") != std::string::npos;
            if (head->rfind("GET /robots.txt ", 0) == 0)
                c.send(httpResponse("User-agent: Yandex\nDisallow: /private\n"));
            else
                c.send(httpResponse(bot ? "<p>nothing</p>" : kLink));
        }
    });
    dialogs.settingsDialog = [&](EditedSettings& edited, bool, const SettingsChecker&) {
        EXPECT_FALSE(edited.run.robotView) << "off by default";
        edited.run.sites = "mysite.ru";
        edited.run.live = true;
        edited.run.robotView = true;
        return true;
    };
    form->SettingsButtonClick();
    EXPECT_TRUE(loadSavedSearch().liveRobotView);
    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    ASSERT_TRUE(runToEnd(*form, QString::fromStdString("http://" + twoFaced.hostPort() + "/ok"),
                         QStringLiteral("Купить слона")));
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(),
              QStringLiteral("есть, но роботу не показывается"));
    const QString tip = data(1, 3, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("робот Яндекса: нет ссылки"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("robots.txt: открыта (группа Yandex)")))
        << tip.toStdString();
    EXPECT_TRUE(form->StatusLine->text().contains(
        QStringLiteral("На странице: роботу не показывается - 1.")))
        << form->StatusLine->text().toStdString();
    std::size_t asBot = 0;
    for (const std::string& head : twoFaced.requests())
        asBot += head.find(
                     "\r\nUser-Agent: Mozilla/5.0 (compatible; YandexBot/3.0; "
                     "+http://yandex.com/bots)\r\n") != std::string::npos;
    EXPECT_EQ(asBot, 2u) << "the page's second fetch and robots.txt";

    dialogs.settingsDialog = [&](EditedSettings& edited, bool, const SettingsChecker&) {
        EXPECT_TRUE(edited.run.robotView);
        edited.run.robotView = false;
        return true;
    };
    form->SettingsButtonClick();
    EXPECT_FALSE(loadSavedSearch().liveRobotView);
}

// The dialog's box: below "User-Agent:", inside the box of the run's settings, read back.
TEST(LiveSettingsDialog, RobotViewBox) {
    EditedSettings edited{SearchSettings{}, {}};
    edited.run.robotView = true;
    SettingsDialog dialog(edited, false, {});
    EXPECT_EQ(dialog.RobotViewBox->text(), QStringLiteral("Смотреть страницу и как робот Яндекса"));
    EXPECT_TRUE(dialog.RobotViewBox->isChecked());
    EXPECT_GT(dialog.RobotViewBox->y(), dialog.AgentEdit->geometry().bottom());
    EXPECT_LE(dialog.RobotViewBox->geometry().bottom(), dialog.RunBox->height());
    dialog.RobotViewBox->setChecked(false);
    EXPECT_FALSE(dialog.settings().run.robotView);
}

// The box of rendering and the folder of its pictures: below the robot's view, inside the box
// of the run's settings, read back, and kept with the other settings.
TEST(LiveSettingsDialog, RenderBoxAndPictureFolder) {
    EditedSettings edited{SearchSettings{}, {}};
    edited.run.render = true;
    edited.run.screenshots = "/tmp/снимки";
    SettingsDialog dialog(edited, false, {});
    EXPECT_EQ(dialog.RenderBox->text(), QStringLiteral("Смотреть страницу в браузере"));
    EXPECT_TRUE(dialog.RenderBox->isChecked());
    EXPECT_EQ(dialog.ShotsEdit->text(), QStringLiteral("/tmp/снимки"));
    EXPECT_GT(dialog.RenderBox->y(), dialog.RobotViewBox->geometry().bottom());
    EXPECT_GT(dialog.ShotsEdit->y(), dialog.RenderBox->geometry().bottom());
    EXPECT_LE(dialog.ShotsEdit->geometry().bottom(), dialog.RunBox->height());
    dialog.RenderBox->setChecked(false);
    dialog.ShotsEdit->setText(QStringLiteral("  /srv/shots  "));
    EXPECT_FALSE(dialog.settings().run.render);
    EXPECT_EQ(dialog.settings().run.screenshots, "/srv/shots");

    const SavedSearch before = loadSavedSearch();
    SavedSearch stored = before;
    stored.liveRender = true;
    stored.liveScreenshots = "/srv/shots";
    saveSearch(stored);
    EXPECT_TRUE(loadSavedSearch().liveRender);
    EXPECT_EQ(loadSavedSearch().liveScreenshots, "/srv/shots");
    saveSearch(before);  // the settings file is shared with the other tests
}

// The dialog's field: shown as kept, read back trimmed, empty for the program's own.
TEST(LiveSettingsDialog, UserAgentField) {
    EditedSettings edited{SearchSettings{}, {}};
    edited.run.userAgent = "Kept/1.0";
    SettingsDialog dialog(edited, false, {});
    EXPECT_EQ(dialog.AgentLabel->text(), QStringLiteral("User-Agent:"));
    EXPECT_EQ(dialog.AgentEdit->text(), QStringLiteral("Kept/1.0"));
    EXPECT_GT(dialog.AgentEdit->y(), dialog.LiveBox->y());
    EXPECT_LE(dialog.AgentEdit->geometry().bottom(), dialog.RunBox->height());
    dialog.AgentEdit->setText(QStringLiteral("  Other  Agent/2.0 "));
    EXPECT_EQ(dialog.settings().run.userAgent, "Other Agent/2.0");
    dialog.AgentEdit->clear();
    EXPECT_EQ(dialog.settings().run.userAgent, "");
}

// Rendering asked for and no renderer to render with: the run does not start, no page is fetched
// and nothing is asked, and the error box says why (a missing program; one that is there but
// does not start: as root, the engine's refusal, told before anything else is tried).
TEST_F(LiveGui, RenderingThatCannotStartStopsTheRun) {
    const std::string missing = dir.file("no-such-renderer");
    const struct {
        std::string program;
        QString says;
    } cases[] = {
        {"", QStringLiteral("нет программы veldorik-page-renderer")},
        {missing, QStringLiteral("нет программы veldorik-page-renderer")},
        {"/bin/false", ::geteuid() == 0 ? QStringLiteral("от имени root")
                                        : QStringLiteral("отрисовщик завершился с кодом 1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        closeWindow();
        TForm1::Settings settings = loopbackWindow(search.hostPort(), dir.file("history.sqlite3"));
        settings.pageRenderer = c.program;
        openWindow(settings);
        dialogs.settingsDialog = [](EditedSettings& edited, bool, const SettingsChecker&) {
            edited.run.sites = "mysite.ru";
            edited.run.live = edited.run.render = true;
            return true;
        };
        form->SettingsButtonClick();
        dialogs.errors.clear();
        form->Memo1->setPlainText(QString::fromStdString("http://" + donor.hostPort() + "/ok"));
        form->Memo2->setPlainText(QStringLiteral("Купить слона"));
        form->Button2->click();
        ASSERT_TRUE(waitFor([&] { return !dialogs.errors.isEmpty() && !form->busy(); },
                            "the error box, the run over"));
        ASSERT_EQ(dialogs.errors.size(), 1) << dialogs.errors.join(QLatin1Char(',')).toStdString();
        const QString said = dialogs.errors.front();
        EXPECT_TRUE(said.startsWith(QStringLiteral("Страницы в браузере не открыть: ")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_EQ(searched, 0) << "nothing is asked";
        EXPECT_EQ(donorHits, 0) << "no page is fetched";
        EXPECT_EQ(data(1, 0, Qt::DisplayRole).toString(), QString()) << "no row is written";
    }
}
