// The search back end in the window: the choice below the grid, the settings dialog and its
// check button, the settings kept between runs of the program (the key never in the settings
// file), and runs through the search API against a loopback service. The settings dialog is the
// real one; the other dialogs answer from FakeDialogs, but for a test of the real error box.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QScrollBar>
#include <QTextLayout>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <functional>
#include <memory>
#include <stdexcept>

#include "DeferredRuns.h"
#include "GuiSupport.h"
#include "Project1.h"
#include "ResultsTable.h"
#include "SearchApiServer.h"
#include "SearchStore.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "history/HistoryStore.h"
#include "output/OutputLock.h"

#include <sqlite3.h>

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The window keeps its settings in the user's settings folder and its keys in the desktop's
// secret store: for these tests, a settings folder of their own and no session bus, so that
// nothing of the user's is read or written and the keys stay in memory.
const bool kIsolated = isolateSettings();

const QString kIn = QStringLiteral("есть в индексе");
const QString kOut = QStringLiteral("нет в индексе");


std::string cell(TForm1& form, int column, int row) {
    return ResultsTable(form.StringGrid2).cell(column, row);
}

QString settingsFileName() {
    return QSettings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication))
        .fileName();
}

class SearchGui : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kIsolated);
        clearSettings();
        open();
    }
    void TearDown() override {
        app.reset();
        // The window tests elsewhere in this program start from the program's default.
        clearSettings();
    }

    // A new set of windows, as at the program's next start; deferred operations are polled
    // every `pollEvery`.
    void open(std::chrono::milliseconds pollEvery = std::chrono::milliseconds(20)) {
        app.reset();
        TForm1::Settings s;
        s.searchHost = "127.0.0.1:1";  // the program's own back end must not be asked
        s.probeUrl = api.url("/");
        s.authorPage = QUrl(QString::fromStdString(api.url("/author")));
        s.cloudEndpoint = api.url("/v2/web/search");
        s.deferred.operationsUrl = api.url("/operations");
        s.deferred.pollEvery = pollEvery;
        app = std::make_unique<Application>(s);
        form = app->Form1.get();
        dialogs = std::make_unique<FakeDialogs>();
        dialogs->settingsDialog = [this](EditedSettings& settings, bool sessionOnly,
                                         const SettingsChecker& check) {
            return app->editSettings(settings, sessionOnly, check);
        };
        form->setDialogs(dialogs.get());
    }

    void choose(Engine engine) {
        const int index = form->EngineBox->findData(int(engine));
        ASSERT_GE(index, 0);
        form->EngineBox->setCurrentIndex(index);
    }

    // Opens the settings dialog of the chosen back end, lets `act` fill it and closes it with
    // `accept` (OK) or Cancel.
    void editSettings(const std::function<void(SettingsDialog&)>& act, bool accept = true) {
        bool seen = false;
        onNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<SettingsDialog*>(w);
            seen = dialog != nullptr;
            if (dialog) act(*dialog);
            QTest::mouseClick(w->findChild<QPushButton*>(accept ? QStringLiteral("OkButton")
                                                                : QStringLiteral("CancelButton")),
                              Qt::LeftButton);
        });
        auto* button = form->findChild<QPushButton*>(QStringLiteral("SettingsButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
        ASSERT_TRUE(waitFor([&] { return seen && !QApplication::activeModalWidget(); },
                            "the dialog to open and close"));
    }

    // The check button pressed, and what the dialog then says.
    static QString check(SettingsDialog& dialog) {
        QSignalSpy finished(&dialog, &SettingsDialog::checkFinished);
        QTest::mouseClick(dialog.CheckButton, Qt::LeftButton);
        EXPECT_TRUE(finished.wait(60000) || finished.count() == 1) << "waited for the check to finish";
        return dialog.CheckResult->text();
    }

    void setCloud(const QString& folder, const QString& key) {
        choose(Engine::Cloud);
        editSettings([&](SettingsDialog& d) {
            d.FolderEdit->setText(folder);
            d.KeyEdit->setText(key);
        });
    }
    // The same with the deferred mode on.
    void setDeferredCloud(const QString& folder, const QString& key) {
        setCloud(folder, key);
        editSettings([&](SettingsDialog& d) { d.DeferredBox->setChecked(true); });
    }

    // Start, and the errors the window showed.
    QStringList start(const QString& pages, const QString& anchors) {
        form->Memo1->setPlainText(pages);
        form->Memo2->setPlainText(anchors);
        dialogs->errors.clear();
        QSignalSpy finished(form, &TForm1::runFinished);
        form->Button2->click();
        EXPECT_TRUE(finished.wait(60000) || finished.count() == 1) << "waited for the run to finish";
        EXPECT_FALSE(form->busy());
        return dialogs->errors;
    }

    // Start that the window refuses before a run begins; the window is not busy after it.
    void startRefused(const QString& pages, const QString& anchors) {
        form->Memo1->setPlainText(pages);
        form->Memo2->setPlainText(anchors);
        dialogs->errors.clear();
        form->Button2->click();
        EXPECT_FALSE(form->busy());
    }

    SearchApiServer api;
    std::unique_ptr<FakeDialogs> dialogs;  // before the windows that hold it: outlives them
    std::unique_ptr<Application> app;
    TForm1* form = nullptr;
};

}  // namespace

TEST_F(SearchGui, TheChoiceSitsBelowTheGridsButtonsAndDefaultsToTheProgramsOwnSearch) {
    auto* label = form->Panel3->findChild<QLabel*>(QStringLiteral("EngineLabel"));
    auto* box = form->Panel3->findChild<QComboBox*>(QStringLiteral("EngineBox"));
    auto* settings = form->Panel3->findChild<QPushButton*>(QStringLiteral("SettingsButton"));
    ASSERT_TRUE(label && box && settings);
    EXPECT_EQ(label->text(), QStringLiteral("Поиск:"));
    EXPECT_EQ(settings->text(), QStringLiteral("Настройки..."));
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Выдача Яндекса"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("API Яндекс Облака"));
    EXPECT_EQ(box->itemText(2), QStringLiteral("XML-сервис"));
    EXPECT_EQ(box->currentIndex(), 0);
    // The run's own settings are there whatever the back end.
    EXPECT_TRUE(settings->isEnabled());

    // Inside the panel, below the save and clear buttons, clear of each other, texts whole.
    const QRect panel(QPoint(0, 0), form->Panel3->size());
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(box),
                       static_cast<QWidget*>(settings)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(panel.contains(w->geometry()));
        EXPECT_GT(w->y(), form->Button3->geometry().bottom());
        EXPECT_LT(w->geometry().bottom(), form->Panel3->height() - 4);
        EXPECT_LE(w->sizeHint().width(), w->width()) << "text cut short";
    }
    EXPECT_FALSE(label->geometry().intersects(box->geometry()));
    EXPECT_FALSE(box->geometry().intersects(settings->geometry()));
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(settings->font().bold());

    choose(Engine::Cloud);
    EXPECT_TRUE(settings->isEnabled());
    choose(Engine::Html);
    EXPECT_TRUE(settings->isEnabled());
}

