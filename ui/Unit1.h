#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/ApiSearch.h"
#include "run/CheckRun.h"
#include "run/RunPlan.h"
#include "live/LiveCheck.h"
#include "net/HttpClient.h"
#include "base/Pacing.h"
#include "output/OutputLock.h"
#include "BackgroundTask.h"
#include "ListViews.h"
#include "TableReading.h"
#include "WindowFiles.h"
#include "monitor/TrackedLinks.h"
#include "report/ReportWriter.h"
#include "SearchStore.h"
#include "ShellDialogs.h"
#include "base/Lines.h"
#include "base/StopFlag.h"
#include "run/BackendFactory.h"


namespace veldorik {

class BrowserPanel;
class EvidenceFolder;
class RunSummary;
struct RunHistory;

// The address of the program's site (the author's page shown in the bottom panel) and the
// author's e-mail, both shown in Label5.
// Reserved example addresses until the program has a site of its own.
inline constexpr const char* kAuthorPageUrl = "http://example.org/";
inline constexpr const char* kAuthorEmail = "author@example.org";
// The proxy box's initial text: a documentation address, which the user replaces.
inline constexpr const char* kDefaultProxyAddress = "192.0.2.1:80";

// What the program fixes, and tests may point elsewhere.
struct MainWindowSettings {
    std::string searchHost = std::string(kSearchHost);
    std::string probeUrl = std::string(kProbeUrl);
    QUrl authorPage = QUrl(QString::fromLatin1(kAuthorPageUrl));
    // The pause after each row; none given, the back end's own (the result pages pause, the
    // paid services keep their own pace).
    std::optional<std::uint32_t> pauseRange;
    HttpSettings http;
    // Another HTTP client for runs and proxy tests in place of IdHTTP1 (tests only).
    HttpGet* transport = nullptr;
    // The default of the settings dialog's address of the cloud search service (empty: the
    // official one); the user's own address, once given, goes before it.
    std::string cloudEndpoint = std::string(kCloudEndpoint);
    // The history of checks (empty: the one shared with the checker, HistoryStore::defaultPath).
    std::string historyPath;
    // How the live check fetches the donor pages.
    FetchSettings liveFetch;
    // Where a deferred run asks after its operations and how often (its journal and progress
    // are each run's own).
    DeferredSettings deferred;
    // The program that renders pages in the browser engine (empty: none there).
    std::string pageRenderer = pageRendererProgram();
};

// The error box's message for a failure that is not a std::exception.
inline constexpr const char* kUnknownFailureMessage = "Unknown exception";

// The main window "Шелтавка": the page and anchor lists, the options, the proxy box, Start and
// its progress on the left; the results grid with its save and clear buttons on the right; the
// author's page along the bottom. The handlers read the controls and hand the work to the
// check core; runs and proxy tests go on a thread of their own while the controls are locked.
// Start turns into Stop while a run goes, and Esc stops a run or a proxy test; rows written and
// not saved yet are offered for saving when the window closes.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    using Settings = MainWindowSettings;

private:
    // Declared first: the HTTP client below is built on them.
    Settings m_settings;
    StopFlag m_stop;

public:
    explicit TForm1(Settings settings = Settings(), QWidget* parent = nullptr);
    ~TForm1() override;

    void setDialogs(ShellDialogs* dialogs) { m_dialogs = dialogs; }
    // True while a run or a proxy test is under way.
    bool busy() const { return m_task.running(); }
    BrowserPanel* browser() const { return WebBrowser1.get(); }
    // The folder the rendered pages' pictures are kept in (the settings'); empty: none.
    const std::string& screenshotsFolder() const { return m_search.liveScreenshots; }

