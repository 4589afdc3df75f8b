#include "Unit1.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QStringList>
#include <QTimer>

#include <algorithm>

#include "BrowserPanel.h"
#include "DeferredRuns.h"
#include "base/Lines.h"
#include "output/ResultsFile.h"
#include "ResultsTable.h"
#include "output/RowOutput.h"
#include "run/LineLimit.h"
#include "MainWindowTexts.h"
#include "RunAdapters.h"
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
    EngineBox->setEnabled(!locked);
    SettingsButton->setEnabled(!locked);
}

void TForm1::say(const QString& text) {
    m_quotaWaitSaid = false;
    StatusLine->setText(text);
    // A line too long for its place is cut; the tip has it whole.
    StatusLine->setToolTip(text);
}

void TForm1::sayQuotaWait(std::chrono::system_clock::time_point until) {
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch()).count();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    // A wait past midnight names the day too: "18:42" alone would read as today.
    const QString when = at.date() == QDate::currentDate()
                             ? at.toString(QStringLiteral("HH:mm"))
                             : at.toString(QStringLiteral("dd.MM HH:mm"));
    say(QStringLiteral("Квота запросов на час исчерпана: ждём до %1, затем проверка продолжится.")
            .arg(when));
    m_quotaWaitSaid = true;
    // Once the time has come the run goes on, and the line would tell of a wait long over;
    // a later wait, or anything said since, keeps its own words.
    const unsigned wait = ++m_quotaWaits;
    const qint64 left = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(at));
    QTimer::singleShot(std::chrono::milliseconds(left), this, [this, wait] {
        if (m_quotaWaitSaid && wait == m_quotaWaits) say({});
    });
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
    ProgressBar1->setValue(0);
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
    // The live check alone asks no search service: no key is wanted, no query goes.
    const bool live = m_search.liveCheck;
    const bool asksIndex = CheckBox1->isChecked() || CheckBox2->isChecked();
    const Engine engine = live && !asksIndex ? Engine::Html : currentEngine();
    std::vector<LiveTarget> targets;
    if (live) {
        TargetList sites = parseTargetList(m_search.liveSites);
        if (sites.targets.empty()) {
            showError(QStringLiteral("Для проверки ссылки на странице укажите свой сайт: "
                                     "\"Настройки...\", поле \"Мой сайт:\""));
            return;
        }
        targets = std::move(sites.targets);
    }
    // An API back end wants its key, and sends nothing while its settings are wrong.
    if (engine != Engine::Html && !m_keys->loaded()) {
        m_startPending = true;
        m_keys->whenLoaded(this, [this] {
            m_startPending = false;
            Button2Click();
        });
        return;
    }
    const SearchSettings search = searchSettings(engine);
    if (std::optional<Message> problem = settingsProblem(search)) {
        showError(*problem);
        return;
    }
    RunOptions options;
    options.pageCheck = CheckBox1->isChecked();
    options.linkCheck = CheckBox2->isChecked();
    options.quoted = RadioButton1->isChecked();
    const ProxyChoice proxy = proxyChoice();
    options.useProxy = proxy.use;
    options.proxyAddress = proxy.address;
    options.probeUrl = proxy.probeUrl;
    options.pauseRange = m_search.pauseMax ? m_search.pauseMax : m_settings.pauseRange;
    auto pages = std::make_shared<VectorLines>(splitLines(Memo1->toPlainText().toStdString()));
    auto anchors = std::make_shared<VectorLines>(splitLines(Memo2->toPlainText().toStdString()));
    if (std::optional<Message> problem = tooManyLines(pages->lineCount())) {
        showError(*problem);
        return;
    }
    std::optional<DeferredSettings> deferred;
    bool discardEarlier = false;
    if (engine == Engine::Cloud && m_search.cloudDeferred) {
        deferred = prepareDeferredRun(options, *pages, *anchors, discardEarlier);
        if (!deferred) return;
    }
    if (engine != Engine::Html &&
        !paidRunConfirmed(options, *pages, *anchors, deferred.has_value())) {
        m_deferredLock.reset();
        return;
    }
    // Every finished row goes to the history first; a history that cannot be opened stops the
    // start, as the checker's does.
    std::shared_ptr<RunHistory> history;
    if (m_search.keepHistory) {
        history = beginRunHistory(engine, options.quoted);
        if (!history) {
            m_deferredLock.reset();
            return;
        }
    }
    m_gridExact = options.quoted;
    auto outcome = std::make_shared<RunOutcome>();
    ResultsTable(StringGrid2).setLiveColumn(live);
    if (live) StringGrid2->setColumnWidth(ResultsModel::kLiveColumn, 110);
    const int rows = ResultsTable(StringGrid2).rowCount();
    say({});
    if (deferred)
        beginDeferredRun(*deferred, discardEarlier, mostQueries(options, true, *pages, *anchors));

    runInBackground(
        [this, options, pages, anchors, outcome, rows, search, history, live, deferred,
         targets = std::move(targets), fetch = liveFetchSettings()] {
            QueuedGrid grid(StringGrid2, rows, history.get(), &m_stop);
            RunProgress rowProgress(ProgressBar1);
            IgnoredProgress answerProgress;  // the window shows a deferred run's answers
            Progress& progress = deferred ? static_cast<Progress&>(answerProgress) : rowProgress;
            QueuedAuthorPage author(this, [this] { loadAuthorPage(); });
            StopFlagSleeper sleeper(m_stop);
            // Told on this thread; the status line is the UI thread's.
            const auto quotaWait = [this](std::chrono::system_clock::time_point until) {
                QMetaObject::invokeMethod(
                    this,
                    [form = QPointer<TForm1>(this), until] {
                        if (form) form->sayQuotaWait(until);
                    },
                    Qt::QueuedConnection);
            };
            const std::unique_ptr<SearchBackend> backend =
                makeSearchBackend(search, http(), &m_stop, sleeper, quotaWait, deferred);
            std::optional<LiveCheck> liveCheck;
            if (live) liveCheck.emplace(targets, fetch, &m_stop);
            RunSeams seams{*pages, *anchors, grid,      progress, *backend,
                           http(), sleeper,  m_pacing, &author,  &m_stop,
                           liveCheck ? &*liveCheck : nullptr};
            *outcome = runCheck(options, seams);
        },
        [this, outcome, proxy, history, live](const Escaped& escaped) {
            Button2->setText(kStartCaption);
            // The wait is over with the run.
            if (m_quotaWaitSaid) say({});
            // The run went on without the proxy asked for: the user is to know, not to be
            // stopped by a box. What a paid run sent is told too.
            QStringList said;
            if (outcome->proxy == ProxyUse::Dropped)
                said << QStringLiteral("Прокси %1 не ответил на проверочную страницу; запросы "
                                       "шли напрямую.")
                            .arg(QString::fromStdString(proxy.address));
            if (!escaped && outcome->paidQueries)
                said << QStringLiteral("Платных запросов отправлено: %1 (без планирования было "
                                       "бы %2).")
                            .arg(outcome->paidQueries->sent)
                            .arg(outcome->paidQueries->askingEverything);
            if (history) said << changesNote(history->changes, live);
            said << endDeferredRun(!escaped && outcome->end == RunEnd::Done &&
                                   !(history && !history->failure.empty()));
            said.removeAll(QString());
            if (!said.isEmpty()) say(said.join(QLatin1Char(' ')));
            applyChangedFilter();
            if (!escaped && outcome->end == RunEnd::Stopped) ProgressBar1->setValue(0);
            if (escaped)
                showError(*escaped);
            else if (history && !history->failure.empty())
                showError(QStringLiteral("Строка не записана в историю проверок, проверка "
                                         "остановлена: %1")
                              .arg(QString::fromUtf8(history->failure.c_str())));
            else if (outcome->end == RunEnd::Failed)
                showError(outcome->failure);
            emit runFinished();
        });
    // Start stays at hand as Stop while the run goes.
    m_running = true;
    Button2->setText(kStopCaption);
    Button2->setEnabled(true);
}