TEST_F(SearchGui, TheCloudDialogChecksTheSettingsAgainstTheService) {
    choose(Engine::Cloud);
    QString works, note, noFolder;
    editSettings([&](SettingsDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("SettingsDialog"));
        EXPECT_EQ(d.minimumSize(), d.maximumSize());
        EXPECT_EQ(d.font(), form->font());
        for (QLabel* l : {d.FolderLabel, d.KeyLabel, d.SearchTypeLabel, d.RegionLabel}) {
            ASSERT_NE(l, nullptr);
            EXPECT_TRUE(l->font().bold());
            EXPECT_LE(l->sizeHint().width(), l->width()) << l->text().toStdString();
        }
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("FolderEdit")), d.FolderEdit);
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("KeyEdit")), d.KeyEdit);
        EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("SearchTypeBox")), d.SearchTypeBox);
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("RegionEdit")), d.RegionEdit);
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("UrlEdit")), nullptr);
        EXPECT_EQ(d.KeyEdit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.SearchTypeBox->count(), 3);
        EXPECT_EQ(d.CheckButton->text(), QStringLiteral("Проверить"));
        note = d.KeyNote->text();

        noFolder = check(d);  // nothing sent: the folder is missing
        d.FolderEdit->setText(QStringLiteral("b1g-folder"));
        d.KeyEdit->setText(QStringLiteral("AQVN-secret-key"));
        d.SearchTypeBox->setCurrentIndex(1);
        d.RegionEdit->setText(QStringLiteral("213"));
        works = check(d);
    });
    EXPECT_TRUE(noFolder.startsWith(QStringLiteral("Настройки не работают."))) << noFolder.toStdString();
    // The window tells the core's messages in its own language.
    EXPECT_TRUE(noFolder.contains(QStringLiteral("Не указан ID каталога"))) << noFolder.toStdString();
    EXPECT_TRUE(works.startsWith(QStringLiteral("Настройки работают"))) << works.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("до её закрытия"))) << note.toStdString();

    const std::vector<SeenRequest> seen = api.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v2/web/search");
    EXPECT_EQ(headerValue(seen[0].head, "Authorization"), "Api-Key AQVN-secret-key");
    EXPECT_NE(seen[0].body.find("\"b1g-folder\""), std::string::npos);
    EXPECT_NE(seen[0].body.find("SEARCH_TYPE_COM"), std::string::npos);
    // The international search type ranks by no region: the one typed is left out.
    EXPECT_EQ(seen[0].body.find("\"213\""), std::string::npos);
}

TEST_F(SearchGui, TheXmlDialogSaysPlainlyThatAWrongKeyDoesNotWork) {
    choose(Engine::Xml);
    const QString key = QStringLiteral("K3y-0f-th3-r3s3ll3r");
    QString wrong, right;
    editSettings([&](SettingsDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("FolderEdit")), nullptr);
        ASSERT_NE(d.UrlEdit, nullptr);
        EXPECT_EQ(d.KeyEdit->echoMode(), QLineEdit::Password);
        d.KeyEdit->setText(key);
        d.UrlEdit->setPlainText(QString::fromStdString(api.url("/badkey?user=7&key={key}&query={query}")));
        wrong = check(d);
        d.UrlEdit->setPlainText(QString::fromStdString(api.url("/search?user=7&key={key}&query={query}")));
        right = check(d);
    });
    EXPECT_TRUE(wrong.startsWith(QStringLiteral("Настройки не работают."))) << wrong.toStdString();
    EXPECT_TRUE(wrong.contains(QStringLiteral("Проверьте API-ключ"))) << wrong.toStdString();
    EXPECT_FALSE(wrong.contains(key)) << wrong.toStdString();
    EXPECT_TRUE(right.startsWith(QStringLiteral("Настройки работают"))) << right.toStdString();
    const std::vector<SeenRequest> seen = api.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_NE(seen[0].target.find("key=" + key.toStdString()), std::string::npos);
}

TEST_F(SearchGui, ACheckThatHangsLeavesTheDialogAliveAndCancelEndsIt) {
    choose(Engine::Xml);
    bool responsive = false;
    editSettings(
        [&](SettingsDialog& d) {
            d.UrlEdit->setPlainText(QString::fromStdString(api.url("/stall?query={query}")));
            QTest::mouseClick(d.CheckButton, Qt::LeftButton);
            EXPECT_EQ(d.CheckResult->text(), QStringLiteral("Проверка..."));
            EXPECT_FALSE(d.CheckButton->isEnabled());
            // The service never answers, and the dialog still takes what is typed.
            ASSERT_TRUE(waitFor([&] { return !api.seen().empty(); }, "the check's request"));
            d.KeyEdit->clear();
            QTest::keyClicks(d.KeyEdit, QStringLiteral("typed"));
            responsive = d.KeyEdit->text() == QStringLiteral("typed");
        },
        false);  // Cancel stops the check; editSettings waits for the dialog to be gone
    EXPECT_TRUE(responsive);
}

TEST_F(SearchGui, TheSettingsAreKeptForTheNextStartButNeverTheKey) {
    const QString key = QStringLiteral("AQVN-never-in-a-file-0042");
    choose(Engine::Cloud);
    editSettings([&](SettingsDialog& d) {
        d.FolderEdit->setText(QStringLiteral("b1g-kept-folder"));
        d.KeyEdit->setText(key);
        d.SearchTypeBox->setCurrentIndex(2);
        d.RegionEdit->setText(QStringLiteral("11316"));
    });
    choose(Engine::Xml);
    editSettings([&](SettingsDialog& d) {
        d.UrlEdit->setPlainText(QStringLiteral("https://xml.example/search?key={key}&query={query}"));
        d.KeyEdit->setText(QStringLiteral("xml-secret-77"));
    });
    choose(Engine::Cloud);
    // Cancel keeps nothing of what was typed.
    editSettings([&](SettingsDialog& d) { d.FolderEdit->setText(QStringLiteral("typed-then-cancelled")); },
                 false);

    open();
    EXPECT_EQ(form->EngineBox->currentData().toInt(), int(Engine::Cloud));
    EXPECT_TRUE(form->SettingsButton->isEnabled());
    editSettings([&](SettingsDialog& d) {
        EXPECT_EQ(d.FolderEdit->text(), QStringLiteral("b1g-kept-folder"));
        EXPECT_EQ(d.SearchTypeBox->currentIndex(), 2);
        EXPECT_EQ(d.RegionEdit->text(), QStringLiteral("11316"));
        // No secret store here: the key lasts as long as the program runs.
        EXPECT_EQ(d.KeyEdit->text(), key);
    });
    choose(Engine::Xml);
    editSettings([&](SettingsDialog& d) {
        EXPECT_EQ(d.UrlEdit->toPlainText(), QStringLiteral("https://xml.example/search?key={key}&query={query}"));
    });

    app.reset();
    QFile file(settingsFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << settingsFileName().toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("b1g-kept-folder"));
    EXPECT_TRUE(bytes.contains("xml.example"));
    EXPECT_FALSE(bytes.contains(key.toUtf8()));
    EXPECT_FALSE(bytes.contains("xml-secret-77"));
    EXPECT_FALSE(bytes.contains("never-in-a-file"));
}

TEST_F(SearchGui, ACloudRunFillsTheGridWithTheServicesVerdicts) {
    setCloud(QStringLiteral("b1g-run"), QStringLiteral("AQVN-run-key"));
    const QStringList errors =
        start(QStringLiteral("site.example\nabsent.example\nother-site.example\nrefused.example"),
              QStringLiteral("some anchor\nan anchor\nthird anchor\nfourth anchor"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(cell(*form, 0, 1), "site.example/some anchor");
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 1)), kIn);
    EXPECT_EQ(QString::fromStdString(cell(*form, 2, 1)), kIn);
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 2)), kOut);
    EXPECT_EQ(QString::fromStdString(cell(*form, 2, 2)), kOut);
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 3)), kOut);
    EXPECT_EQ(QString::fromStdString(cell(*form, 2, 3)), kOut);
    // A refused query fails its row alone; the run went on to it and past it.
    EXPECT_EQ(cell(*form, 1, 4).rfind("ошибка: ", 0), 0u) << cell(*form, 1, 4);
    EXPECT_EQ(cell(*form, 2, 4).rfind("ошибка: ", 0), 0u) << cell(*form, 2, 4);

    // The link query goes first; the first row's found its page, whose own query was not sent.
    const std::vector<SeenRequest> seen = api.seen();
    ASSERT_EQ(seen.size(), 7u);
    for (const SeenRequest& r : seen) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(headerValue(r.head, "Authorization"), "Api-Key AQVN-run-key");
    }
    EXPECT_EQ(seen[0].queryText, "\"some anchor\" url:site.example | url:www.site.example");
    EXPECT_TRUE(form->Button2->isEnabled());
}

