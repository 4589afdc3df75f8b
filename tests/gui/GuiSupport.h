#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "SearchStore.h"
#include "ShellDialogs.h"
#include "Unit1.h"
#include "TestSupport.h"

namespace veldorik::test {

// The window keeps its settings in the user's settings folder and its keys in the desktop's
// secret store: for the window tests, a settings folder of their own and no session bus, so that
// nothing of the user's is read or written and the keys stay in memory. True once done.
inline bool isolateSettings() {
    static const bool done = [] {
        static TempDir config;
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veldorik-test-bus", 1);
        return true;
    }();
    return done;
}

// Forgets every setting the window tests' settings folder holds.
inline void clearSettings() {
    QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication))
        .clear();
}

// The window's settings for a test: every address on the loopback server at `hostPort` (the
// search engine, the proxy's probe page, the author's page), no pause, the history in `history`.
inline TForm1::Settings loopbackWindow(const std::string& hostPort, const std::string& history) {
    TForm1::Settings s;
    s.searchHost = hostPort;
    s.probeUrl = "http://" + hostPort + "/";
    s.authorPage = QUrl(QString::fromStdString("http://" + hostPort + "/author"));
    s.pauseRange = 0;
    s.historyPath = history;
    return s;
}

// Waits, with the event loop turning, until `condition` holds, for a minute at most; then fails
// naming `what` it waited for.
inline ::testing::AssertionResult waitFor(const std::function<bool()>& condition,
                                          std::string_view what) {
    if (QTest::qWaitFor(condition, 60000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited 60 s for " << what << ", in vain";
}

// Types the lists into the window and runs its check to the end.
inline ::testing::AssertionResult runToEnd(TForm1& form, const QString& pages,
                                           const QString& anchors) {
    form.Memo1->setPlainText(pages);
    form.Memo2->setPlainText(anchors);
    QSignalSpy finished(&form, &TForm1::runFinished);
    form.Button2->click();
    if (finished.count() == 1 || finished.wait(60000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited 60 s for the run to finish, in vain";
}

// The history of checks in a folder of the test program's own, emptied before each test: no test
// compares with another's rows, and nothing reaches the user's own history. Called in main().
inline void isolateHistory() {
    static TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    struct Fresh final : ::testing::EmptyTestEventListener {
        void OnTestStart(const ::testing::TestInfo&) override {
            std::filesystem::remove_all(data.path() / "Veldorik");
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new Fresh);
}

// Runs `act` on the next modal window to open (a dialog, the error box, the save dialog), unless
// the timer returned is deleted first.
inline QPointer<QTimer> onNextModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
    return timer;
}

// The shell's dialogs answered from queues, for window tests about the window rather than the
// dialogs: each dialog takes the next answer of its kind, and what the window asked is noted.
// A dialog with no answer left fails the test and is cancelled.
class FakeDialogs final : public ShellDialogs {
public:
    struct SaveAsked {
        QString lastPath;
        SaveFormat lastFormat;
    };
    struct HistoryShown {
        QString title;
        std::vector<HistoryCheck> checks;
    };

    std::deque<int> answers;                      // showDialog's, in order
    std::deque<std::optional<SaveChoice>> saves;  // askSaveFile's, in order; nullopt: cancelled
    std::vector<Dialog> shown;
    std::vector<SaveAsked> saveAsked;
    std::vector<HistoryShown> histories;  // the history dialogs shown
    QStringList errors;  // as the window hands them over, before the error box's full stop
    // Runs as each dialog shows, before it is answered (to look at the window meanwhile).
    std::function<void(Dialog)> whileShown;
    // The settings dialog; none given, it fails the test. A test of the dialog itself hands it
    // the shell's, so that only the dialog is real.
    std::function<bool(EditedSettings&, bool, const SettingsChecker&)> settingsDialog;

    int showDialog(Dialog dialog) override {
        shown.push_back(dialog);
        if (whileShown) whileShown(dialog);
        if (answers.empty()) {
            ADD_FAILURE() << "dialog " << int(dialog) << " shown with no answer for it";
            return kResultCancel;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showError(const QString& message) override { errors << message; }
    void showHistory(const QString& title, const std::vector<HistoryCheck>& checks) override {
        histories.push_back({title, checks});
    }
    std::vector<ScheduleRequest> schedules;  // what the schedule dialog was opened with
    void editSchedule(const ScheduleRequest& request) override { schedules.push_back(request); }
    std::deque<bool> confirmations;  // confirm's answers, in order
    QStringList questions;           // what confirm was asked
    bool confirm(const QString& question) override {
        questions << question;
        if (confirmations.empty()) {
            ADD_FAILURE() << "asked '" << question.toStdString() << "' with no answer for it";
            return false;
        }
        const bool answer = confirmations.front();
        confirmations.pop_front();
        return answer;
    }
    bool editSettings(EditedSettings& settings, bool keySessionOnly,
                      const SettingsChecker& check) override {
        if (!settingsDialog) {
            ADD_FAILURE() << "settings dialog shown with no answer for it";
            return false;
        }
        return settingsDialog(settings, keySessionOnly, check);
    }
    // askOpenTable's and askSaveReport's answers, in order (nullopt: cancelled), and the last
    // paths they were opened at.
    std::deque<std::optional<TableChoice>> tables;
    std::deque<std::optional<QString>> reports;
    QStringList tableAsked, reportAsked;
    std::optional<TableChoice> askOpenTable(const QString& lastPath) override {
        tableAsked << lastPath;
        return next(tables, "open dialog of a table");
    }
    std::optional<QString> askSaveReport(const QString& lastPath) override {
        reportAsked << lastPath;
        return next(reports, "save dialog of a report");
    }
    // The column dialog: the headers it was shown, and its answer (none given, it fails the
    // test and is cancelled; a test of the dialog itself hands it the shell's).
    std::vector<std::vector<std::string>> columnsAsked;
    std::vector<std::vector<ColumnChoice>> columnsCurrent;  // the choice each started from
    std::function<std::optional<std::vector<ColumnChoice>>(
        const QString&, const std::vector<std::string>&, const std::vector<ColumnChoice>&)>
        columnsDialog;
    std::optional<std::vector<ColumnChoice>> askTableColumns(
        const QString& table, const std::vector<std::string>& headers,
        const std::vector<ColumnChoice>& current) override {
        columnsAsked.push_back(headers);
        columnsCurrent.push_back(current);
        if (!columnsDialog) {
            ADD_FAILURE() << "column dialog shown with no answer for it";
            return std::nullopt;
        }
        return columnsDialog(table, headers, current);
    }
    // askReportChoices's answers, in order (none left: no title, no costs), and whether each
    // time there were costs to show.
    std::deque<std::optional<ReportChoices>> choices;
    std::vector<bool> costsKnown;
    std::optional<ReportChoices> askReportChoices(bool known) override {
        costsKnown.push_back(known);
        if (choices.empty()) return ReportChoices{};
        std::optional<ReportChoices> answer = std::move(choices.front());
        choices.pop_front();
        return answer;
    }
    template <typename T>
    static std::optional<T> next(std::deque<std::optional<T>>& answers, const char* dialog) {
        if (answers.empty()) {
            ADD_FAILURE() << dialog << " shown with no answer for it";
            return std::nullopt;
        }
        std::optional<T> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::optional<SaveChoice> askSaveFile(const QString& lastPath, SaveFormat lastFormat) override {
        saveAsked.push_back({lastPath, lastFormat});
        if (saves.empty()) {
            ADD_FAILURE() << "save dialog shown with no answer for it";
            return std::nullopt;
        }
        if (!saves.front()) {
            saves.pop_front();
            return std::nullopt;
        }
        SaveChoice answer = *saves.front();
        saves.pop_front();
        return answer;
    }
};

}  // namespace veldorik::test
