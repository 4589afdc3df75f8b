#pragma once

#include <QApplication>

#include <functional>
#include <memory>

#include "ShellDialogs.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "SettingsDialog.h"
#include "HistoryDialog.h"
#include "MonitorWindow.h"
#include "run/BackendFactory.h"

namespace veldorik {

inline constexpr const char* kApplicationTitle = "Велдорик";

// The program's five windows, made in start-up order: the main window first (its creation
// handler runs before any dialog exists), then the four dialogs, hidden until shown.
class Application final : public ShellDialogs {
public:
    explicit Application(TForm1::Settings settings = TForm1::Settings());
    ~Application() override;

    int showDialog(Dialog dialog) override;
    void showError(const QString& message) override;
    bool confirm(const QString& question) override;
    std::optional<SaveChoice> askSaveFile(const QString& lastPath, SaveFormat lastFormat) override;
    std::optional<TableChoice> askOpenTable(const QString& lastPath) override;
    std::optional<QString> askSaveReport(const QString& lastPath) override;
    std::optional<std::vector<ColumnChoice>> askTableColumns(
        const QString& table, const std::vector<std::string>& headers,
        const std::vector<ColumnChoice>& current) override;
    std::optional<ReportChoices> askReportChoices(bool costsKnown) override;  // ReportChoices.cpp
    bool editSettings(EditedSettings& settings, bool keySessionOnly,
                      const SettingsChecker& check) override;
    void showHistory(const QString& title, const std::vector<HistoryCheck>& checks) override;
    void editSchedule(const ScheduleRequest& request) override;
    // Opens "Мониторинг ссылок" over the main window's history (made at its first opening),
    // or brings it to the front.
    void showMonitor() override;
    MonitorWindow* monitor() const { return Monitor.get(); }

    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm3> Form3;
    std::unique_ptr<TForm4> Form4;
    std::unique_ptr<TForm5> Form5;
    std::unique_ptr<MonitorWindow> Monitor;

private:
    int askToSaveResults();
    int askToClearHistory();
    int askToCollectDeferred();
};

// Sets the application title, the toolkit's Russian texts and the icon on `app`.
void prepareApplication(QApplication& app);

// Start-up after the application object exists: makes the windows, shows the main window and
// runs until it is closed. A failure before the main window shows is reported in an
// "Application Error" box and gives exit code 1. `beforeShow` lets tests look in (or fail) just
// before the main window shows.
int startProgram(QApplication& app, TForm1::Settings settings = TForm1::Settings(),
                 const std::function<void(Application&)>& beforeShow = {});

// "Exception KIND in module MODULE at ADDRESS.\nMESSAGE."
QString startupErrorText(const QString& kind, const QString& module, const void* address,
                         const QString& message);

}  // namespace veldorik