TEST_F(SearchGui, ARunThroughTheProxyBoxReachesTheServiceThroughTheProxy) {
    const Services services = Services::find();
    if (!services.proxy) GTEST_SKIP() << "tinyproxy is not running";
    setCloud(QStringLiteral("b1g-proxy"), QStringLiteral("AQVN-proxy-key"));
    form->CheckBox3->setChecked(true);
    form->Edit1->setText(QStringLiteral("127.0.0.1:%1").arg(services.proxy));
    form->CheckBox2->setChecked(false);
    const QStringList errors = start(QStringLiteral("site.example"), {});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 1)), kIn);
    const std::vector<SeenRequest> seen = api.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().method, "POST");
    EXPECT_NE(headerValue(seen.back().head, "Via").find("tinyproxy"), std::string::npos)
        << seen.back().head;
}

// The real error box: settings that cannot work stop Start before anything is sent.
TEST_F(SearchGui, SettingsThatCannotWorkAreShownBeforeAnyRequest) {
    setCloud({}, QStringLiteral("AQVN-key"));
    form->setDialogs(app.get());
    form->Memo1->setPlainText(QStringLiteral("site.example"));
    form->Memo2->setPlainText(QStringLiteral("anchor"));
    auto error = std::make_shared<QString>();
    const QPointer<QTimer> watch = onNextModal([error](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) *error = box->text();
        w->close();
    });
    form->Button2->click();
    EXPECT_TRUE(waitFor([&] { return !error->isEmpty(); }, "the error box"));
    EXPECT_FALSE(form->busy());
    delete watch.data();
    EXPECT_TRUE(error->contains(QStringLiteral("Не указан ID каталога"))) << error->toStdString();
    EXPECT_TRUE(api.seen().empty());
    EXPECT_EQ(cell(*form, 0, 1), "");
    EXPECT_TRUE(form->Button2->isEnabled());
    EXPECT_TRUE(form->EngineBox->isEnabled());
}

// The cloud service's address: the program's by default, another (a mirror, a gateway) when
// given, for the check and the runs alike, and kept for the next start; given back as the
// program's own, nothing of it is kept, so that it follows the program's.
TEST_F(SearchGui, TheCloudServiceCanBeAskedAtAnotherAddress) {
    const QString standard = QString::fromStdString(api.url("/v2/web/search"));
    const QString mirror = QString::fromStdString(api.url("/mirror/v2/web/search"));
    choose(Engine::Cloud);
    QString shown, checked;
    editSettings([&](SettingsDialog& d) {
        ASSERT_NE(d.EndpointEdit, nullptr);
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("EndpointEdit")), d.EndpointEdit);
        EXPECT_TRUE(d.EndpointLabel->font().bold());
        EXPECT_LE(d.EndpointLabel->sizeHint().width(), d.EndpointLabel->width());
        shown = d.EndpointEdit->text();
        d.FolderEdit->setText(QStringLiteral("b1g-mirror"));
        d.KeyEdit->setText(QStringLiteral("AQVN-mirror"));
        d.EndpointEdit->setText(mirror);
        checked = check(d);
    });
    EXPECT_EQ(shown, standard);
    EXPECT_TRUE(checked.startsWith(QStringLiteral("Настройки работают"))) << checked.toStdString();

    open();
    editSettings([&](SettingsDialog& d) { shown = d.EndpointEdit->text(); });
    EXPECT_EQ(shown, mirror);
    form->CheckBox2->setChecked(false);
    const QStringList errors = start(QStringLiteral("site.example"), {});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 1)), kIn);
    const std::vector<SeenRequest> seen = api.seen();
    ASSERT_EQ(seen.size(), 2u);  // the check's and the run's
    for (const SeenRequest& r : seen) EXPECT_EQ(r.target, "/mirror/v2/web/search");

    editSettings([&](SettingsDialog& d) { d.EndpointEdit->setText(standard); });
    app.reset();
    QFile file(settingsFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << settingsFileName().toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("b1g-mirror"));
    EXPECT_FALSE(bytes.contains("mirror/v2")) << bytes.toStdString();
}

// What the check said is about the fields as they were: any change takes it away.
TEST_F(SearchGui, AVerdictGoesOnceAFieldChanges) {
    struct Case {
        Engine engine;
        const char* field;
        std::function<void(SettingsDialog&)> change;
    } cases[] = {
        {Engine::Cloud, "folder", [](SettingsDialog& d) { d.FolderEdit->setText(QStringLiteral("b1g")); }},
        {Engine::Cloud, "key", [](SettingsDialog& d) { d.KeyEdit->setText(QStringLiteral("k")); }},
        {Engine::Cloud, "address",
         [](SettingsDialog& d) { d.EndpointEdit->setText(QStringLiteral("https://gw.example/")); }},
        {Engine::Cloud, "search type", [](SettingsDialog& d) { d.SearchTypeBox->setCurrentIndex(2); }},
        {Engine::Cloud, "region", [](SettingsDialog& d) { d.RegionEdit->setText(QStringLiteral("2")); }},
        {Engine::Xml, "template",
         [](SettingsDialog& d) { d.UrlEdit->setPlainText(QStringLiteral("https://x.example/?q={query}")); }},
        {Engine::Xml, "key", [](SettingsDialog& d) { d.KeyEdit->setText(QStringLiteral("k")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        choose(c.engine);
        QString before, after = QStringLiteral("not looked at");
        editSettings(
            [&](SettingsDialog& d) {
                before = check(d);  // a folder or a template missing: nothing is sent
                c.change(d);
                after = d.CheckResult->text();
            },
            false);
        EXPECT_TRUE(before.startsWith(QStringLiteral("Настройки не работают."))) << before.toStdString();
        EXPECT_EQ(after, QString());
    }
    EXPECT_TRUE(api.seen().empty());
}

// A URL template longer than a line shows whole, broken over the field's lines.
TEST_F(SearchGui, ALongUrlTemplateShowsWhole) {
    const QString longTemplate = QStringLiteral(
        "https://yandex.ru/search/xml?user=uid-abcdefgh&key={key}&query={query}&l10n=ru&sortby=rlv"
        "&filter=none&groupby=attr%3D%22%22.mode%3Dflat.groups-on-page%3D10.docs-in-group%3D1");
    choose(Engine::Xml);
    bool scrolls = true;
    QString kept;
    editSettings([&](SettingsDialog& d) {
        d.UrlEdit->setPlainText(longTemplate);
        QApplication::processEvents();
        scrolls = d.UrlEdit->verticalScrollBar()->maximum() > 0 ||
                  d.UrlEdit->horizontalScrollBar()->maximum() > 0;
        kept = d.settings().search.apiUrl.c_str();
    });
    EXPECT_FALSE(scrolls) << "part of the template is out of sight";
    EXPECT_EQ(kept, longTemplate);
}

// The program's own search has nothing of the service to set: its dialog holds the run's own
// settings only, the ones every back end's dialog holds too.
TEST_F(SearchGui, TheResultPagesDialogHoldsTheRunsOwnSettings) {
    choose(Engine::Html);
    editSettings([&](SettingsDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Настройки: Выдача Яндекса"));
        ASSERT_NE(d.HtmlNote, nullptr);
        EXPECT_FALSE(d.HtmlNote->text().isEmpty());
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("KeyEdit")), nullptr);
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("CheckButton")), nullptr);
        ASSERT_NE(d.RunBox, nullptr);
        EXPECT_EQ(d.RunBox->title(), QStringLiteral("Проверка"));
        EXPECT_TRUE(d.RunBox->isAncestorOf(d.PauseEdit));
        EXPECT_EQ(d.PauseEdit->text(), QString());
        EXPECT_LT(d.RunBox->geometry().bottom(), d.OkButton->y());
        EXPECT_LT(d.PauseLabel->geometry().right(), d.PauseEdit->x());
        EXPECT_LE(d.PauseLabel->sizeHint().width(), d.PauseLabel->width());
        d.PauseEdit->setText(QStringLiteral("0"));
    });
    open();
    EXPECT_EQ(form->EngineBox->currentData().toInt(), int(Engine::Html));
    QString shown;
    editSettings([&](SettingsDialog& d) { shown = d.PauseEdit->text(); });
    EXPECT_EQ(shown, QStringLiteral("0"));
    // The same run settings in a service's dialog; emptied, the back end's own again.
    choose(Engine::Cloud);
    editSettings([&](SettingsDialog& d) {
        shown = d.PauseEdit->text();
        EXPECT_GT(d.RunBox->y(), d.CheckResult->geometry().bottom());
        d.PauseEdit->clear();
    });
    EXPECT_EQ(shown, QStringLiteral("0"));
    open();
    editSettings([&](SettingsDialog& d) { shown = d.PauseEdit->text(); });
    EXPECT_EQ(shown, QString());
}

