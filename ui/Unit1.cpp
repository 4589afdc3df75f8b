#include "Unit1.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>

#include "BrowserPanel.h"
#include "DeferredRuns.h"
#include "base/Lines.h"
#include "output/ResultsFile.h"
#include "ResultsTable.h"
#include "output/RowOutput.h"
#include "MainWindowTexts.h"
#include "RunAdapters.h"
#include "TrustedCertificates.h"
#include "WindowFiles.h"
#include "run/BackendFactory.h"

namespace veldorik {

namespace {

// The results file is Windows-1251: the rows with characters it has no place for are named, the
// first ten by number.
QString lostCharactersNote(const std::vector<std::size_t>& rows) {
    constexpr std::size_t kNamed = 10;
    QStringList named;
    for (std::size_t i = 0; i < rows.size() && i < kNamed; ++i) named << QString::number(rows[i]);
    QString list = named.join(QStringLiteral(", "));
    if (rows.size() > kNamed) list += QStringLiteral(" и ещё %1").arg(rows.size() - kNamed);
    return QStringLiteral("В строках %1 есть символы, которых нет в Windows-1251: в файле они "
                          "записаны как «?» (сохраните в CSV, чтобы сохранить их)")
        .arg(list);
}

}  // namespace

TForm1::TForm1(Settings settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)), IdHTTP1(m_settings.http, &m_stop) {
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    FormCreate();
    restoreSearch();
}

TForm1::~TForm1() { stopBackgroundWork(); }

void TForm1::FormCreate() {
    auto* cells = static_cast<ResultsModel*>(StringGrid2->model());
    cells->setCell(0, 0, QStringLiteral("УРЛ/Текст ссылки"));
    cells->setCell(1, 0, QStringLiteral("Страница в Яше"));
    cells->setCell(2, 0, QStringLiteral("Ссылка в Яше"));
    loadAuthorPage();
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        // The browser is made once the window has shown itself, so that starting the browser
        // engine never holds the window up.
        QTimer::singleShot(0, this, &TForm1::createBrowser);
    }
}

void TForm1::lockControls(bool locked) {
    for (QPlainTextEdit* memo : {Memo1, Memo2}) memo->setReadOnly(locked);
    Edit1->setReadOnly(locked);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, CheckBox3, RadioButton1,
                                                     RadioButton2, Button1, Button2, Button4})
        w->setEnabled(!locked);
    // The history is not read nor emptied under a run that writes it.
    for (QAction* a : {HistoryShow1, HistoryKeep1, HistoryClear1}) a->setEnabled(!locked);
    FileSaveAs1->setEnabled(!locked);
    TableOpen1->setEnabled(!locked);
    for (QAction* clear : {ListClear1, ListClear2}) clear->setEnabled(!locked);
    ReportSave1->setEnabled(!locked);
    EngineBox->setEnabled(!locked);
    SettingsButton->setEnabled(!locked);
}

void TForm1::say(const QString& text) {
    m_quotaWaitSaid = false;
    StatusLine->setText(text);
    // A line too long for its place is cut; the tip has it whole.
    StatusLine->setToolTip(text);
}

void TForm1::runInBackground(std::function<void()> work,
                             std::function<void(const Escaped&)> done) {
    lockControls(true);
    m_task.start(std::move(work), [this, done = std::move(done)](const std::exception_ptr& escaped) {
        m_running = false;
        lockControls(false);
        // The error box shows whatever escaped the work, and the work goes no further.
        done(escapedMessage(escaped, QString::fromLatin1(kUnknownFailureMessage)));
    });
}

void TForm1::stopBackgroundWork() {
    m_task.stop();
    m_running = false;
}

void TForm1::stopWork() { m_task.requestStop(); }

