// The window's wait for deferred answers: the setting that bounds it in the settings dialog, the
// row's failure once an answer has not come in that time, and the status line meanwhile, against
// a loopback Search API whose operations can be made never to finish.

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <set>

#include "GuiSupport.h"
#include "Project1.h"
#include "ResultsTable.h"
#include "SearchApiServer.h"
#include "SearchStore.h"
#include "SettingsDialog.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The cloud's settings with deferred queries, as the dialog is opened with them.
EditedSettings deferredCloud(std::string wait) {
    EditedSettings edited;
    edited.search.engine = Engine::Cloud;
    edited.deferred = true;
    edited.deferredWait = std::move(wait);
    return edited;
}

}  // namespace

// "Ждать ответа" sits below the deferred box's note and above the key's note, shows what is kept
// (empty: 12h, said as its placeholder), and takes only a time from a second to 12 hours: OK
// refuses anything else, saying what to type.
TEST(DeferredGui, TheWaitIsACloudSettingReadAsTheCheckerReadsIt) {
    const struct {
        const char* typed;
        bool taken;
    } cases[] = {{"", true},     {"90", true},  {"30m", true}, {"2h", true},   {" 12h ", true},
                 {"13h", false}, {"2d", false}, {"0", false},  {"1.5h", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SettingsDialog dialog(deferredCloud("2h"), true, {});
        ASSERT_TRUE(dialog.DeferredWaitEdit && dialog.DeferredWaitLabel);
        EXPECT_EQ(dialog.DeferredWaitLabel->text(), QStringLiteral("Ждать ответа:"));
        EXPECT_EQ(dialog.DeferredWaitEdit->text(), QStringLiteral("2h"));
        EXPECT_EQ(dialog.DeferredWaitEdit->placeholderText(), QStringLiteral("12h"));
        EXPECT_GT(dialog.DeferredWaitEdit->y(), dialog.DeferredNote->geometry().bottom());
        EXPECT_LT(dialog.DeferredWaitEdit->geometry().bottom(), dialog.KeyNote->y());
        dialog.DeferredWaitEdit->setText(QString::fromUtf8(c.typed));
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.taken);
        if (c.taken) {
            EXPECT_EQ(dialog.settings().deferredWait,
                      QString::fromUtf8(c.typed).trimmed().toStdString());
            continue;
        }
        EXPECT_TRUE(
            dialog.RunProblem->text().startsWith(QStringLiteral("Ждать ответа: нужно время")))
            << dialog.RunProblem->text().toStdString();
    }
}

// A deferred run whose operation is never done ends once the wait set is over: the row reads
// the failure with the wait, the other rows their verdicts, and while it waited the status line
// said how many operations wait and the oldest's age; the setting is kept for the next start.
TEST(DeferredGui, AnAnswerNotComeInTheWaitSetIsTheRowsFailure) {
    SearchApiServer api;
    clearSettings();
    TForm1::Settings s;
    s.searchHost = "127.0.0.1:1";
    s.probeUrl = api.url("/");
    s.authorPage = QUrl(QString::fromStdString(api.url("/author")));
    s.cloudEndpoint = api.url("/v2/web/search");
    s.deferred.operationsUrl = api.url("/operations");
    s.deferred.pollEvery = std::chrono::milliseconds(50);
    FakeDialogs dialogs;
    auto app = std::make_unique<Application>(s);
    TForm1* form = app->Form1.get();
    form->setDialogs(&dialogs);
    form->EngineBox->setCurrentIndex(form->EngineBox->findData(int(Engine::Cloud)));
    dialogs.settingsDialog = [](EditedSettings& edited, bool, const SettingsChecker&) {
        edited.search.folderId = "b1g-wait";
        edited.search.apiKey = "AQVN-wait";
        edited.deferred = true;
        edited.deferredWait = "1";
        edited.run.confirmAbove = 1000;
        return true;
    };
    form->SettingsButtonClick();
    ASSERT_TRUE(waitFor([&] { return loadSavedSearch().cloudDeferredWait == "1"; },
                        "the settings to be kept"));

    std::set<QString> said;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { said.insert(form->StatusLine->text()); });
    watch.start(10);
    form->Memo1->setPlainText(QStringLiteral("site.example\nunanswered.example"));
    form->Memo2->setPlainText(QString());
    QSignalSpy finished(form, &TForm1::runFinished);
    form->Button2->click();
    EXPECT_TRUE(finished.wait(60000) || finished.count() == 1) << "waited for the run to finish";
    watch.stop();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    const ResultsTable grid(form->StringGrid2);
    EXPECT_EQ(grid.cell(1, 1), "есть в индексе");
    EXPECT_EQ(grid.cell(1, 2), "ошибка: сервис не вернул ответ за 1 с");
    bool toldWaiting = false;
    for (const QString& text : said)
        toldWaiting =
            toldWaiting || text.contains(QStringLiteral("ждут ответа 1, самый давний 0 с"));
    EXPECT_TRUE(toldWaiting);
    app.reset();
    clearSettings();
}