// The check button's worker: whatever the check throws ends the check, not the program, and the
// dialog says so in words the user can read: the checker's own messages in the window's
// language, and what escapes it in UTF-8 (the C++ library speaks the desktop's language).
TEST(SettingsCheckFailures, AnythingTheCheckThrowsIsShownReadably) {
    struct Case {
        const char* name;
        std::function<SettingsCheck()> check;
        QString shown;
    } cases[] = {
        {"a verdict", [] { return SettingsCheck{false, Message::said("ключ не подошёл")}; },
         QStringLiteral("Настройки не работают. ключ не подошёл")},
        {"settings that work",
         [] { return SettingsCheck{true, Message::Id::SettingsWork}; },
         QStringLiteral("Настройки работают: сервис ответил на запрос.")},
        {"a std::exception in UTF-8",
         []() -> SettingsCheck { throw std::runtime_error("сбой соединения"); },
         QStringLiteral("Настройки не работают. сбой соединения")},
        {"something that is no std::exception", []() -> SettingsCheck { throw 42; },
         QStringLiteral("Настройки не работают. проверка оборвалась непредвиденной ошибкой.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchSettings settings;
        settings.engine = Engine::Cloud;
        SettingsDialog dialog(EditedSettings{settings, {}}, true,
                      [&c](const SearchSettings&, StopFlag&) { return c.check(); });
        QSignalSpy finished(&dialog, &SettingsDialog::checkFinished);
        dialog.CheckButton->click();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "the check never ended";
        EXPECT_EQ(dialog.CheckResult->text(), c.shown);
        EXPECT_TRUE(dialog.CheckButton->isEnabled());
    }
}

TEST(SettingsDialog, TheCloudAddressDefaultsToTheOfficialOne) {
    EXPECT_EQ(TForm1::Settings().cloudEndpoint, kCloudEndpoint);
    SearchSettings settings;
    settings.engine = Engine::Cloud;
    SettingsDialog dialog(EditedSettings{settings, {}}, true, {});
    EXPECT_EQ(dialog.EndpointEdit->text().toStdString(), kCloudEndpoint);
    EXPECT_EQ(dialog.settings().search.apiUrl, kCloudEndpoint);
}

// A plain-HTTP address sends the key in clear: the dialog says so beside it, and stops saying so
// once the address is encrypted again.
TEST(SettingsDialog, APlainHttpAddressIsMarkedUnencrypted) {
    SearchSettings cloud;
    cloud.engine = Engine::Cloud;
    SettingsDialog c(EditedSettings{cloud, {}}, true, {});
    ASSERT_NE(c.ClearTextNote, nullptr);
    EXPECT_EQ(c.ClearTextNote->text(), QString());
    c.EndpointEdit->setText(QStringLiteral("http://gateway.example/v2/web/search"));
    EXPECT_EQ(c.ClearTextNote->text(), QStringLiteral("без шифрования"));

    SearchSettings xml;
    xml.engine = Engine::Xml;
    xml.apiUrl = "http://reseller.example/search?key={key}&query={query}";
    SettingsDialog x(EditedSettings{xml, {}}, true, {});
    EXPECT_EQ(x.ClearTextNote->text(), QStringLiteral("без шифрования"));
    x.UrlEdit->setPlainText(QStringLiteral("https://reseller.example/search?query={query}"));
    EXPECT_EQ(x.ClearTextNote->text(), QString());
}

// A verdict long enough for several lines (a certificate failure naming the address) shows
// whole: the dialog makes room below it, and no word runs past its edge.
TEST(SettingsDialog, ALongVerdictIsShownWhole) {
    const std::string message =
        "Не удалось проверить сертификат сервиса поиска (SSL: no alternative certificate subject "
        "name matches target host name 'searchapi.gateway.corporate-network.example.internal'). "
        "Проверьте адрес сервиса https://searchapi.gateway.corporate-network.example.internal:8443"
        "/api/v2/web/search и хранилище сертификатов системы.";
    SearchSettings settings;
    settings.engine = Engine::Cloud;
    SettingsDialog dialog(EditedSettings{settings, {}}, true, [&](const SearchSettings&, StopFlag&) {
        return SettingsCheck{false, Message::said(message)};
    });
    const int heightBefore = dialog.height();
    QSignalSpy finished(&dialog, &SettingsDialog::checkFinished);
    dialog.CheckButton->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "the check never ended";
    const QLabel* result = dialog.CheckResult;
    EXPECT_EQ(result->text().toStdString(), "Настройки не работают. " + message);
    EXPECT_GE(result->height(), result->heightForWidth(result->width()));
    EXPECT_TRUE(QRect(QPoint(0, 0), dialog.size()).contains(result->geometry()));
    EXPECT_GT(dialog.RunBox->y(), result->geometry().bottom());
    EXPECT_GT(dialog.OkButton->y(), dialog.RunBox->geometry().bottom());
    EXPECT_LE(dialog.OkButton->geometry().bottom(), dialog.height());
    EXPECT_GT(dialog.height(), heightBefore);
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    QTextLayout layout(result->text(), result->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(result->width());
        EXPECT_LE(line.naturalTextWidth(), result->width()) << "a line runs past the edge";
    }
    layout.endLayout();
}

// A check that ends after a field has changed says nothing: its verdict is about settings no
// longer there.
TEST(SettingsDialog, AVerdictOnFieldsSinceChangedIsNotShown) {
    std::atomic<bool> release{false};
    SearchSettings settings;
    settings.engine = Engine::Cloud;
    SettingsDialog dialog(EditedSettings{settings, {}}, true, [&](const SearchSettings&, StopFlag&) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return SettingsCheck{true, Message::Id::SettingsWork};
    });
    QSignalSpy finished(&dialog, &SettingsDialog::checkFinished);
    dialog.CheckButton->click();
    dialog.FolderEdit->setText(QStringLiteral("typed meanwhile"));
    release = true;
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "the check never ended";
    EXPECT_EQ(dialog.CheckResult->text(), QString());
    EXPECT_TRUE(dialog.CheckButton->isEnabled());
}

// The cloud service signs in with an API key or, for a user's own account, with an IAM token:
// one masked field for whichever is chosen, both kept in the secret store and never in the
// settings file, and the check and the runs send the chosen one.
TEST_F(SearchGui, TheCloudSignsInWithAKeyOrAnIamToken) {
    const QString key = QStringLiteral("AQVN-kept-key-5150");
    const QString token = QStringLiteral("t1.iam-token-never-in-a-file");
    choose(Engine::Cloud);
    QString note, checked, labelForToken;
    bool tokenFieldStartedEmpty = false;
    editSettings([&](SettingsDialog& d) {
        ASSERT_TRUE(d.AuthKeyButton && d.AuthTokenButton && d.TokenNote);
        EXPECT_EQ(d.AuthKeyButton->text(), QStringLiteral("API-ключ"));
        EXPECT_EQ(d.AuthTokenButton->text(), QStringLiteral("IAM-токен"));
        EXPECT_TRUE(d.AuthKeyButton->isChecked());
        EXPECT_EQ(d.KeyLabel->text(), QStringLiteral("API-ключ:"));
        for (QWidget* w : std::initializer_list<QWidget*>{d.AuthKeyButton, d.AuthTokenButton,
                                                         d.TokenNote, d.AuthLabel}) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(QRect(QPoint(0, 0), d.size()).contains(w->geometry()));
            EXPECT_LE(w->sizeHint().width(), w->width()) << "text cut short";
        }
        EXPECT_FALSE(d.AuthKeyButton->geometry().intersects(d.AuthTokenButton->geometry()));
        EXPECT_LE(d.TokenNote->heightForWidth(d.TokenNote->width()), d.TokenNote->height());
        EXPECT_FALSE(d.TokenNote->geometry().intersects(d.EndpointEdit->geometry()));
        note = d.TokenNote->text();
        d.FolderEdit->setText(QStringLiteral("b1g-token"));
        d.KeyEdit->setText(key);
        d.AuthTokenButton->click();
        labelForToken = d.KeyLabel->text();
        tokenFieldStartedEmpty = d.KeyEdit->text().isEmpty();
        EXPECT_EQ(d.KeyEdit->echoMode(), QLineEdit::Password);
        d.KeyEdit->setText(token);
        checked = check(d);
    });
    EXPECT_TRUE(note.contains(QStringLiteral("12 часов"))) << note.toStdString();
    EXPECT_EQ(labelForToken, QStringLiteral("IAM-токен:"));
    EXPECT_TRUE(tokenFieldStartedEmpty) << "the key was shown as the token";
    EXPECT_TRUE(checked.startsWith(QStringLiteral("Настройки работают"))) << checked.toStdString();

    form->CheckBox2->setChecked(false);
    QStringList errors = start(QStringLiteral("site.example"), {});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 1)), kIn);
    std::vector<SeenRequest> seen = api.seen();
    ASSERT_EQ(seen.size(), 2u);  // the check's and the run's
    for (const SeenRequest& r : seen)
        EXPECT_EQ(headerValue(r.head, "Authorization"), "Bearer " + token.toStdString());

    // At the next start the token is still the choice, and the key is still kept beside it.
    open();
    QString shownToken, shownKey;
    editSettings([&](SettingsDialog& d) {
        EXPECT_TRUE(d.AuthTokenButton->isChecked());
        shownToken = d.KeyEdit->text();
        d.AuthKeyButton->click();
        shownKey = d.KeyEdit->text();
    });
    EXPECT_EQ(shownToken, token);
    EXPECT_EQ(shownKey, key);
    form->CheckBox2->setChecked(false);
    errors = start(QStringLiteral("site.example"), {});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    seen = api.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(headerValue(seen.back().head, "Authorization"), "Api-Key " + key.toStdString());

    app.reset();
    QFile file(settingsFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << settingsFileName().toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("b1g-token"));
    EXPECT_FALSE(bytes.contains("never-in-a-file")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(key.toUtf8())) << bytes.toStdString();
}