bool TForm1::paidRunConfirmed(const RunOptions& options, const LineSource& pages,
                              const LineSource& anchors, bool deferred) {
    const std::size_t most = mostQueries(options, true, pages, anchors);
    if (most <= m_search.confirmAbove.value_or(kDefaultConfirmAbove) || !m_dialogs) return true;
    const double price = deferred ? kDeferredPricePerThousand : kDefaultPricePerThousand;
    const double rubles = static_cast<double>(most) * price / 1000;
    return m_dialogs->confirm(
        QStringLiteral("Проверка может отправить до %1 платных запросов к API: около %2 ₽ по "
                       "%3 ₽ за 1000 (дневная цена Яндекса%4 на декабрь 2026). Начать проверку?")
            .arg(most)
            .arg(QLocale(QLocale::Russian).toString(rubles, 'f', 2))
            .arg(QLocale(QLocale::Russian).toString(price, 'g', 6))
            .arg(deferred ? QStringLiteral(" за отложенные запросы") : QString()));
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

SearchSettings TForm1::apiSettings(Engine engine) const {
    SearchSettings s;
    s.engine = engine;
    s.apiKey = m_keys->key(engine);
    // None set: the quota of the queries the run sends, deferred ones or not.
    s.requestsPerHour = m_search.requestsPerHour.value_or(
        defaultRequestsPerHour(engine == Engine::Cloud && m_search.cloudDeferred));
    s.retryCodes = m_search.retryCodes;
    if (engine == Engine::Xml) {
        s.apiUrl = m_search.urlTemplate;
    } else {
        s.apiUrl = m_search.cloudEndpoint.empty() ? defaultCloudEndpoint() : m_search.cloudEndpoint;
        s.folderId = m_search.folderId;
        s.searchType = m_search.searchType;
        s.region = m_search.region;
        // The one the user signs in with: a key and a token together are refused.
        if (m_search.cloudByToken) {
            s.apiKey.clear();
            s.iamToken = m_keys->iamToken();
        }
    }
    return s;
}

std::string TForm1::defaultCloudEndpoint() const {
    return m_settings.cloudEndpoint.empty() ? std::string(kCloudEndpoint) : m_settings.cloudEndpoint;
}

SearchSettings TForm1::searchSettings(Engine engine) const {
    if (engine != Engine::Html) return apiSettings(engine);
    SearchSettings s;
    s.searchHost = m_settings.searchHost;
    return s;
}

ProxyChoice TForm1::proxyChoice() const {
    return {CheckBox3->isChecked(), Edit1->text().toStdString(), m_settings.probeUrl};
}

void TForm1::EngineBoxChange(int) {
    m_search.engine = currentEngine();
    saveSearch(m_search);
    SettingsButton->setEnabled(!busy());
    if (m_search.engine != Engine::Html) m_keys->whenLoaded(this, [] {});
}

FetchSettings TForm1::liveFetchSettings() const {
    FetchSettings fetch = m_settings.liveFetch;
    if (!m_search.liveUserAgent.empty()) fetch.userAgent = m_search.liveUserAgent;
    return fetch;
}

SettingsChecker TForm1::settingsChecker() const {
    // The check goes the way a run would: through the same proxy decision.
    return [proxy = proxyChoice(), http = m_settings.http](const SearchSettings& settings,
                                                             StopFlag& stop) {
        HttpClient probe(http, &stop);
        return checkSearchSettings(settings, proxy, probe, stop);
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
                              m_search.cloudByToken, m_search.cloudDeferred};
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
            if (s.iamToken != m_keys->iamToken()) m_keys->storeIamToken(s.iamToken);
        }
        m_search.pauseMax = edited.run.pauseMax;
        m_search.requestsPerHour = edited.run.requestsPerHour;
        m_search.retryCodes = edited.run.retryCodes;
        m_search.liveSites = edited.run.sites;
        m_search.liveCheck = edited.run.live;
        m_search.liveUserAgent = edited.run.userAgent;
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