    // The components, under their designer names (each widget's objectName too).
    QFrame* Panel1;
    QFrame* Panel2;
    QFrame* Panel3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    // A list from a table shown as a view over the table's lines, in place of its text box
    // (ListViews.h); each list's "Очистить" empties it, as a view or as text.
    ListLinesView* PagesView;
    ListLinesView* AnchorsView;
    QAction* ListClear1;
    QAction* ListClear2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QProgressBar* ProgressBar1;
    QTableView* StringGrid2;
    std::unique_ptr<BrowserPanel> WebBrowser1;  // made after the window's first paint
    QLabel* BrowserUnavailable = nullptr;       // in its place where the browser cannot run
    QAction* FileSaveAs1;
    QAction* EditCopy1;       // the grid's Ctrl+C and its menu's "Копировать"
    QAction* EditSelectAll1;  // the grid's Ctrl+A and its menu's "Выделить всё"
    // The grid's menu of the history of checks: the row's checks, only the changed rows, the
    // history kept or not, and emptying it.
    QAction* HistoryShow1;
    QAction* HistoryChangedOnly1;
    QAction* HistoryKeep1;
    QAction* HistoryClear1;
    // The grid's menu: a weekly check of the lists or the table with the window's settings.
    QAction* ScheduleShow1;
    HttpClient IdHTTP1;
    // The search back end of the next run, and the settings dialog (its settings and the run's).
    QLabel* EngineLabel;
    QComboBox* EngineBox;
    QPushButton* SettingsButton;
    // Under them, the table of links: opening one into the lists ("Открыть таблицу ссылок...",
    // Ctrl+O too) and the report of the run in the grid ("Сохранить отчёт (XLSX)...").
    QAction* TableOpen1;
    QAction* TableColumns1;  // "Выбрать столбцы таблицы...", by its shortcut
    QAction* ReportSave1;
    QPushButton* TableButton;
    QPushButton* ReportButton;
    // "Мониторинг ссылок...", in the grid's menu and as a small button beside TableButton (in
    // the gap between the two buttons of that row): the window of every tracked link.
    QAction* MonitorOpen1 = nullptr;
    QPushButton* MonitorButton = nullptr;
    // The history the window keeps its checks in.
    std::string historyFile() const { return historyPath(); }
    // Checks `links` again with the window's settings, on a thread of its own, their rows kept
    // in the history only; `progress` (rows done, of all) and `finished` (empty: no failure) on
    // the window's thread. Gives the stop of the run (empty when it could not start).
    std::function<void()> recheckLinks(std::vector<TrackedLink> links,
                                       const std::function<void(int, int)>& progress,
                                       const std::function<void(QString)>& finished);
    // Below them: what the window has to tell that is no error (a proxy dropped, a save).
    QLabel* StatusLine;

    // The table of links the lists came from, while they still say what it said; null when
    // they came from no table, or were edited since.
    const LinkRows* linkTable() const { return m_table.get(); }
    // The text of list `list` (0: the pages, 1: the anchors) as it shows it, a line a line.
    QString listText(int list) const;