// The hourly budget and the codes asked again are the run's: kept for the next start, and
// handed to the service's back end. A reseller's "no free channel" (110) ends the run unless
// it is listed.
TEST_F(SearchGui, TheHourlyQuotaAndTheRetriedCodesAreKeptAndApplied) {
    setCloud(QStringLiteral("b1g-retry"), QStringLiteral("AQVN-retry"));
    QString quotaPlaceholder;
    editSettings([&](SettingsDialog& d) {
        ASSERT_TRUE(d.QuotaEdit && d.RetryEdit);
        EXPECT_TRUE(d.RunBox->isAncestorOf(d.QuotaEdit));
        EXPECT_TRUE(d.RunBox->isAncestorOf(d.RetryEdit));
        EXPECT_EQ(d.QuotaLabel->text(), QStringLiteral("Запросов в час:"));
        EXPECT_EQ(d.RetryLabel->text(), QStringLiteral("Повторять коды:"));
        for (QLabel* l : {d.PauseLabel, d.QuotaLabel, d.RetryLabel}) {
            SCOPED_TRACE(l->text().toStdString());
            EXPECT_LE(l->sizeHint().width(), l->width()) << "text cut short";
            EXPECT_TRUE(QRect(QPoint(0, 0), d.RunBox->size()).contains(l->geometry()));
        }
        EXPECT_LT(d.PauseEdit->geometry().bottom(), d.QuotaEdit->y());
        EXPECT_LT(d.QuotaEdit->geometry().bottom(), d.RetryEdit->y());
        EXPECT_TRUE(QRect(QPoint(0, 0), d.RunBox->size()).contains(d.RetryEdit->geometry()));
        EXPECT_EQ(d.QuotaEdit->text(), QString());
        EXPECT_EQ(d.RetryEdit->text(), QString());
        quotaPlaceholder = d.QuotaEdit->placeholderText();
        // Letters never get in.
        QTest::keyClicks(d.QuotaEdit, QStringLiteral("5x0"));
        QTest::keyClicks(d.RetryEdit, QStringLiteral("110;, 111a"));
    });
    EXPECT_EQ(quotaPlaceholder, QStringLiteral("10000"));

    open();
    QString quota, codes;
    editSettings([&](SettingsDialog& d) {
        quota = d.QuotaEdit->text();
        codes = d.RetryEdit->text();
    });
    EXPECT_EQ(quota, QStringLiteral("50"));
    EXPECT_EQ(codes, QStringLiteral("110, 111"));
    form->CheckBox2->setChecked(false);
    QStringList errors = start(QStringLiteral("channel.example"), {});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 1)), kIn);
    ASSERT_EQ(api.seen().size(), 2u) << "code 110 was not asked again";

    // Emptied, the program's own again: code 110 ends the run.
    editSettings([&](SettingsDialog& d) {
        d.QuotaEdit->clear();
        d.RetryEdit->clear();
    });
    open();
    editSettings([&](SettingsDialog& d) {
        quota = d.QuotaEdit->text();
        codes = d.RetryEdit->text();
    });
    EXPECT_EQ(quota, QString());
    EXPECT_EQ(codes, QString());
    form->CheckBox2->setChecked(false);
    errors = start(QStringLiteral("another-channel.example"), {});
    EXPECT_EQ(errors.size(), 1) << "code 110 was asked again though no longer listed";
}

