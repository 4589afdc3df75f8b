// The window's sink of a run's rows: what the run writes from its own thread gathered and
// handed to the UI thread once a frame, each finished row kept in the core's store of rows.
#include "QueuedGrid.h"

#include <QMetaObject>
#include <QTimer>

#include "ResultsTable.h"

namespace veldorik {

void QueuedGrid::setCell(int column, int row, const std::string& text) {
    std::lock_guard lock(m_mailbox->mutex);
    for (; m_linesShown < row; ++m_linesShown)
        if (m_linesShown >= kInitialRowCount - 1) m_mailbox->pending.rows = ++m_rows;
    if (row != m_rowBegun) {
        m_rowBegun = row;
        m_mailbox->pending.cells.push_back({kBegin, row, {}, nullptr});
    }
    m_mailbox->pending.cells.push_back({column, row, text, nullptr});
    post();
}

QueuedGrid::QueuedGrid(QTableView* view, int rowCount, RunHistory* history, StopFlag* stop)
    : m_view(view),
      m_rows(rowCount),
      m_history(history),
      m_finisher(*this, history ? history->changes : m_unkept,
                 {history ? history->store.get() : nullptr, stop, true}),
      m_reportRows(qobject_cast<ResultsModel*>(view->model())->reportRows()) {}

void QueuedGrid::rowDone(const RowResult& row) {
    // Finished here, on the run's thread, so that the window has only to keep it.
    m_finisher.finish(row);
    if (m_history && m_history->failure.empty() && m_finisher.failure())
        m_history->failure = m_finisher.failure()->what;
}

void QueuedGrid::show(const FinishedRow& row) {
    auto report = std::make_unique<const RowReport>(row.report);
    const ReportRowStore::Number kept = m_reportRows->add(*row.reportRow);
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->pending.cells.push_back({kSource, row.row.row, {}, std::move(report), kept});
    post();
}

QueuedGrid::~QueuedGrid() {
    {
        std::lock_guard lock(m_mailbox->mutex);
        if (m_mailbox->pending.cells.empty() && m_mailbox->pending.rows == 0) return;
    }
    // Queued before the run's end is told, so that the window has every row by then.
    QMetaObject::invokeMethod(
        m_view, [mailbox = m_mailbox, view = m_view] { deliver(mailbox, view); },
        Qt::QueuedConnection);
}

void QueuedGrid::post() {
    if (m_mailbox->posted) return;
    m_mailbox->posted = true;
    QMetaObject::invokeMethod(
        m_view,
        [mailbox = m_mailbox, view = m_view] {
            if (!view) return;
            QTimer::singleShot(kFrame, view, [mailbox, view] { deliver(mailbox, view); });
        },
        Qt::QueuedConnection);
}

void QueuedGrid::deliver(const std::shared_ptr<Mailbox>& mailbox, QTableView* view) {
    Batch batch;
    {
        std::lock_guard lock(mailbox->mutex);
        std::swap(batch, mailbox->pending);
        mailbox->posted = false;
    }
    if (view && (batch.rows > 0 || !batch.cells.empty())) apply(view, batch);
}

void QueuedGrid::apply(QTableView* view, Batch& batch) {
    ResultsTable grid(view);
    if (batch.rows > grid.rowCount()) grid.setRowCount(batch.rows);
    auto* model = qobject_cast<ResultsModel*>(view->model());
    model->beginChanges();
    for (Cell& c : batch.cells) {
        if (c.column == kBegin)
            model->beginRow(c.row);
        else if (c.column == kSource)
            model->setRowReport(c.row, std::move(c.report), c.reportRow);
        else
            grid.setCell(c.column, c.row, c.text);
    }
    model->endChanges();
}

}  // namespace veldorik
