#pragma once

#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <atomic>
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

// The grid as a run sees it from its own thread: every change is queued to the UI thread, in
// order; the row count is kept here, so that the run never waits for the window.
class QueuedGrid final : public ResultsGrid {
public:
    QueuedGrid(QTableWidget* table, int rowCount) : m_table(table), m_rows(rowCount) {}

    int rowCount() const override { return m_rows; }
    void setRowCount(int rows) override;
    void setCell(int column, int row, const std::string& text) override;

private:
    QPointer<QTableWidget> m_table;
    int m_rows;
};

}  // namespace veldorik