// While the hourly budget is spent the run waits, and the window says until when; Stop still
// ends the wait.
TEST_F(SearchGui, AWaitForTheHourlyQuotaIsShownInTheStatusLine) {
    setCloud(QStringLiteral("b1g-quota"), QStringLiteral("AQVN-quota"));
    editSettings([&](SettingsDialog& d) { d.QuotaEdit->setText(QStringLiteral("1")); });
    form->Memo1->setPlainText(QStringLiteral("site.example"));
    form->Memo2->setPlainText(QStringLiteral("absent anchor"));
    QSignalSpy finished(form, &TForm1::runFinished);
    const QDateTime before = QDateTime::currentDateTime().addSecs(3600);
    form->Button2->click();
    // The link query goes and finds nothing; the page query would be the second of the hour.
    ASSERT_TRUE(waitFor([&] { return !form->StatusLine->text().isEmpty(); },
                        "the status line to tell of the wait"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(3600);
    const QString said = form->StatusLine->text();
    EXPECT_TRUE(form->busy());
    EXPECT_EQ(api.seen().size(), 1u);
    const QString pattern =
        QStringLiteral("Квота запросов на час исчерпана: ждём до %1, затем проверка продолжится.");
    const auto at = [](const QDateTime& t) {
        return t.date() == QDate::currentDate() ? t.toString(QStringLiteral("HH:mm"))
                                                : t.toString(QStringLiteral("dd.MM HH:mm"));
    };
    EXPECT_TRUE(said == pattern.arg(at(before)) || said == pattern.arg(at(after)))
        << said.toStdString();

    form->Button2->click();  // Stop
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "waited for the run to stop";
    EXPECT_FALSE(form->busy());
    EXPECT_EQ(api.seen().size(), 1u);
    // The wait is over: the line no longer says the run goes on, but what it sent.
    EXPECT_EQ(form->StatusLine->text(),
              QStringLiteral("Платных запросов отправлено: 1 (без планирования было бы 2)."));
}

// A run of the API that may send more paid queries than the user set asks first, saying what
// they may cost; "No" sends nothing. After the run the status line says what it sent.
TEST_F(SearchGui, APaidRunAboveTheThresholdAsksFirstAndTellsWhatItSent) {
    setCloud(QStringLiteral("b1g-cost"), QStringLiteral("AQVN-cost"));
    QString placeholder;
    editSettings([&](SettingsDialog& d) {
        ASSERT_TRUE(d.ConfirmEdit && d.ConfirmLabel);
        EXPECT_TRUE(d.RunBox->isAncestorOf(d.ConfirmEdit));
        EXPECT_EQ(d.ConfirmLabel->text(), QStringLiteral("Спрашивать свыше:"));
        EXPECT_LE(d.ConfirmLabel->sizeHint().width(), d.ConfirmLabel->width()) << "text cut short";
        EXPECT_LT(d.RetryEdit->geometry().bottom(), d.ConfirmEdit->y());
        EXPECT_TRUE(QRect(QPoint(0, 0), d.RunBox->size()).contains(d.ConfirmEdit->geometry()));
        EXPECT_EQ(d.ConfirmEdit->text(), QString());
        placeholder = d.ConfirmEdit->placeholderText();
        QTest::keyClicks(d.ConfirmEdit, QStringLiteral("4x"));  // letters never get in
    });
    EXPECT_EQ(placeholder, QStringLiteral("1000 запросов"));

    // Two pages and three pages-and-anchors: five queries at most, above the four set.
    const QString pages = QStringLiteral("site.example\nsite.example\nabsent.example");
    const QString anchors = QStringLiteral("a\nb\nc");
    form->Memo1->setPlainText(pages);
    form->Memo2->setPlainText(anchors);
    dialogs->confirmations = {false};
    form->Button2->click();
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(dialogs->questions[0],
              QStringLiteral("Проверка может отправить до 5 платных запросов к API: около 2,44 ₽ "
                             "по 488 ₽ за 1000 (дневная цена Яндекса на декабрь 2026). Начать "
                             "проверку?"));
    EXPECT_FALSE(form->busy());
    EXPECT_TRUE(api.seen().empty());
    EXPECT_EQ(cell(*form, 0, 1), "");

    dialogs->confirmations = {true};
    const QStringList errors = start(pages, anchors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(dialogs->questions.size(), 2);
    // The link queries of site.example found it; absent.example took its page query too.
    EXPECT_EQ(api.seen().size(), 4u);
    EXPECT_EQ(form->StatusLine->text(),
              QStringLiteral("Платных запросов отправлено: 4 (без планирования было бы 6)."));
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 2)), kIn);
    EXPECT_EQ(QString::fromStdString(cell(*form, 2, 3)), kOut);

    // Kept for the next start; a run within it asks nothing.
    open();
    QString kept;
    editSettings([&](SettingsDialog& d) { kept = d.ConfirmEdit->text(); });
    EXPECT_EQ(kept, QStringLiteral("4"));
    form->CheckBox2->setChecked(false);
    start(QStringLiteral("site.example"), {});
    EXPECT_EQ(dialogs->questions.size(), 0);
}

// What the run's fields must hold: a list the back end cannot use keeps the dialog open and
// says what to fix; corrected, it is taken.
TEST(SettingsDialog, RunSettingsTheRunCannotUseAreRefused) {
    struct Case {
        const char* quota;
        const char* codes;
        const char* says;  // empty: taken
    } cases[] = {
        {"", "", ""},
        {"1", " 110 , 111", ""},
        {"", "110,", "Повторять коды"},
        {"0", "", "Запросов в час"},
        {"", "110,,111", "Повторять коды"},
        {"", ",", "Повторять коды"},
        {"", "1 2", "Повторять коды"},
        {"", "99999999999", "Повторять коды"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quota) + " | " + c.codes);
        SearchSettings settings;
        settings.engine = Engine::Xml;
        SettingsDialog dialog(EditedSettings{settings, {}, false}, true, {});
        dialog.QuotaEdit->setText(QString::fromUtf8(c.quota));
        dialog.RetryEdit->setText(QString::fromUtf8(c.codes));
        const int heightBefore = dialog.height();
        dialog.accept();
        const QString says = QString::fromUtf8(c.says);
        if (says.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.RunProblem->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.RunProblem->text().startsWith(says)) << dialog.RunProblem->text().toStdString();
        EXPECT_GT(dialog.height(), heightBefore);
        EXPECT_GT(dialog.OkButton->y(), dialog.RunBox->geometry().bottom());
        EXPECT_LE(dialog.RunProblem->heightForWidth(dialog.RunProblem->width()),
                  dialog.RunProblem->height());
        dialog.QuotaEdit->clear();
        dialog.RetryEdit->setText(QStringLiteral("110"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.RunProblem->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.settings().run.retryCodes, std::vector<int>{110});
    }
}

// The shell's question before a paid run: "Нет" unless "Да" is clicked, so that neither Enter
// nor Escape spends money.
TEST_F(SearchGui, TheCostQuestionSpendsNothingUnlessYesIsClicked) {
    const struct {
        const char* how;
        std::function<void(QMessageBox&)> answer;
        bool started;
    } cases[] = {
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"Да",
         [](QMessageBox& box) {
             QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("YesButton")),
                               Qt::LeftButton);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QString text;
        const QPointer<QTimer> watch = onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), QStringLiteral("ConfirmBox"));
            text = box->text();
            c.answer(*box);
        });
        EXPECT_EQ(app->confirm(QStringLiteral("Начать проверку?")), c.started);
        delete watch.data();
        EXPECT_EQ(text, QStringLiteral("Начать проверку?"));
    }
}

// The wait's words go once its time has come (the run goes on then), but what was said since
// stays.
TEST_F(SearchGui, TheWaitsWordsGoWhenTheWaitIsOver) {
    using namespace std::chrono_literals;
    form->sayQuotaWait(std::chrono::system_clock::now() + 200ms);
    EXPECT_TRUE(form->StatusLine->text().startsWith(QStringLiteral("Квота запросов на час исчерпана")))
        << form->StatusLine->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return form->StatusLine->text().isEmpty(); },
                        "the status line to drop the wait once it is over"));

    form->sayQuotaWait(std::chrono::system_clock::now() + 100ms);
    const QString saved = QStringLiteral("Строк записано: 1, в файл /tmp/x.txt");
    form->say(saved);
    QTest::qWait(400);  // past the wait's end
    EXPECT_EQ(form->StatusLine->text(), saved);
}

namespace {

// The folder of deferred runs' journals in the program's data folder.
std::filesystem::path journalFolder() {
    return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Veldorik" / "deferred";
}

// The journal of a deferred run over the page "site.example" and the anchor "some anchor".
std::string siteJournal() {
    return deferredJournalPath(journalFolder().string(), VectorLines({"site.example"}),
                               VectorLines({"some anchor"}), RunOptions());
}

// The journals of deferred runs in the program's data folder.
std::vector<std::filesystem::path> journals() {
    std::vector<std::filesystem::path> found;
    const std::filesystem::path folder = journalFolder();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().extension() == ".pending") found.push_back(entry.path());
    return found;
}

// The queries submitted to the deferred search: each one paid.
std::size_t submissions(const SearchApiServer& api) {
    std::size_t n = 0;
    for (const SeenRequest& r : api.seen()) n += r.method == "POST";
    return n;
}

}  // namespace

// "Отложенные запросы" is the cloud's own, off until chosen, said what it costs in money and in
// time, and kept for the next start.
TEST_F(SearchGui, DeferredQueriesAreACloudSettingKeptForTheNextStart) {
    choose(Engine::Cloud);
    editSettings([&](SettingsDialog& d) {
        ASSERT_TRUE(d.DeferredBox && d.DeferredNote);
        EXPECT_EQ(d.DeferredBox->text(), QStringLiteral("Отложенные запросы"));
        EXPECT_FALSE(d.DeferredBox->isChecked());
        EXPECT_EQ(d.DeferredNote->text(),
                  QStringLiteral("Примерно в 16 раз дешевле (30,5 ₽ за 1000 запросов вместо "
                                 "488 ₽), но ответ приходит через минуты: проверка идёт дольше."));
        // Below the region, above the key's note, its text whole.
        EXPECT_GT(d.DeferredBox->y(), d.RegionEdit->geometry().bottom());
        EXPECT_GT(d.DeferredNote->y(), d.DeferredBox->geometry().bottom());
        EXPECT_LT(d.DeferredNote->geometry().bottom(), d.KeyNote->y());
        EXPECT_LE(d.DeferredBox->sizeHint().width(), d.DeferredBox->width()) << "text cut short";
        EXPECT_LE(d.DeferredNote->heightForWidth(d.DeferredNote->width()),
                  d.DeferredNote->height());
        d.DeferredBox->setChecked(true);
    });
    open();
    bool kept = false;
    editSettings([&](SettingsDialog& d) { kept = d.DeferredBox && d.DeferredBox->isChecked(); });
    EXPECT_TRUE(kept);
    // Cancel keeps what was there.
    editSettings([&](SettingsDialog& d) { d.DeferredBox->setChecked(false); }, false);
    editSettings([&](SettingsDialog& d) { kept = d.DeferredBox->isChecked(); });
    EXPECT_TRUE(kept);

    for (const Engine engine : {Engine::Xml, Engine::Html}) {
        SCOPED_TRACE(std::string(engineName(engine)));
        choose(engine);
        bool shown = true;
        editSettings([&](SettingsDialog& d) {
            shown = d.DeferredBox || d.findChild<QCheckBox*>(QStringLiteral("DeferredBox"));
        });
        EXPECT_FALSE(shown);
    }
}

