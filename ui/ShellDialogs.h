#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "api/ApiSearch.h"
#include "history/HistoryStore.h"
#include "run/BackendFactory.h"
#include "table/ColumnKinds.h"
#include "ScheduleRequest.h"

namespace veldorik {

class StopFlag;

// Sends one query with the settings given and says whether they work; a stop on the flag ends
// it early. Called on a worker thread.
using SettingsChecker = std::function<SettingsCheck(const SearchSettings&, StopFlag&)>;

// The run's own settings, whatever the back end.
struct RunSettings {
    // The pause after each row ranges over 0 to pauseMax - 1 ms (0: no pause); none: the back
    // end's own.
    std::optional<std::uint32_t> pauseMax;
    // The API back ends' hourly budget (none: kDefaultRequestsPerHour) and the service's codes
    // asked again beside its own overload codes.
    std::optional<unsigned> requestsPerHour;
    std::vector<int> retryCodes;
    // Start asks first when a run of an API back end may send more paid queries than this
    // (none: kDefaultConfirmAbove; 0: always).
    std::optional<unsigned> confirmAbove;
    // The live check: the user's sites ("Мой сайт:", separated by spaces) and whether each page
    // is fetched to see the link on it ("Проверять ссылку на странице").
    std::string sites;
    bool live = false;
    // The User-Agent the live check sends for the pages ("User-Agent:"); empty: the program's own.
    std::string userAgent;
    // Each page fetched a second time as Yandex's robot and the readings compared ("Смотреть
    // страницу и как робот Яндекса"); off unless asked.
    bool robotView = false;
    // Each page rendered by the browser engine too ("Смотреть страницу в браузере"), and the
    // folder its pictures go to ("Снимки страниц в папку:"; empty: none).
    bool render = false;
    std::string screenshots{};
    // Where the live check keeps the page of each lost link as fetched, with its record
    // ("Папка для доказательств:"); empty: nowhere.
    std::string evidenceFolder{};
    // The lists came from a table whose rows name their acceptors: the live check needs no
    // site of one's own for them, and "Мой сайт:" may be empty (not edited, only told).
    bool tableAcceptors = false;
};

// Above this many paid queries a run asks first, unless the user set another number: about
// 488 ₽ at the published daytime price.
inline constexpr unsigned kDefaultConfirmAbove = 1000;

// What the settings dialog edits: the chosen back end's settings, its key with them, and the
// run's own.
// The cloud service takes a key or an IAM token: search holds both as kept, and `byToken` says
// which one signs in; `deferred`: its queries go to the deferred search, `deferredWait` how long
// each answer is waited for (as parseDeferredWait reads it; empty: the service's 12 hours).
struct EditedSettings {
    SearchSettings search;
    RunSettings run;
    bool byToken = false;
    bool deferred = false;
    std::string deferredWait{};

    // The settings as a request goes out with them: the secret not chosen left out.
    SearchSettings toSend() const {
        SearchSettings s = search;
        if (s.engine != Engine::Cloud || !byToken)
            s.iamToken.clear();
        else
            s.apiKey.clear();
        return s;
    }
};

// The two kinds of results file the save dialog offers.
enum class SaveFormat { Text, Csv };

// Where the user chose to save the results, and as what.
struct SaveChoice {
    QString path;
    SaveFormat format = SaveFormat::Text;
};

// The table of links the user chose to open, and whether it is a CSV file in Windows-1251.
struct TableChoice {
    QString path;
    bool cp1251 = false;
};

// How the main window speaks to the user outside itself: the four small modal dialogs, the
// settings dialog, the save dialogs, the open dialog of a table of links and the error box. The
// application shell implements it; the window only asks.
class ShellDialogs {
public:
    // SaveResults asks, as the window closes, whether to save results not saved yet: Yes, No
    // or Cancel. ConfirmClearHistory asks whether to empty the history of checks: Yes or No.
    // CollectDeferred says that an earlier run of the same lists left deferred queries paid for
    // and not collected: Yes collects their answers, No discards them, Cancel starts nothing.
    enum class Dialog {
        BadProxyAddress,
        ProxyAlive,
        ProxyDead,
        ConfirmClear,
        SaveResults,
        ConfirmClearHistory,
        CollectDeferred
    };

    // The results a modal dialog ends with.
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;
    static constexpr int kResultYes = 6;
    static constexpr int kResultNo = 7;

    virtual ~ShellDialogs() = default;
    // Shows the dialog modally and returns its result.
    virtual int showDialog(Dialog dialog) = 0;
    // Shows a failure's message in the error box.
    virtual void showError(const QString& message) = 0;
    // Asks the question (what a paid run may cost) with the answers Yes and No; true for Yes.
    virtual bool confirm(const QString& question) = 0;
    // The save dialog: where to save the results and as what; nullopt when the user cancelled.
    // It opens at `lastPath` (none when empty) with the type `lastFormat` chosen.
    virtual std::optional<SaveChoice> askSaveFile(const QString& lastPath, SaveFormat lastFormat) = 0;
    // The settings dialog: the back end settings.search.engine's settings (an API back end's
    // key with them) and the run's own; edits `settings` and returns true when the user
    // accepted. `keySessionOnly`: the dialog tells the user that the key lasts for this run of
    // the program only. `check` serves its check button.
    virtual bool editSettings(EditedSettings& /*settings*/, bool /*keySessionOnly*/,
                              const SettingsChecker& /*check*/) {
        return false;
    }
    // The open dialog of a table of links (CSV or XLSX), at `lastPath` (none when empty);
    // nullopt when the user cancelled.
    virtual std::optional<TableChoice> askOpenTable(const QString& /*lastPath*/) {
        return std::nullopt;
    }
    // The column dialog, when the table at `table` heads no column as the donors' column is
    // known, or the user asks to choose again: which of its `headers` holds the donor pages,
    // and, if the user says, which the other kinds, starting from `current` (the choice it was
    // read with, if any); nullopt when the user cancelled.
    virtual std::optional<std::vector<ColumnChoice>> askTableColumns(
        const QString& /*table*/, const std::vector<std::string>& /*headers*/,
        const std::vector<ColumnChoice>& /*current*/) {
        return std::nullopt;
    }
    // The save dialog of the report (XLSX), at `lastPath` (none when empty); nullopt when the
    // user cancelled.
    virtual std::optional<QString> askSaveReport(const QString& /*lastPath*/) { return std::nullopt; }
    // What the report holds beside its rows: its title (empty: the acceptors' sites) and
    // whether our own costs (the paid queries and their price) go on "Сводка".
    struct ReportChoices {
        QString title;
        bool costs = false;
    };
    // Asked after the report's save dialog; `costsKnown`: the run paid for queries, so there
    // are costs to show. nullopt when the user cancelled.
    virtual std::optional<ReportChoices> askReportChoices(bool /*costsKnown*/) {
        return ReportChoices{};
    }
    // The history dialog: the checks of one row (`title` names its page and anchor), newest
    // first.
    virtual void showHistory(const QString& /*title*/,
                             const std::vector<HistoryCheck>& /*checks*/) {}
    // The schedule dialog ("Расписание проверок..."): a weekly check of what the window checks,
    // with its settings.
    virtual void editSchedule(const ScheduleRequest& /*request*/) {}
    // The monitor window of every tracked link, over the window's history.
    virtual void showMonitor() {}
};

}  // namespace veldorik
