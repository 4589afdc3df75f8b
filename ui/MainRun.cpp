// The window's run: its settings read from the controls and the kept search, its start (the
// live targets, the keys, the lists, the deferred journal and its lock, the cost question, the
// history), the rows checked on a thread of its own, and what the window says when it ends.
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <unistd.h>

#include <algorithm>

#include "DeferredRuns.h"
#include "MainWindowTexts.h"
#include "QueuedGrid.h"
#include "ResultsTable.h"
#include "ResultPagesStop.h"
#include "RunRefusals.h"
#include "RunAdapters.h"
#include "TrustedCertificates.h"
#include "Unit1.h"
#include "base/Lines.h"
#include "output/Evidence.h"
#include "output/RowOutput.h"
#include "run/BackendFactory.h"
#include "run/LineLimit.h"

namespace veldorik {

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

SearchSettings TForm1::apiSettings(Engine engine) const {
    SearchSettings s;
    s.engine = engine;
    s.apiKey = m_keys->key(engine);
    // None set: the quota of the queries the run sends, deferred ones or not.
    s.requestsPerHour = m_search.requestsPerHour.value_or(
        defaultRequestsPerHour(engine == Engine::Cloud && m_search.cloudDeferred));
    s.retryCodes = m_search.retryCodes;
    s.caFile = trustedCertificates(s.caFile);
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
    return m_settings.cloudEndpoint.empty() ? std::string(kCloudEndpoint)
                                            : m_settings.cloudEndpoint;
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

FetchSettings TForm1::liveFetchSettings() const {
    FetchSettings fetch = m_settings.liveFetch;
    fetch.caFile = trustedCertificates(fetch.caFile);
    if (!m_search.liveUserAgent.empty()) fetch.userAgent = m_search.liveUserAgent;
    return fetch;
}

RunOptions TForm1::runOptions() const {
    RunOptions options;
    options.pageCheck = CheckBox1->isChecked();
    options.linkCheck = CheckBox2->isChecked();
    options.quoted = RadioButton1->isChecked();
    const ProxyChoice proxy = proxyChoice();
    options.useProxy = proxy.use;
    options.proxyAddress = proxy.address;
    options.probeUrl = proxy.probeUrl;
    options.pauseRange = m_search.pauseMax ? m_search.pauseMax : m_settings.pauseRange;
    return options;
}

bool TForm1::readRunTargets(RunStart& start) {
    // The live check alone asks no search service: no key is wanted, no query goes.
    start.live = m_search.liveCheck;
    start.robotView = m_search.liveRobotView;
    start.render = m_search.liveRender;
    start.screenshots = m_search.liveScreenshots;
    // The engine keeps its sandbox on: under root it cannot render, and the run does not start.
    if (start.live && start.render) {
        std::string refusal;
        if (m_settings.pageRenderer.empty() || ::access(m_settings.pageRenderer.c_str(), X_OK) != 0)
            refusal = "нет программы " + std::string(kPageRendererName);
        if (refusal.empty()) refusal = rendererRefusal();
        if (!refusal.empty()) {
            showError(QStringLiteral("Страницы в браузере не открыть: %1")
                          .arg(QString::fromStdString(refusal)));
            return false;
        }
    }
    const bool asksIndex = CheckBox1->isChecked() || CheckBox2->isChecked();
    start.engine = start.live && !asksIndex ? Engine::Html : currentEngine();
    if (!start.live) return true;
    TargetList sites = parseTargetList(m_search.liveSites);
    // Rows of a table with acceptors of their own need no site; those without one are told.
    if (sites.targets.empty() && !(m_table && m_table->acceptors() > 0)) {
        showError(
            QStringLiteral("Для проверки ссылки на странице укажите свой сайт: "
                           "\"Настройки...\", поле \"Мой сайт:\""));
        return false;
    }
    start.targets = std::move(sites.targets);
    return openEvidence(start);
}

bool TForm1::openEvidence(RunStart& start) {
    if (m_search.liveEvidence.empty()) return true;
    auto opened = EvidenceFolder::open(m_search.liveEvidence);
    if (const std::string* why = std::get_if<std::string>(&opened)) {
        showError(QStringLiteral("Папка для доказательств %1: %2")
                      .arg(QString::fromStdString(m_search.liveEvidence),
                           QString::fromStdString(*why)));
        return false;
    }
    start.evidence = std::get<std::unique_ptr<EvidenceFolder>>(std::move(opened));
    return true;
}

bool TForm1::startWaitsForKeys(Engine engine) {
    // An API back end wants its key, and sends nothing while its settings are wrong.
    if (engine == Engine::Html || m_keys->loaded()) return false;
    m_startPending = true;
    m_keys->whenLoaded(this, [this] {
        m_startPending = false;
        Button2Click();
    });
    return true;
}

bool TForm1::readRunSettings(RunStart& start) {
    start.search = searchSettings(start.engine);
    if (std::optional<Message> problem = settingsProblem(start.search)) {
        showError(*problem);
        // A key not given (none is kept where there is no keyring) is given there, at once.
        if (problem->id == Message::Id::KeyMissing || problem->id == Message::Id::TemplateWantsKey)
            SettingsButtonClick();
        return false;
    }
    start.options = runOptions();
    if (m_table) {
        // The lists still say what the table said: the run reads its lines, numbered as the
        // table numbers them, each with its LineLink.
        start.table = m_table;
        start.pages = std::shared_ptr<const LineSource>(m_table, &m_table->pages());
        start.anchors = std::shared_ptr<const LineSource>(m_table, &m_table->anchors());
    } else {
        start.pages = listLines(0);
        start.anchors = listLines(1);
    }
    if (std::optional<Message> problem = tooManyLines(start.pages->lineCount())) {
        showError(*problem);
        return false;
    }
    return true;
}

RunRequest TForm1::runRequest() const {
    RunRequest request;
    if (m_table) request.reads.push_back({"the table", m_table->path});
    // A history not there yet is made when the run begins.
    if (m_search.keepHistory && !historyPath().empty()) {
        request.history = RunFile{"the history", historyPath()};
        request.checkHistory = true;
    }
    return request;
}

bool TForm1::prepareRunFiles(RunStart& start) {
    if (start.engine == Engine::Cloud && m_search.cloudDeferred) {
        start.deferred = prepareDeferredRun(start.options, *start.pages, *start.anchors,
                                            runRequest(), start.discardEarlier);
        return start.deferred.has_value();
    }
    const auto made = prepareRun(runRequest());
    if (const auto* refused = std::get_if<RunRefusal>(&made)) {
        showError(runRefusalText(*refused, {}));
        return false;
    }
    return true;
}

double TForm1::queriesPrice(std::size_t queries, bool deferred) {
    const double price = deferred ? kDeferredPricePerThousand : kDefaultPricePerThousand;
    return static_cast<double>(queries) * price / 1000;
}

bool TForm1::paidRunConfirmed(const RunStart& start) {
    if (start.engine == Engine::Html) return true;
    const std::size_t most = mostQueries(start.options, true, *start.pages, *start.anchors);
    const bool deferred = start.deferred.has_value();
    if (most <= m_search.confirmAbove.value_or(kDefaultConfirmAbove) || !m_dialogs) return true;
    const double price = deferred ? kDeferredPricePerThousand : kDefaultPricePerThousand;
    const double rubles = queriesPrice(most, deferred);
    return m_dialogs->confirm(
        QStringLiteral("Проверка может отправить до %1 платных запросов к API: около %2 ₽ "
                       "по "
                       "%3 ₽ за 1000 (дневная цена Яндекса%4 на декабрь 2026). Начать "
                       "проверку?")
            .arg(most)
            .arg(QLocale(QLocale::Russian).toString(rubles, 'f', 2))
            .arg(QLocale(QLocale::Russian).toString(price, 'g', 6))
            .arg(deferred ? QStringLiteral(" за отложенные запросы") : QString()));
}

bool TForm1::beginStartHistory(RunStart& start) {
    // Every finished row goes to the history first; a history that cannot be opened stops the
    // start, as the checker's does.
    if (!m_search.keepHistory) return true;
    start.history = beginRunHistory(
        start.engine, start.options.quoted,
        start.table ? start.table->otherHeaders : std::vector<std::string>{});
    return start.history != nullptr;
}

void TForm1::startRun(RunStart start) {
    m_gridExact = start.options.quoted;
    m_gridReport = reportHead(start);
    auto outcome = std::make_shared<RunOutcome>();
    qobject_cast<ResultsModel*>(StringGrid2->model())->markRowsEarlier();
    ResultsTable(StringGrid2).setLiveColumn(start.live);
    if (start.live) StringGrid2->setColumnWidth(ResultsModel::kLiveColumn, 110);
    const int rows = ResultsTable(StringGrid2).rowCount();
    say({});
    if (start.deferred)
        beginDeferredRun(*start.deferred, start.discardEarlier,
                         mostQueries(start.options, true, *start.pages, *start.anchors));
    auto started = std::make_shared<const RunStart>(std::move(start));
    runInBackground([this, started, outcome, rows,
                     fetch = liveFetchSettings()] { *outcome = checkRows(*started, rows, fetch); },
                    [this, started, outcome](const Escaped& escaped) {
                        finishRun(*started, *outcome, escaped);
                    });
    // Start stays at hand as Stop while the run goes.
    m_running = true;
    Button2->setText(kStopCaption);
    Button2->setEnabled(true);
}

RunOutcome TForm1::checkRows(const RunStart& start, int rows, const FetchSettings& fetch) {
    QueuedGrid grid(StringGrid2, rows, start.history.get(), &m_stop);
    grid.setEvidence(start.evidence.get());
    RunProgress rowProgress(ProgressBar1);
    IgnoredProgress answerProgress;  // the window shows a deferred run's answers
    Progress& progress = start.deferred ? static_cast<Progress&>(answerProgress) : rowProgress;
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
        makeSearchBackend(start.search, http(), &m_stop, sleeper, quotaWait, start.deferred);
    std::optional<LiveCheck> liveCheck;
    if (start.live) {
        liveCheck.emplace(start.targets, fetch, &m_stop);
        liveCheck->setRobotView(start.robotView);
        // A renderer that does not start stops the run before anything is asked.
        if (start.render) {
            RendererSettings renderer;
            renderer.program = m_settings.pageRenderer;
            if (const std::string error = liveCheck->setRendering(renderer); !error.empty()) {
                RunOutcome outcome;
                outcome.end = RunEnd::Failed;
                outcome.failure = Message::said("Страницы в браузере не открыть: " + error);
                outcome.message = messageText(outcome.failure, Language::Russian);
                return outcome;
            }
            if (!start.screenshots.empty()) liveCheck->setScreenshots(start.screenshots, false);
        }
        liveCheck->keepEvidence(start.evidence != nullptr);
    }
    RunSeams seams{*start.pages,
                   *start.anchors,
                   grid,
                   progress,
                   *backend,
                   http(),
                   sleeper,
                   m_pacing,
                   &author,
                   &m_stop,
                   liveCheck ? &*liveCheck : nullptr,
                   start.table.get()};
    return runCheck(start.options, seams);
}

void TForm1::finishRun(const RunStart& start, const RunOutcome& outcome, const Escaped& escaped) {
    const std::shared_ptr<RunHistory>& history = start.history;
    Button2->setText(kStartCaption);
    // The wait is over with the run.
    if (m_quotaWaitSaid) say({});
    // The run went on without the proxy asked for: the user is to know, not to be
    // stopped by a box. What a paid run sent is told too.
    QStringList said;
    if (outcome.proxy == ProxyUse::Dropped)
        said << QStringLiteral(
                    "Прокси %1 не ответил на проверочную страницу; запросы "
                    "шли напрямую.")
                    .arg(QString::fromStdString(start.options.proxyAddress));
    if (!escaped && outcome.paidQueries)
        said << QStringLiteral(
                    "Платных запросов отправлено: %1 (без планирования было "
                    "бы %2).")
                    .arg(outcome.paidQueries->sent)
                    .arg(outcome.paidQueries->askingEverything);
    if (outcome.liveWithoutTarget)
        said << QStringLiteral(
                    "Строк без акцептора, когда не указан «Мой сайт»: %1, ссылка на их "
                    "страницах не проверялась.")
                    .arg(outcome.liveWithoutTarget);
    if (history) said << changesNote(history->changes, start.live);
    if (start.evidence && start.evidence->failed() > 0)
        said << QStringLiteral("Доказательство потери не сохранено для строк: %1 (%2).")
                    .arg(start.evidence->failed())
                    .arg(QString::fromStdString(start.evidence->firstFailure()));
    if (!escaped && outcome.end == RunEnd::Failed && start.engine == Engine::Html)
        said << resultPagesStopHint(messageText(outcome.failure, Language::Russian));
    said << wallRowsNote(*qobject_cast<const ResultsModel*>(StringGrid2->model()));
    said << earlierRowsNote(*qobject_cast<const ResultsModel*>(StringGrid2->model()));
    if (start.live)
        said << robotPartsNote(*qobject_cast<const ResultsModel*>(StringGrid2->model()));
    if (m_gridReport && outcome.paidQueries) {
        m_gridReport->paidQueries = outcome.paidQueries->sent;
        m_gridReport->price = queriesPrice(outcome.paidQueries->sent, start.deferred.has_value());
    }
    said << endDeferredRun(!escaped && outcome.end == RunEnd::Done &&
                           !(history && !history->failure.empty()));
    said.removeAll(QString());
    if (!said.isEmpty()) say(said.join(QLatin1Char(' ')));
    applyChangedFilter();
    if (!escaped && outcome.end == RunEnd::Stopped) ProgressBar1->setValue(0);
    endRunProgress(ProgressBar1);
    if (escaped)
        showError(*escaped);
    else if (history && !history->failure.empty())
        showError(QStringLiteral("Строка не записана в историю проверок, проверка "
                                 "остановлена: %1")
                      .arg(QString::fromUtf8(history->failure.c_str())));
    else if (outcome.end == RunEnd::Failed)
        showError(outcome.failure);
    emit runFinished();
}

}  // namespace veldorik