// An empty "Запросов в час" means the quota of the queries the run sends: 35,000 deferred
// submissions an hour with deferred queries, 10,000 queries without; the dialog shows which as
// the box is checked.
TEST_F(SearchGui, AnEmptyHourlyQuotaIsTheQuotaOfTheModeChosen) {
    choose(Engine::Cloud);
    editSettings([&](SettingsDialog& d) {
        ASSERT_TRUE(d.DeferredBox && d.QuotaEdit);
        EXPECT_EQ(d.QuotaEdit->text(), QString());
        for (const bool deferred : {true, false, true}) {
            d.DeferredBox->setChecked(deferred);
            const QString quota = deferred ? QStringLiteral("35000") : QStringLiteral("10000");
            EXPECT_EQ(d.QuotaEdit->placeholderText(), quota);
            EXPECT_TRUE(d.QuotaEdit->toolTip().endsWith(QStringLiteral("Пусто - ") + quota +
                                                        QLatin1Char('.')))
                << d.QuotaEdit->toolTip().toStdString();
        }
    });
    open();
    QString placeholder;
    editSettings([&](SettingsDialog& d) { placeholder = d.QuotaEdit->placeholderText(); });
    EXPECT_EQ(placeholder, QStringLiteral("35000"));
}

// A deferred run gives the verdicts a synchronous one gives, its queries submitted to the
// deferred search and their operations polled; the cost question names the deferred price, and
// a complete run leaves no journal behind.
TEST_F(SearchGui, ADeferredRunGivesTheSynchronousVerdicts) {
    setCloud(QStringLiteral("b1g-deferred"), QStringLiteral("AQVN-deferred"));
    const QString pages =
        QStringLiteral("site.example\nabsent.example\nother-site.example\nrefused.example");
    const QString anchors = QStringLiteral("some anchor\nan anchor\nthird anchor\nfourth anchor");
    QStringList errors = start(pages, anchors);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    const auto verdicts = [&] {
        std::vector<std::string> cells;
        for (int row = 1; row <= 4; ++row)
            for (int column = 0; column < 3; ++column) cells.push_back(cell(*form, column, row));
        return cells;
    };
    const std::vector<std::string> synchronous = verdicts();
    const std::size_t synchronousQueries = api.seen().size();

    editSettings([&](SettingsDialog& d) {
        d.DeferredBox->setChecked(true);
        d.ConfirmEdit->setText(QStringLiteral("0"));  // asked always
    });
    dialogs->confirmations = {true};
    errors = start(pages, anchors);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(dialogs->questions[0],
              QStringLiteral("Проверка может отправить до 8 платных запросов к API: около 0,24 ₽ "
                             "по 30,5 ₽ за 1000 (дневная цена Яндекса за отложенные запросы на "
                             "декабрь 2026). Начать проверку?"));
    EXPECT_EQ(verdicts(), synchronous);
    std::size_t polls = 0;
    const std::vector<SeenRequest> seen = api.seen();
    for (std::size_t i = synchronousQueries; i < seen.size(); ++i) {
        const SeenRequest& r = seen[i];
        if (r.method == "POST") {
            EXPECT_EQ(r.target, "/v2/web/searchAsync");
        } else {
            EXPECT_EQ(r.target.rfind("/operations/op-", 0), 0u) << r.target;
            EXPECT_EQ(headerValue(r.head, "Authorization"), "Api-Key AQVN-deferred");
            ++polls;
        }
    }
    EXPECT_EQ(seen.size() - synchronousQueries - polls, synchronousQueries);
    EXPECT_GT(polls, 0u);
    EXPECT_TRUE(form->StatusLine->text().startsWith(QStringLiteral(
        "Платных запросов отправлено: %1 ").arg(synchronousQueries)))
        << form->StatusLine->text().toStdString();
    EXPECT_EQ(form->ProgressBar1->maximum(), 8);
    EXPECT_EQ(form->ProgressBar1->value(), 8);
    EXPECT_TRUE(journals().empty());
}

// Stop and a closed window keep the deferred queries paid for; the next Start with the same lists
// collects their answers instead of paying again, or, when the user says so, submits anew.
TEST_F(SearchGui, DeferredQueriesPaidForAreCollectedAtTheNextStart) {
    using namespace std::chrono_literals;
    setDeferredCloud(QStringLiteral("b1g-kept"), QStringLiteral("AQVN-kept"));
    const QString pages = QStringLiteral("site.example");
    const QString anchors = QStringLiteral("some anchor");
    // Starts a run whose operation is not asked after for a long while, and waits until it is
    // waiting: its query submitted (or collected) and the window saying so, with the operations
    // waiting and the oldest's age.
    const auto startWaiting = [&](const QString& says, std::deque<int> answers = {}) {
        open(600s);
        dialogs->answers = std::move(answers);
        form->Memo1->setPlainText(pages);
        form->Memo2->setPlainText(anchors);
        form->Button2->click();
        ASSERT_TRUE(form->busy());
        ASSERT_TRUE(waitFor([&] { return form->StatusLine->text().startsWith(says); },
                            "the status line to say: " + says.toStdString()))
            << form->StatusLine->text().toStdString();
        EXPECT_EQ(journals().size(), 1u);
    };
    const auto stop = [&] {
        QSignalSpy finished(form, &TForm1::runFinished);
        form->Button2->click();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "waited for the stop";
    };

    startWaiting(QStringLiteral("Отложенные запросы: отправлено 1, ответов получено 0, ждут "
                                "ответа 1, самый давний "));
    // The link query first: two paid queries at most for the line, none answered yet.
    EXPECT_EQ(form->ProgressBar1->maximum(), 2);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    stop();
    EXPECT_EQ(submissions(api), 1u);
    ASSERT_EQ(journals().size(), 1u);
    const std::filesystem::path journal = journals()[0];
    EXPECT_TRUE(form->StatusLine->text().contains(QStringLiteral("Отложенные запросы сохранены")))
        << form->StatusLine->text().toStdString();

    // Collected again, and the window closed while it waits.
    startWaiting(QStringLiteral("Отложенные запросы: отправлено 0, отправлено прошлой проверкой "
                                "1, ответов получено 0, ждут ответа 1, самый давний "),
                 {ShellDialogs::kResultYes});
    EXPECT_EQ(dialogs->shown, std::vector{ShellDialogs::Dialog::CollectDeferred});
    dialogs->answers = {ShellDialogs::kResultNo};  // the results are not saved
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(std::filesystem::exists(journal));

    // Collected to the end: no query paid again, and the journal goes.
    open();
    dialogs->answers = {ShellDialogs::kResultYes};
    QStringList errors = start(pages, anchors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(dialogs->shown, std::vector{ShellDialogs::Dialog::CollectDeferred});
    EXPECT_EQ(submissions(api), 1u);
    EXPECT_EQ(QString::fromStdString(cell(*form, 1, 1)), kIn);
    EXPECT_EQ(QString::fromStdString(cell(*form, 2, 1)), kIn);
    EXPECT_FALSE(std::filesystem::exists(journal));

    // Discarded: the journal goes and the query is submitted again.
    startWaiting(QStringLiteral("Отложенные запросы: отправлено 1, ответов получено 0, ждут "
                                "ответа 1, самый давний "));
    stop();
    EXPECT_EQ(submissions(api), 2u);
    open();
    dialogs->answers = {ShellDialogs::kResultNo};
    errors = start(pages, anchors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(submissions(api), 3u);
    EXPECT_EQ(QString::fromStdString(cell(*form, 2, 1)), kIn);
    EXPECT_TRUE(journals().empty());

    // Cancel starts nothing and keeps the journal.
    startWaiting(QStringLiteral("Отложенные запросы: отправлено 1, ответов получено 0, ждут "
                                "ответа 1, самый давний "));
    stop();
    dialogs->answers = {ShellDialogs::kResultCancel};
    form->Button2->click();
    EXPECT_FALSE(form->busy());
    EXPECT_EQ(submissions(api), 4u);
    EXPECT_TRUE(std::filesystem::exists(journal));
}

// A journal older than the service keeps operations goes at Start without a question; one that
// cannot be read stops the start, naming the file.
TEST_F(SearchGui, AnOldDeferredJournalGoesAndAnUnreadableOneStopsTheStart) {
    setDeferredCloud(QStringLiteral("b1g-old"), QStringLiteral("AQVN-old"));
    const QString pages = QStringLiteral("site.example");
    const QString anchors = QStringLiteral("some anchor");
    // A run to the end leaves no journal; its name is that of the next run over the same lists.
    ASSERT_TRUE(start(pages, anchors).isEmpty());
    ASSERT_EQ(submissions(api), 1u);
    const std::filesystem::path folder = journalFolder();
    const std::filesystem::path journal = siteJournal();
    ASSERT_FALSE(std::filesystem::exists(journal));

    writeFile(journal.string(), "not a journal\n");
    form->Button2->click();
    EXPECT_FALSE(form->busy());
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains(QString::fromStdString(journal.string())))
        << dialogs->errors[0].toStdString();
    EXPECT_EQ(submissions(api), 1u);
    EXPECT_TRUE(std::filesystem::exists(journal));

    // Older than 12 hours: whatever it holds, its answers are gone.
    const std::filesystem::path other = folder / "0123.pending";
    writeFile(other.string(), "{}\n");
    for (const auto& path : {journal, other})
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(13));
    EXPECT_TRUE(start(pages, anchors).isEmpty());
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(submissions(api), 2u);
    EXPECT_TRUE(journals().empty());
}

