#pragma once

#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CheckRun.h"
#include "ResultsFile.h"

namespace veldorik {

// The results grid on a QTableWidget. Grid row 0, the header, is the table's horizontal header,
// so that it stays in place as the rows scroll; grid row r > 0 is table row r - 1. Texts cross
// in Windows-1251. UI thread only.
class ResultsTable {
public:
    explicit ResultsTable(QTableWidget* table) : m_table(table) {}

    int rowCount() const { return m_table->rowCount() + 1; }
    void setRowCount(int rows) { m_table->setRowCount(rows - 1); }
    void setCell(int column, int row, const std::string& text);
    std::string cell(int column, int row) const;
    // Rows 1 to R - 1, for the results file.
    std::vector<ResultRow> resultRows() const;

private:
    QTableWidget* m_table;
};

// The grid as a run sees it from its own thread. Changes gather here and go to the UI thread
// in batches: one queued call takes all that has gathered since the last one, so the window
// keeps up however fast the rows come, and the run never waits for it. The row count is kept
// here too; a run only ever grows the grid.
class QueuedGrid final : public ResultsGrid {
public:
    QueuedGrid(QTableWidget* table, int rowCount) : m_table(table), m_rows(rowCount) {}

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
    static void apply(QTableWidget* table, const Batch& batch);

    QPointer<QTableWidget> m_table;
    int m_rows;
    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
};

}  // namespace veldorik