    // Puts `text` in the status line, in place of what it said before (empty: nothing).
    void say(const QString& text);
    // Says that the run waits for the hourly quota until `until`, and then goes on.
    void sayQuotaWait(std::chrono::system_clock::time_point until);

public slots:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button4Click();
    void FileSaveAs1Execute();
    void FileSaveAs1Accept(const QString& fileName, SaveFormat format = SaveFormat::Text);
    void EditCopy1Execute();
    // Ends the run or proxy test under way, keeping what it has done.
    void stopWork();
    void loadAuthorPage();
    void EngineBoxChange(int index);
    void SettingsButtonClick();
    void HistoryShow1Execute();
    void ScheduleShow1Execute();
    void HistoryChangedOnly1Execute(bool only);
    void HistoryKeep1Execute(bool keep);
    void HistoryClear1Execute();
    void TableOpen1Execute();
    // The last table's columns chosen anew in the column dialog (Ctrl+Shift+O), and it read
    // again with them.
    void TableColumns1Execute();
    void ReportSave1Execute();

signals:
    void runFinished();
    void tableReadFinished();     // a table's reading has ended, read or not
    void reportWriteFinished();   // a report's writing has ended, written or not
    void proxyTestFinished();
    void browserCreated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // MainLayout.cpp: the controls, built a section at a time.
    void buildControls();
    void setUpWindow();
    void buildListControls();
    void buildResultButtons();
    void buildResultsGrid();
    void buildMonitorEntry();
    void buildAuthorLine();
    void setKeyboardOrder();
    void connectControls();
    void createBrowser();  // AuthorPanel.cpp, as loadAuthorPage
    void lockControls(bool locked);
    // Runs `work` on a thread of its own with the controls locked, then `done` on the UI thread
    // with the message of anything that escaped the work (nullopt when nothing did). A close
    // stops the work, and `done` then never runs.
    using Escaped = std::optional<QString>;
    void runInBackground(std::function<void()> work, std::function<void(const Escaped&)> done);
    HttpGet& http() { return m_settings.transport ? *m_settings.transport : IdHTTP1; }
    void stopBackgroundWork();
    // The controls as they are between runs, after work that was stopped without its ending.
    void settleStoppedWork();
    // Asks where to save (the shell's save dialog) and saves; true when a file was saved.
    bool saveResults();
    // The run's start and finish (MainRun.cpp). What a run starts with, read before it starts;
    // shared by its work and its completion.
    struct RunStart {
        Engine engine = Engine::Html;
        bool live = false;
        bool robotView = false;  // the live check fetches each page as YandexBot too
        bool render = false;      // and renders it in the browser engine
        std::string screenshots;  // the folder of the rendered pages' pictures; empty: none
        std::vector<LiveTarget> targets;
        SearchSettings search;
        RunOptions options;
        std::shared_ptr<const LineSource> pages, anchors;
        // The table of links the lists came from, its lines' LineLinks for the run.
        std::shared_ptr<const LinkRows> table;
        std::optional<DeferredSettings> deferred;
        bool discardEarlier = false;  // as prepareDeferredRun says
        std::shared_ptr<RunHistory> history;
        // Where the pages of lost links go (the live check's evidence); none when not kept.
        std::shared_ptr<EvidenceFolder> evidence;
    };
    // The run's options from the controls and the kept search.
    RunOptions runOptions() const;
    // The back end (the live check alone asks none) and the live check's sites; false, with
    // the error shown, when the live check has no site.
    bool readRunTargets(RunStart& start);
    // The evidence folder of the settings made private and opened; false, with the error
    // shown, when it cannot be.
    bool openEvidence(RunStart& start);
    // True when the start waits for the back end's key, and clicks Start again once it is read.
    bool startWaitsForKeys(Engine engine);
    // The back end's settings, the run's options and its lists; false, with the error shown,
    // when they are wrong or the lists too long.
    bool readRunSettings(RunStart& start);
    // The files the run reads and keeps, as prepareRun sees them before anything is written.
    RunRequest runRequest() const;
    // The run prepared (prepareRun): its history's file looked at, a deferred run's journal
    // locked and read (prepareDeferredRun); false, with the refusal shown, when the run is not
    // to start.
    bool prepareRunFiles(RunStart& start);
    // What `queries` paid queries cost, in rubles, at the daytime price of deferred queries or
    // of synchronous ones.
    static double queriesPrice(std::size_t queries, bool deferred);
    // A run of an API back end that may send more paid queries than the user set asks first,
    // at the price of deferred queries or of synchronous ones; false when the user said no.
    bool paidRunConfirmed(const RunStart& start);
    // The run's history, when it is kept; false, with the error shown, when it cannot be.
    bool beginStartHistory(RunStart& start);
    // Readies the grid and starts the run on a thread of its own; Start becomes Stop.
    void startRun(RunStart start);
    // The run's rows checked, on the run's thread.
    RunOutcome checkRows(const RunStart& start, int rows, const FetchSettings& fetch);
    // What the window says and shows when the run has ended.
    void finishRun(const RunStart& start, const RunOutcome& outcome, const Escaped& escaped);
    // Deferred queries (DeferredRuns.cpp). The settings of a deferred run over these lists:
    // the journal of its paid queries (an earlier run's, when the user chose to collect its
    // answers), its progress told to the window; nullopt when the run is not to start (the user
    // cancelled, or was shown why). `discardEarlier`: the user chose to discard an earlier
    // run's queries, whose journal goes once the run is sure to start (beginDeferredRun).
    std::optional<DeferredSettings> prepareDeferredRun(const RunOptions& options,
                                                       const LineSource& pages,
                                                       const LineSource& anchors,
                                                       RunRequest request,
                                                       bool& discardEarlier);
    void beginDeferredRun(const DeferredSettings& deferred, bool discardEarlier,
                          std::size_t mostQueries);
    // The deferred run's queries submitted and answered on the status line, its answers on the
    // progress bar.
    void showDeferredProgress();
    // After a deferred run: a complete run's journal goes; otherwise what the status line is to
    // say of the journal kept (empty when there is none).
    QString endDeferredRun(bool complete);
    bool writeResults(const QString& fileName, SaveFormat format);
    // The table of links (MainTable.cpp): its rows put into the lists, the lists' edits that
    // part them from it, and the report of the run in the grid.
    void takeLinkTable(LinkTableRead& read);
    // Reads the table chosen with its columns as `columns` names them, which come `from` their
    // known names, or the user's choice (asked for now, or kept for the header row): only a
    // table read by names asks for its columns when it has no donors' column.
    enum class ColumnsFrom { Names, Asked, Remembered };
    void readTable(const TableChoice& table, const std::vector<ColumnChoice>& columns,
                   ColumnsFrom from);
    // A table with no donors' column under a known name: its columns as kept for its headers,
    // else as the user chooses them in the column dialog, then read again; `again`: the user
    // asked to choose them anew (TableColumns1), whatever is kept.
    void chooseTableColumns(const TableChoice& table, const std::vector<std::string>& headers,
                            bool again);
    // While a table is read: the rows read so far on the status line; and the bar and the
    // status line as they were once the reading has ended, or was stopped.
    void tellTableReading();
    void endTableReading();
    // After an edit of the lists: a table they no longer match is let go, the status line
    // saying so.
    void checkListsMatchTable();
    // The lists (MainLists.cpp): their views made, a table's lines shown in them, a view given
    // up for its text box when the user edits it, a list emptied, and a list's lines for a run.
    void buildListViews();
    void showTableLists();
    void editListAsText(int list, const QKeyEvent* key);
    void clearList(int list);
    void listEdited(int list);
    void dropListView(int list);
    std::shared_ptr<const LineSource> listLines(int list) const;
    QPlainTextEdit* memo(int list) const { return list == 0 ? Memo1 : Memo2; }
    ListLinesView* listView(int list) const { return list == 0 ? PagesView : AnchorsView; }
    // The report's head of a run about to start.
    ReportHead reportHead(const RunStart& start) const;
    // Asks whether to save rows not saved yet; false when the window is to stay.
    bool resultsMayGo();
    void showError(const std::string& message);
    void showError(const Message& message);
    void showError(const QString& message);
    void restoreSearch();
    Engine currentEngine() const;
    // The settings of an API back end as the window keeps them, its key included.
    SearchSettings apiSettings(Engine engine) const;
    // The cloud service's address when the user has given none.
    std::string defaultCloudEndpoint() const;
    SettingsChecker settingsChecker() const;
    // How the live check fetches the pages: the program's settings with the user's User-Agent.
    FetchSettings liveFetchSettings() const;
    // The back end settings of the next run, the key included.
    SearchSettings searchSettings(Engine engine) const;
    ProxyChoice proxyChoice() const;
    std::string historyPath() const;
    // The files the window reads and keeps, which none it writes may be (WindowFiles).
    WindowFiles windowFiles() const;
    // The history of checks, opened (made when there is none); null, with the error shown, when
    // it cannot be.
    std::shared_ptr<HistoryStore> openHistory();
    // The history of a run about to begin, its run begun in the store; null, with the error
    // shown, when it cannot be kept; `otherHeaders`: a table's other columns, kept with the run.
    std::shared_ptr<RunHistory> beginRunHistory(Engine engine, bool exact,
                                                const std::vector<std::string>& otherHeaders);
    // What changed since the rows' previous checks, for the status line; empty when nothing did.
    static QString changesNote(const RunSummary& changes, bool live);
    // Shows only the rows that changed since their previous check, or all, as the menu says.
    void applyChangedFilter();