// One window at a time runs a set of lists: while another holds its journal's lock, Start says
// so, naming that process, and sends nothing. The folders made for the journals are the user's
// alone, and the lock goes with the run.
TEST_F(SearchGui, ASecondWindowOnTheSameListsSaysSoAndSendsNothing) {
    setDeferredCloud(QStringLiteral("b1g-lock"), QStringLiteral("AQVN-lock"));
    const QString pages = QStringLiteral("site.example");
    const QString anchors = QStringLiteral("some anchor");
    ASSERT_TRUE(start(pages, anchors).isEmpty());
    ASSERT_EQ(submissions(api), 1u);
    const std::filesystem::path data =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Veldorik";
    for (const auto& folder : {data, data / "deferred"})
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
            << folder;
    const std::string journal = siteJournal();
    EXPECT_FALSE(std::filesystem::exists(journal + ".lock"));
    {
        const OutputLock otherWindow(journal);
        ASSERT_EQ(otherWindow.state(), OutputLock::State::Held);
        startRefused(pages, anchors);
        ASSERT_EQ(dialogs->errors.size(), 1);
        EXPECT_EQ(dialogs->errors[0],
                  QStringLiteral("Эти списки с теми же настройками уже проверяет другое окно "
                                 "(процесс %1). Дождитесь конца той проверки: её отложенные "
                                 "запросы оплачены, второй раз их не отправить")
                      .arg(::getpid()));
        EXPECT_EQ(submissions(api), 1u);
    }
    EXPECT_TRUE(start(pages, anchors).isEmpty());
    EXPECT_EQ(submissions(api), 2u);
    EXPECT_FALSE(std::filesystem::exists(journal + ".lock"));
}

// A start the run's preparation refuses (its journal held by another window, or one that does
// not read) writes nothing: no run begun in the history, no journal removed or changed, the
// other lists' expired journals left until a run does start, and nothing sent.
TEST_F(SearchGui, ARefusedStartWritesNothing) {
    setDeferredCloud(QStringLiteral("b1g-refused"), QStringLiteral("AQVN-refused"));
    const QString pages = QStringLiteral("site.example");
    const QString anchors = QStringLiteral("some anchor");
    ASSERT_TRUE(start(pages, anchors).isEmpty());
    const std::filesystem::path folder = journalFolder();
    const std::string journal = siteJournal();
    // Every run begun, whether or not it kept a row.
    const auto historyRuns = [] {
        sqlite3* db = nullptr;
        long long count = -1;
        if (sqlite3_open_v2(HistoryStore::defaultPath().c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM runs", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                count = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return count;
    };
    const long long runs = historyRuns();
    ASSERT_GT(runs, 0) << "the first run is kept";
    const std::string expired = (folder / "0123.pending").string();
    writeFile(expired, "{}\n");
    std::filesystem::last_write_time(
        expired, std::filesystem::file_time_type::clock::now() - std::chrono::hours(13));

    const struct {
        const char* refusal;
        bool lockedElsewhere;
        std::string journalHolds;
    } cases[] = {{"held by another window", true, ""},
                 {"a journal that does not read", false, "not a journal\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        std::optional<OutputLock> otherWindow;
        if (c.lockedElsewhere) otherWindow.emplace(journal);
        if (!c.journalHolds.empty()) writeFile(journal, c.journalHolds);
        const std::size_t sent = submissions(api);
        startRefused(pages, anchors);
        ASSERT_EQ(dialogs->errors.size(), 1);
        EXPECT_EQ(submissions(api), sent);
        EXPECT_EQ(historyRuns(), runs) << "no run begun in the history";
        EXPECT_TRUE(std::filesystem::exists(expired)) << "nothing removed by a refused start";
        if (!c.journalHolds.empty()) {
            EXPECT_EQ(readFile(journal), c.journalHolds);
        }
        std::filesystem::remove(journal);
    }
    // A start that goes clears the expired journals away.
    EXPECT_TRUE(start(pages, anchors).isEmpty());
    EXPECT_FALSE(std::filesystem::exists(expired));
}

// The shell's question about deferred queries paid for: Enter collects them (nothing paid
// again), Escape starts nothing, and only "Отправить заново" discards them.
TEST_F(SearchGui, TheDeferredQuestionPaysAgainOnlyWhenAskedTo) {
    const auto press = [](const char* name) {
        return [name](QMessageBox& box) {
            QTest::mouseClick(box.findChild<QPushButton*>(QString::fromLatin1(name)),
                              Qt::LeftButton);
        };
    };
    const struct {
        const char* how;
        std::function<void(QMessageBox&)> answer;
        int result;
    } cases[] = {
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
         ShellDialogs::kResultYes},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
         ShellDialogs::kResultCancel},
        {"Собрать ответы", press("YesButton"), ShellDialogs::kResultYes},
        {"Отправить заново", press("NoButton"), ShellDialogs::kResultNo},
        {"Отмена", press("CancelButton"), ShellDialogs::kResultCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QStringList buttons;
        const QPointer<QTimer> watch = onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), QStringLiteral("CollectDeferredBox"));
            EXPECT_TRUE(box->text().contains(QStringLiteral("уже оплачены")));
            for (const char* name : {"YesButton", "NoButton", "CancelButton"})
                if (auto* b = box->findChild<QPushButton*>(QString::fromLatin1(name)))
                    buttons << b->text();
            c.answer(*box);
        });
        EXPECT_EQ(app->showDialog(ShellDialogs::Dialog::CollectDeferred), c.result);
        delete watch.data();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Собрать ответы"),
                                        QStringLiteral("Отправить заново"),
                                        QStringLiteral("Отмена")}));
    }
}
