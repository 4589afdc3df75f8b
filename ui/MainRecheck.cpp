// A check again of links the monitor picked: the core's run with the main window's settings
// (back end, key, options, live check), on a thread of its own with its own stop, its rows kept
// in the history and nowhere else: the window's lists and grid stay as they are.
#include <QPointer>
#include <QThread>

#include <memory>
#include <stdexcept>

#include "Unit1.h"
#include "api/ApiSearch.h"
#include "base/Pacing.h"
#include "base/StopFlag.h"
#include "base/Timing.h"
#include "history/HistoryStore.h"
#include "live/LiveCheck.h"
#include "output/Evidence.h"
#include "live/LiveVerdict.h"
#include "net/HttpClient.h"
#include "output/RowOutput.h"
#include "run/BackendFactory.h"
#include "run/CheckRun.h"
#include "run/RowFinisher.h"
#include "search/SearchSettings.h"

namespace veldorik {
namespace {

// The picked links' donors and acceptors, for the live check and the history.
class PickedLinks final : public LinkSource {
public:
    explicit PickedLinks(std::vector<TrackedLink> links) : m_links(std::move(links)) {}
    LineLink link(std::size_t i) const override {
        // Rows are matched by index, so the links must keep the order in which the pages and
        // anchors are handed to the run; at() throws when i is past the end.
        const TrackedLink& l = m_links.at(i);
        // A link with no donor recorded uses its page instead: donor "" and page "a.example/x"
        // give "a.example/x".
        return LineLink{l.donor.empty() ? l.page : l.donor, l.acceptor, {}};
    }

private:
    std::vector<TrackedLink> m_links;
};

// Keeps each finished row in the history and tells the rows done; shows nothing.
class KeptRows final : public ResultsGrid, public RowSink {
public:
    // m_summary is declared before m_finisher, so it is already built when the finisher is handed
    // it; keep the two in that order.
    KeptRows(HistoryStore& history, StopFlag& stop, std::function<void(int, int)> told)
        : m_finisher(*this, m_summary, {&history, &stop, false}), m_told(std::move(told)) {}
    void setCell(int, int, const std::string&) override {}
    void rowDone(const RowResult& row) override { m_finisher.finish(row); }
    void show(const FinishedRow&) override {}
    void progress(std::size_t done, std::size_t all) override { m_told(int(done), int(all)); }
    std::string failure() const { return m_finisher.failure() ? m_finisher.failure()->what : ""; }
    void setEvidence(EvidenceFolder* folder) { m_finisher.setEvidence(folder); }

private:
    RunSummary m_summary;
    RowFinisher m_finisher;
    std::function<void(int, int)> m_told;
};

// The run needs a Progress, but the caller gets its counts from KeptRows::progress, so this one
// ignores them.
class NoProgress final : public Progress {
public:
    void setRange(int, int) override {}
    void setPosition(int) override {}
};

}  // namespace

// Reads the window's controls, so call it on the window's thread. The function returned asks the
// run to stop; it is empty when the settings are refused, and then finished has already been
// called with the reason before this returns.
std::function<void()> TForm1::recheckLinks(std::vector<TrackedLink> links,
                                           const std::function<void(int, int)>& progress,
                                           const std::function<void(QString)>& finished) {
    const bool asksIndex = CheckBox1->isChecked() || CheckBox2->isChecked();
    // With the live check on and both index boxes unticked no search service is asked, so Html is
    // taken and apiSettings, with its key, is never reached.
    const Engine engine = m_search.liveCheck && !asksIndex ? Engine::Html : currentEngine();
    const SearchSettings search = searchSettings(engine);
    if (std::optional<Message> problem = settingsProblem(search)) {
        finished(QString::fromStdString(messageText(*problem, Language::Russian)));
        return {};
    }
    RunOptions options = runOptions();
    // One run has one quoted setting: the first link's replaces the radio button's for all of
    // them, and an empty list gives true.
    options.quoted = links.empty() || links.front().exact;
    // Shared by the thread and the returned function, since either may outlast the other.
    auto stop = std::make_shared<StopFlag>();
    // What the thread needs is copied into locals here, so that its body reads no control or
    // member of the window. The transport is copied only as a pointer: its object must outlive the
    // run.
    const std::string history = historyPath();
    const HttpSettings httpSettings = m_settings.http;
    HttpGet* transport = m_settings.transport;
    const bool live = m_search.liveCheck, robotView = m_search.liveRobotView;
    const std::string evidenceFolder = live ? m_search.liveEvidence : std::string();
    const std::vector<LiveTarget> targets = parseTargetList(m_search.liveSites).targets;
    const FetchSettings fetch = liveFetchSettings();
    QPointer<TForm1> self(this);
    const auto onUi = [self](std::function<void()> call) {
        // Queued, so the caller's functions run on the window's thread, in the order they were
        // posted.
        if (self) QMetaObject::invokeMethod(self, std::move(call), Qt::QueuedConnection);
    };
    QThread* thread = QThread::create([=] {
        std::string failure;
        try {
            std::vector<std::string> pages, anchors;
            for (const TrackedLink& l : links) {
                pages.push_back(l.page);
                anchors.push_back(l.anchor);
            }
            const VectorLines pageLines(std::move(pages)), anchorLines(std::move(anchors));
            const PickedLinks picked(links);
            HistoryStore store(history);
            store.beginRun({"veldorik", std::string(engineName(engine)), options.quoted, {}, false, {}});
            HttpClient ownHttp(httpSettings, stop.get());
            // The cast gives both branches the same type; without a transport set, the run uses
            // its own client.
            HttpGet& http = transport ? *transport : static_cast<HttpGet&>(ownHttp);
            StopFlagSleeper sleeper(*stop);
            PacingGenerator pacing;
            NoProgress bar;
            KeptRows kept(store, *stop, [onUi, progress](int done, int of) {
                onUi([progress, done, of] { progress(done, of); });
            });
            const std::unique_ptr<SearchBackend> backend =
                makeSearchBackend(search, http, stop.get(), sleeper);
            std::unique_ptr<EvidenceFolder> evidence;
            if (!evidenceFolder.empty()) {
                auto opened = EvidenceFolder::open(evidenceFolder);
                // The reason travels as an exception, so the catch below reports it through
                // finished like other failures, before any row is checked.
                if (const std::string* why = std::get_if<std::string>(&opened))
                    throw std::runtime_error(evidenceFolder + ": " + *why);
                evidence = std::get<std::unique_ptr<EvidenceFolder>>(std::move(opened));
                kept.setEvidence(evidence.get());
            }
            std::optional<LiveCheck> liveCheck;
            if (live) {
                liveCheck.emplace(targets, fetch, stop.get());
                liveCheck->setRobotView(robotView);
                liveCheck->keepEvidence(evidence != nullptr);
            }
            // The seams refer to locals of this thread, which must live until runCheck returns.
            // The null stands where the window's own run passes its author page.
            RunSeams seams{pageLines, anchorLines, kept,  bar,           *backend,
                           http,      sleeper,     pacing, nullptr,      stop.get(),
                           liveCheck ? &*liveCheck : nullptr,          &picked};
            runCheck(options, seams);
            failure = kept.failure();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Reached after a normal end and after a caught exception alike; posted last, it arrives
        // after the progress calls.
        onUi([finished, failure] { finished(QString::fromStdString(failure)); });
    });
    // Connected before the start, so that even a very short run has its thread object deleted.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return [stop] { stop->request(); };
}

}  // namespace veldorik