    ShellDialogs* m_dialogs = nullptr;
    PacingGenerator m_pacing;
    BackgroundTask m_task{m_stop};
    bool m_running = false;       // the work under way is a run, not a proxy test
    bool m_startPending = false;  // Start was clicked and waits for the keys
    QShortcut* m_escape = nullptr;
    bool m_painted = false;
    QString m_lastSavePath;
    SaveFormat m_lastSaveFormat = SaveFormat::Text;
    SavedSearch m_search;
    KeyStore* m_keys = nullptr;
    bool m_quotaWaitSaid = false;  // the status line tells of a wait for the quota
    unsigned m_quotaWaits = 0;     // waits told so far: a wait's end clears its own words only
    bool m_gridExact = true;       // the mode of the run that filled the grid
    // The deferred run under way: what it has submitted and answered, and its journal.
    std::shared_ptr<DeferredProgress> m_deferredProgress;
    std::shared_ptr<DeferredJournal> m_deferredJournal;
    // Its journal's lock, from the start's preparation to the run's end: one window at a time
    // runs a set of lists.
    std::unique_ptr<OutputLock> m_deferredLock;
    std::shared_ptr<const LinkRows> m_table;
    bool m_fillingLists = false;  // the lists are filled from a table: no edit of the user's
    QTimer* m_listsEdited = nullptr;  // a pause after the lists' edits, then checkListsMatchTable
    QString m_lastTablePath, m_lastReportPath;
    bool m_lastTableCp1251 = false;  // the table last opened is a CSV in Windows-1251
    QTimer* m_tableReadTold = nullptr;  // tells the rows read while a table is read
    std::shared_ptr<std::atomic<std::size_t>> m_tableRowsRead;
    // The head of the report of the run that filled the grid; none before the first run.
    std::optional<ReportHead> m_gridReport;
};

}  // namespace veldorik