void TForm1::settleStoppedWork() {
    lockControls(false);
    endDeferredRun(false);  // its journal stays for the next start
    Button1->setText(kProxyTestCaption);
    Button2->setText(kStartCaption);
    endTableReading();
    endRunProgress(ProgressBar1);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (busy()) {
        stopBackgroundWork();
        // What the stopped work sent the grid and the progress bar lands now, before the
        // question below; its ending, and any dialog of its own, never comes.
        QCoreApplication::sendPostedEvents(StringGrid2, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(ProgressBar1, QEvent::MetaCall);
        settleStoppedWork();
    }
    if (!resultsMayGo()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TForm1::resultsMayGo() {
    if (!m_dialogs || !ResultsTable(StringGrid2).unsaved()) return true;
    switch (m_dialogs->showDialog(ShellDialogs::Dialog::SaveResults)) {
        case ShellDialogs::kResultYes: return saveResults();
        case ShellDialogs::kResultNo: return true;
        default: return false;
    }
}

void TForm1::showError(const std::string& message) {
    showError(QString::fromStdString(message));
}

void TForm1::showError(const QString& message) {
    if (m_dialogs) m_dialogs->showError(message);
}

void TForm1::showError(const Message& message) {
    if (m_dialogs)
        m_dialogs->showError(QString::fromStdString(messageText(message, Language::Russian)));
}

void TForm1::Button2Click() {
    // A start already waiting for the keys is this click's start too: it must not start a
    // second run, nor stop the one it starts.
    if (m_startPending) return;
    if (busy()) {
        if (m_running) stopWork();
        return;
    }
    // An edit of the lists just made counts: a table they no longer match is let go first.
    if (m_listsEdited->isActive()) {
        m_listsEdited->stop();
        checkListsMatchTable();
    }
    RunStart start;
    if (!readRunTargets(start) || startWaitsForKeys(start.engine) || !readRunSettings(start) ||
        !prepareRunFiles(start))
        return;
    // The deferred journal's lock, taken with the journal, goes with a start that does not go.
    if (!paidRunConfirmed(start) || !beginStartHistory(start)) {
        m_deferredLock.reset();
        return;
    }
    startRun(std::move(start));
}

void TForm1::Button1Click() {
    if (busy()) return;
    Button1->setText(QStringLiteral("Проверка..."));
    const std::string address = Edit1->text().toStdString();
    auto result = std::make_shared<ProxyTestResult>();
    runInBackground(
        [this, address, result] { *result = testProxy(address, m_settings.probeUrl, http()); },
        [this, result](const Escaped& escaped) {
            using D = ShellDialogs::Dialog;
            const bool stopped = m_stop.requested();  // by Esc: the user wants no answer
            if (escaped)
                showError(*escaped);
            else if (*result == ProxyTestResult::BadAddress)
                CheckBox3->setChecked(false);
            if (m_dialogs && !escaped && !stopped)
                m_dialogs->showDialog(*result == ProxyTestResult::BadAddress ? D::BadProxyAddress
                                      : *result == ProxyTestResult::Alive    ? D::ProxyAlive
                                                                             : D::ProxyDead);
            Button1->setText(kProxyTestCaption);
            emit proxyTestFinished();
        });
}

void TForm1::Button4Click() {
    if (busy() || !m_dialogs) return;
    if (m_dialogs->showDialog(ShellDialogs::Dialog::ConfirmClear) != ShellDialogs::kResultYes)
        return;
    ResultsTable grid(StringGrid2);
    grid.clear();
    grid.setRowCount(kInitialRowCount);
    applyChangedFilter();
}

void TForm1::FileSaveAs1Execute() { saveResults(); }

bool TForm1::saveResults() {
    if (busy() || !m_dialogs) return false;
    const std::optional<SaveChoice> choice = m_dialogs->askSaveFile(m_lastSavePath, m_lastSaveFormat);
    if (!choice) return false;
    m_lastSavePath = choice->path;
    m_lastSaveFormat = choice->format;
    return writeResults(m_lastSavePath, m_lastSaveFormat);
}

void TForm1::FileSaveAs1Accept(const QString& fileName, SaveFormat format) {
    writeResults(fileName, format);
}

bool TForm1::writeResults(const QString& fileName, SaveFormat format) {
    ResultsTable grid(StringGrid2);
    std::string content;
    std::size_t written = 0;
    std::vector<std::size_t> lostRows;  // rows of the text file that hold '?' for a character
    if (format == SaveFormat::Csv) {
        // The checker's own layout: the checker can go on where the window stopped; with the
        // live check's column when the run that filled the grid had it.
        const bool liveColumn = grid.liveColumn();
        content = checkerCsvHeader(liveColumn);
        for (const RowReport* row : grid.finishedRows()) {
            content += checkerCsvRecord(*row, liveColumn);
            ++written;
        }
    } else {
        const std::vector<ResultRow> rows = grid.resultRows();
        ResultsFileText file = resultsFileText(rows);
        content = std::move(file.bytes);
        lostRows = std::move(file.lostRows);
        written = static_cast<std::size_t>(std::count_if(
            rows.begin(), rows.end(), [](const ResultRow& row) { return !row[0].empty(); }));
    }
    if (const std::optional<QString> refused = overwriteRefusal(fileName.toStdString(), windowFiles())) {
        showError(*refused);
        return false;
    }
    if (auto failure = writeFileReplacing(fileName.toStdString(), content)) {
        showError(*failure);
        return false;
    }
    grid.markSaved();
    QString said = QStringLiteral("Строк записано: %1, в файл %2")
                       .arg(written)
                       .arg(QDir::toNativeSeparators(fileName));
    if (!lostRows.empty()) said += QStringLiteral(". ") + lostCharactersNote(lostRows);
    say(said);
    return true;
}

void TForm1::EditCopy1Execute() {
    QGuiApplication::clipboard()->setText(selectedCellsText(StringGrid2));
}

void TForm1::restoreSearch() {
    m_keys = new KeyStore(this);
    m_search = loadSavedSearch();
    HistoryKeep1->setChecked(m_search.keepHistory);
    const QSignalBlocker quiet(EngineBox);
    EngineBox->setCurrentIndex(EngineBox->findData(int(m_search.engine)));
    // The key is wanted soon: ask the secret store now rather than at Start.
    if (m_search.engine != Engine::Html) m_keys->whenLoaded(this, [] {});
}

Engine TForm1::currentEngine() const {
    return static_cast<Engine>(EngineBox->currentData().toInt());
}

void TForm1::EngineBoxChange(int) {
    m_search.engine = currentEngine();
    saveSearch(m_search);
    SettingsButton->setEnabled(!busy());
    if (m_search.engine != Engine::Html) m_keys->whenLoaded(this, [] {});
}

SettingsChecker TForm1::settingsChecker() const {
    // The check goes the way a run would: through the same proxy decision.
    return [proxy = proxyChoice(), http = m_settings.http](const SearchSettings& settings,
                                                             StopFlag& stop) {
        HttpClient probe(http, &stop);
        SearchSettings trusting = settings;
        trusting.caFile = trustedCertificates(settings.caFile);
        return checkSearchSettings(trusting, proxy, probe, stop);
    };
}

void TForm1::SettingsButtonClick() {
    const Engine engine = currentEngine();
    if (busy() || !m_dialogs) return;
    // An API back end's key is part of its settings: the dialog waits for it.
    const auto edit = [this, engine] {
        if (busy() || !m_dialogs) return;
        EditedSettings edited{searchSettings(engine),
                              {m_search.pauseMax, m_search.requestsPerHour, m_search.retryCodes,
                               m_search.confirmAbove, m_search.liveSites, m_search.liveCheck,
                               m_search.liveUserAgent},
                              m_search.cloudByToken, m_search.cloudDeferred,
                              m_search.cloudDeferredWait};
        edited.run.tableAcceptors = m_table && m_table->acceptors() > 0;
        edited.run.robotView = m_search.liveRobotView;
        edited.run.render = m_search.liveRender;
        edited.run.screenshots = m_search.liveScreenshots;
        edited.run.evidenceFolder = m_search.liveEvidence;
        // Both of the cloud's secrets, so that the dialog can switch between them.
        if (engine == Engine::Cloud) {
            edited.search.apiKey = m_keys->key(engine);
            edited.search.iamToken = m_keys->iamToken();
        }
        const bool api = engine != Engine::Html;
        if (!m_dialogs->editSettings(edited, api && m_keys->sessionOnly(), settingsChecker()))
            return;
        const SearchSettings& s = edited.search;
        if (engine == Engine::Xml) {
            m_search.urlTemplate = s.apiUrl;
        } else if (engine == Engine::Cloud) {
            m_search.folderId = s.folderId;
            // The program's own address is kept as none, so that it follows the program's.
            m_search.cloudEndpoint = s.apiUrl == defaultCloudEndpoint() ? std::string() : s.apiUrl;
            m_search.searchType = s.searchType;
            m_search.region = s.region;
            m_search.cloudByToken = edited.byToken;
            m_search.cloudDeferred = edited.deferred;
            m_search.cloudDeferredWait = edited.deferredWait;
            if (s.iamToken != m_keys->iamToken()) m_keys->storeIamToken(s.iamToken);
        }
        m_search.pauseMax = edited.run.pauseMax;
        m_search.requestsPerHour = edited.run.requestsPerHour;
        m_search.retryCodes = edited.run.retryCodes;
        m_search.liveSites = edited.run.sites;
        m_search.liveCheck = edited.run.live;
        m_search.liveUserAgent = edited.run.userAgent;
        m_search.liveRobotView = edited.run.robotView;
        m_search.liveRender = edited.run.render;
        m_search.liveScreenshots = edited.run.screenshots;
        m_search.liveEvidence = edited.run.evidenceFolder;
        m_search.confirmAbove = edited.run.confirmAbove;
        saveSearch(m_search);
        if (api && s.apiKey != m_keys->key(engine)) m_keys->store(engine, s.apiKey);
    };
    if (engine == Engine::Html)
        edit();
    else
        m_keys->whenLoaded(this, edit);
}

}  // namespace veldorik
