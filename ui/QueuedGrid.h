#pragma once

#include <QPointer>
#include <QTableView>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/StopFlag.h"
#include "history/HistoryStore.h"
#include "output/RowOutput.h"
#include "report/ReportRowStore.h"
#include "run/CheckRun.h"
#include "run/RowFinisher.h"
#include "run/RowSink.h"

namespace veldorik {

// What a run keeps in the history of checks, from the run's thread.
struct RunHistory {
    std::shared_ptr<HistoryStore> store;
    RunSummary changes;   // what changed since the rows' previous checks
    std::string failure;  // why a row could not be kept; the run was stopped then
};

// The grid as a run sees it from its own thread: the window's sink of the run's rows. Changes
// gather here and go to the UI thread in batches, once a frame: one call takes all that has
// gathered since the last one, so the window keeps up however fast the rows come, and the run
// never waits for it. The row count is kept here too; a run only ever grows the grid.
class QueuedGrid final : public ResultsGrid, public RowSink {
public:
    // From now on the page of each lost link goes to `folder` as fetched.
    void setEvidence(EvidenceFolder* folder) { m_finisher.setEvidence(folder); }
    // With `history`, each finished row is kept there (committed) before it reaches the window
    // (RowFinisher); a row that cannot be kept stops the run through `stop`.
    QueuedGrid(QTableView* view, int rowCount, RunHistory* history = nullptr,
               StopFlag* stop = nullptr);
    // What has gathered goes to the window at once, ahead of the run's end.
    ~QueuedGrid() override;
    QueuedGrid(const QueuedGrid&) = delete;
    QueuedGrid& operator=(const QueuedGrid&) = delete;

    void setCell(int column, int row, const std::string& text) override;
    void rowDone(const RowResult& row) override;
    // A finished row goes to the window with its report and its report's row.
    void show(const FinishedRow& row) override;

private:
    // A cell's new text, (column kSource) a finished row's report, or (column kBegin) a row
    // begun, in the order they came.
    static constexpr int kSource = -1;
    static constexpr int kBegin = -2;
    // How long what gathers waits for the window: a frame, so that the grid is laid out and
    // repainted at most once a frame, however fast the rows come.
    static constexpr std::chrono::milliseconds kFrame{16};
    struct Cell {
        int column, row;
        std::string text;
        std::unique_ptr<const RowReport> report;
        ReportRowStore::Number reportRow = ReportRowStore::kNone;
    };
    struct Batch {
        int rows = 0;
        std::vector<Cell> cells;
    };
    // Shared with the queued calls, which may run after the run (and this object) has ended.
    struct Mailbox {
        std::mutex mutex;
        Batch pending;
        bool posted = false;
    };
    // With the mailbox's mutex held: what gathers goes to the window at its next frame, all of
    // it in one batch, however many rows come meanwhile.
    void post();
    // On the UI thread: what has gathered, applied.
    static void deliver(const std::shared_ptr<Mailbox>& mailbox, QTableView* view);
    static void apply(QTableView* view, Batch& batch);

    QPointer<QTableView> m_view;
    int m_rows;
    // The lines the grid has been grown for: it grows a row for each line after the 14th that
    // the run writes into.
    int m_linesShown = 0;
    int m_rowBegun = 0;
    RunHistory* m_history;
    RunSummary m_unkept;  // the rows' counts when no history keeps them
    RowFinisher m_finisher;
    std::shared_ptr<ReportRowStore> m_reportRows;  // the model's
    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
};

}  // namespace veldorik
