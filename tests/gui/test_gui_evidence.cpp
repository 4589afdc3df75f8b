// The window keeps the evidence of lost links: the settings' folder, kept in the settings file,
// and the page of each link the live check finds lost, written there as fetched and named by the
// history, against a loopback donor page under a virtual display.

#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QTableView>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <mutex>

#include "GuiSupport.h"
#include "HistoryDialog.h"
#include "MonitorModel.h"
#include "MonitorWindow.h"
#include "Project1.h"
#include "ScriptedServer.h"
#include "SearchStore.h"
#include "SettingsDialog.h"
#include "TestSupport.h"
#include "WindowTest.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the addresses the program asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class EvidenceGui : public WindowTest {
protected:
    void SetUp() override {
        openWindow(loopbackWindow(search.hostPort(), dir.file("history.sqlite3")));
        form->CheckBox1->setChecked(false);
        form->CheckBox2->setChecked(false);
    }
    void TearDown() override {
        setLive(false, "");  // the settings file is shared with the other tests
        EXPECT_TRUE(dialogs.answers.empty()) << "answers left for dialogs never shown";
        closeWindow();
    }
    void setLive(bool on, const std::string& folder) {
        dialogs.settingsDialog = [on, folder](EditedSettings& edited, bool,
                                              const SettingsChecker&) {
            edited.run.sites = "mysite.ru";
            edited.run.live = on;
            edited.run.evidenceFolder = folder;
            return true;
        };
        form->SettingsButtonClick();
    }
    void setPage(const std::string& body) {
        const std::lock_guard lock(mutex);
        page = body;
    }
    ::testing::AssertionResult start() {
        return runToEnd(*form, QString::fromStdString("http://" + donor.hostPort() + "/ok"),
                        QStringLiteral("Купить слона"));
    }

    ScriptedServer search{[](Connection& c) {
        while (c.readRequest()) c.send(httpResponse("<html>results</html>"));
    }};
    std::mutex mutex;
    std::string page = kLink;
    std::string breakFolder;
    ScriptedServer donor{[this](Connection& c) {
        while (const auto head = c.readRequest()) {
            std::string body = kLink;  // "/other" keeps its link
            if (head->rfind("GET /other ", 0) != 0) {
                const std::lock_guard lock(mutex);
                body = page;
                // The folder taken away while the page comes: nothing can be written there.
                if (!breakFolder.empty()) {
                    std::filesystem::remove_all(breakFolder);
                    writeFile(breakFolder, "");
                }
            }
            c.send(httpResponse(body));
        }
    }};
};

}  // namespace

// The folder is kept; a link found leaves nothing there, a link lost leaves its page as fetched
// and the record beside it, and the row's history names the file.
TEST_F(EvidenceGui, ALostLinksPageIsKeptInTheSettingsFolder) {
    const std::string folder = dir.file("доказательства");
    setLive(true, folder);
    EXPECT_EQ(loadSavedSearch().liveEvidence, folder);
    ASSERT_TRUE(start());
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("есть"));
    EXPECT_TRUE(filesIn(folder).empty()) << "a link found is no loss";
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    setPage("<p>Купить слона</p>");
    ASSERT_TRUE(start());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("нет ссылки"));
    const std::vector<std::string> files = filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].rfind("строка-1-", 0), 0u) << files[0];
    EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".html");
    EXPECT_EQ(std::filesystem::path(files[1]).extension(), ".json");
    EXPECT_EQ(readFile(folder + "/" + files[0]), "<p>Купить слона</p>");

    HistoryStore store(dir.file("history.sqlite3"));
    const auto checks = store.checksOf(model->rowReport(1)->page, "Купить слона", true);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].evidence, folder + "/" + files[0]);
    EXPECT_EQ(checks[1].evidence, "");
    const HistoryDialog shown(QStringLiteral("ok"), checks);
    EXPECT_TRUE(shown.ChecksTable->item(0, 3)->toolTip().contains(
        QString::fromStdString(folder + "/" + files[0])))
        << shown.ChecksTable->item(0, 3)->toolTip().toStdString();
    ASSERT_NE(shown.EvidenceLabel, nullptr);
    EXPECT_TRUE(
        shown.EvidenceLabel->text().endsWith(QString::fromStdString(folder + "/" + files[0])));

    // A page that cannot be written is told in the status line; the run goes on.
    {
        const std::lock_guard lock(mutex);
        breakFolder = folder;
    }
    ASSERT_TRUE(start());
    EXPECT_TRUE(form->StatusLine->text().contains(
        QStringLiteral("Доказательство потери не сохранено для строк: 1 (")))
        << form->StatusLine->text().toStdString();
    EXPECT_EQ(data(1, 3, Qt::DisplayRole).toString(), QStringLiteral("нет ссылки"));
    {
        const std::lock_guard lock(mutex);
        breakFolder.clear();
    }
    std::filesystem::remove(folder);

    // Emptied, nothing is kept, and the settings file holds no folder.
    setLive(true, "");
    EXPECT_EQ(loadSavedSearch().liveEvidence, "");
    ASSERT_TRUE(start());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A folder that cannot be made refuses the start and says why.
