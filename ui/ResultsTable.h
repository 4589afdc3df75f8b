#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CheckRun.h"
#include "ResultsFile.h"

namespace veldorik {

// The cells of the results grid: three text columns. Grid row 0, the header, is the view's
// horizontal header, so that it stays in place as the rows scroll; grid row r > 0 is model row
// r - 1. A cell costs little more than its text: the three status texts are shared, not copied.
class ResultsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Grid rows, the header included.
    int gridRowCount() const { return static_cast<int>(m_rows.size()) + 1; }
    void setGridRowCount(int rows);
    const QString& cell(int column, int row) const;
    void setCell(int column, int row, QString text);
    void clearCells();

private:
    std::array<QString, 3> m_header;
    std::vector<std::array<QString, 3>> m_rows;
};

// The grid as the window's handlers see it, with texts in Windows-1251. UI thread only.
class ResultsTable {
public:
    explicit ResultsTable(QTableView* view);

    int rowCount() const { return m_model->gridRowCount(); }
    void setRowCount(int rows) { m_model->setGridRowCount(rows); }
    void setCell(int column, int row, const std::string& text);
    std::string cell(int column, int row) const;
    void clear() { m_model->clearCells(); }
    // Rows 1 to R - 1, for the results file.
    std::vector<ResultRow> resultRows() const;

private:
    ResultsModel* m_model;
};

// The grid as a run sees it from its own thread. Changes gather here and go to the UI thread
// in batches: one queued call takes all that has gathered since the last one, so the window
// keeps up however fast the rows come, and the run never waits for it. The row count is kept
// here too; a run only ever grows the grid.
class QueuedGrid final : public ResultsGrid {
public:
    QueuedGrid(QTableView* view, int rowCount) : m_view(view), m_rows(rowCount) {}

    int rowCount() const override { return m_rows; }
    void setRowCount(int rows) override;
    void setCell(int column, int row, const std::string& text) override;

private:
    struct Cell {
        int column, row;
        std::string text;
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
    void post();  // with the mailbox's mutex held
    static void apply(QTableView* view, const Batch& batch);

    QPointer<QTableView> m_view;
    int m_rows;
    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
};

}  // namespace veldorik