TEST_F(EvidenceGui, AFolderThatCannotBeMadeRefusesTheStart) {
    writeFile(dir.file("file"), "");
    setLive(true, dir.file("file") + "/evidence");
    form->Memo1->setPlainText(QString::fromStdString("http://" + donor.hostPort() + "/ok"));
    form->Memo2->setPlainText(QStringLiteral("Купить слона"));
    form->Button2Click();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Папка для доказательств ")))
        << dialogs.errors[0].toStdString();
    EXPECT_TRUE(donor.requests().empty());
}

// The dialog's field: below the folder of the pictures, inside the box of the run's settings,
// read back trimmed.
TEST(EvidenceSettingsDialog, FolderField) {
    EditedSettings edited{SearchSettings{}, {}};
    edited.run.evidenceFolder = "/home/u/доказательства";
    SettingsDialog dialog(edited, false, {});
    EXPECT_EQ(dialog.EvidenceLabel->text(), QStringLiteral("Папка для доказательств:"));
    EXPECT_EQ(dialog.EvidenceEdit->text(), QStringLiteral("/home/u/доказательства"));
    EXPECT_GT(dialog.EvidenceEdit->y(), dialog.ShotsEdit->geometry().bottom());
    EXPECT_LE(dialog.EvidenceEdit->geometry().bottom(), dialog.RunBox->height());
    dialog.EvidenceEdit->setText(QStringLiteral("  /tmp/e  "));
    EXPECT_EQ(dialog.settings().run.evidenceFolder, "/tmp/e");
    dialog.EvidenceEdit->clear();
    EXPECT_EQ(dialog.settings().run.evidenceFolder, "");
}

// In the monitor, the action opens the folder of the lost link's kept page, enabled only on a
// row whose loss has one.
TEST_F(EvidenceGui, TheMonitorOpensTheEvidenceOfALoss) {
    const std::string folder = dir.file("доказательства");
    setLive(true, folder);
    ASSERT_TRUE(runToEnd(*form,
                         QString::fromStdString("http://" + donor.hostPort() + "/ok\nhttp://" +
                                                donor.hostPort() + "/other"),
                         QStringLiteral("Купить слона\nКупить слона")));
    setPage("<p>Купить слона</p>");
    ASSERT_TRUE(runToEnd(*form, QString::fromStdString("http://" + donor.hostPort() + "/ok"),
                         QStringLiteral("Купить слона")));
    ASSERT_EQ(filesIn(folder).size(), 2u);

    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    MonitorWindow monitor(QString::fromStdString(dir.file("history.sqlite3")));
    monitor.show();
    auto* table = monitor.findChild<QTableView*>(QStringLiteral("LinkTable"));
    auto* action = monitor.findChild<QAction*>(QStringLiteral("LossEvidenceAction"));
    ASSERT_TRUE(table && action);
    EXPECT_EQ(action->text(), QStringLiteral("Доказательство потери..."));
    MonitorModel* model = monitor.model();
    ASSERT_TRUE(
        waitFor([&] { return model->rowCount() == 2 && model->linkAt(0) && model->linkAt(1); },
                "the monitor's two rows"));
    const int lost = model->linkAt(0)->loss ? 0 : 1;
    ASSERT_TRUE(model->linkAt(lost)->loss);
    table->setFocus();
    table->selectRow(1 - lost);
    EXPECT_FALSE(action->isEnabled()) << "a link not lost has no evidence";
    table->selectRow(lost);
    ASSERT_TRUE(waitFor([&] { return action->isEnabled(); }, "the evidence of the loss"));
    action->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(folder)));
    table->selectRow(1 - lost);
    EXPECT_FALSE(action->isEnabled());
}

#include "test_gui_evidence.moc"
