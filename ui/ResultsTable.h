#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/StopFlag.h"
#include "history/HistoryStore.h"
#include "history/VerdictChange.h"
#include "run/CheckRun.h"
#include "output/ResultsFile.h"
#include "output/RowOutput.h"
#include "report/ReportRowStore.h"

namespace veldorik {

// The rows the window's grid has before any run, its header included: a run that writes a line
// after the 14th grows it by a row for each such line (QueuedGrid, the window's sink).
inline constexpr int kInitialRowCount = 15;

// The cells of the results grid: three text columns. Grid row 0, the header, is the view's
// horizontal header, so that it stays in place as the rows scroll; grid row r > 0 is model row
// r - 1. A cell costs little more than its text: the three status texts are shared, not copied.
// Beside each row it keeps the report of the row as the run finished it (what the spreadsheet
// file is written from), and whether anything has been written into the rows since they were
// last saved.
class ResultsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // How a verdict cell differs from the row's previous check (kChangeRole), so that it can be
    // told apart by more than its colour; the colour (Qt::BackgroundRole) and the tip
    // (Qt::ToolTipRole, "раньше: есть в индексе, 01.12.2026") come with it.
    using Change = ::veldorik::Change;
    static constexpr int kChangeRole = Qt::UserRole + 1;
    // The mark a changed cell's text is shown behind.
    static QString changeMark(Change change);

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
    // A run has begun row `row`: until it is finished, the row is no finished result.
    void beginRow(int row);
    // A run has finished row `row` with `report`, and the row as a report's "Ссылки" shows it
    // kept in reportRows() as `reportRow`.
    void setRowReport(int row, std::unique_ptr<const RowReport> report,
                      ReportRowStore::Number reportRow = ReportRowStore::kNone);
    // The report of a finished row; null for a row no run has finished since it began.
    const RowReport* rowReport(int row) const;
    // The number in reportRows() of a finished row as a report shows it; kNone where there is
    // none.
    ReportRowStore::Number reportRow(int row) const;
    // Where this run's finished rows are kept as a report shows them: as long as the grid's rows,
    // emptied when they are cleared or become an earlier check's.
    const std::shared_ptr<ReportRowStore>& reportRows() const { return m_reportRows; }
    // How cell (column, row) differs from the row's previous check.
    Change change(int column, int row) const;
    // Whether a verdict of the row differs from its previous check.
    bool rowChanged(int row) const;
    // The fourth column, "На странице": the live check's verdict of each finished row, shown
    // while the run that filled the grid had the live check (the three others keep their bytes).
    static constexpr int kLiveColumn = 3;
    void setLiveColumn(bool shown);
    bool liveColumn() const { return m_liveColumn; }
    void clearCells();
    // A run begins: the rows that hold something become rows of an earlier check until this
    // run reaches them (beginRow). An earlier row keeps its texts, is shaded, tells in its tip
    // that it is an earlier check's, and is no row of this run's report. (EarlierRows.cpp)
    void markRowsEarlier();
    bool earlier(int row) const;
    int earlierRowCount() const;
    // The rows this run has reached since markRowsEarlier.
    int runRowCount() const;

    // The changes between these two come as one: the rows they touched are told changed once,
    // at endChanges, so that the view lays out and repaints once for a batch of rows.
    void beginChanges() { m_batching = true; }
    void endChanges();

    // True once a row has been written to, until the rows are saved or cleared.
    bool unsaved() const { return m_unsaved; }
    void markSaved() { m_unsaved = false; }

private:
    struct Row {
        std::array<QString, 3> cells;
        std::unique_ptr<const RowReport> report;  // a pointer: most rows are never finished
        ReportRowStore::Number reportRow = ReportRowStore::kNone;
        enum class Run : unsigned char { None, Earlier, This } run = Run::None;
    };
    QVariant ownData(const QModelIndex& index, int role) const;
    // Row `row` (model row) changed from `column` on: told now, or at endChanges.
    void rowChanged(int row, int column);
    // What an earlier row shows in `role` in place of its own (invalid: its own).
    QVariant earlierData(const QModelIndex& index, int role, const QVariant& own) const;
    std::array<QString, 3> m_header;
    std::vector<Row> m_rows;
    std::shared_ptr<ReportRowStore> m_reportRows = std::make_shared<ReportRowStore>();
    bool m_unsaved = false;
    bool m_liveColumn = false;
    bool m_batching = false;
    int m_changedFirst = -1, m_changedLast = -1;  // model rows changed while batching
};

// What the status line says of the rows an earlier run left in the grid after this run; empty
// when there are none.
QString earlierRowsNote(const ResultsModel& model);
// "Страниц за защитой от роботов: 2 (...)": the rows of this run whose donor page was behind a
// bot wall; empty when none was. (WallRows.cpp)
QString wallRowsNote(const ResultsModel& model);
// How many of the run's rows Yandex's robot cannot read as people do: pages closed in
// robots.txt, links shown to the robot only and to people only; empty when none.
QString robotPartsNote(const ResultsModel& model);

// The grid as the window's handlers see it, with texts in UTF-8. UI thread only.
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
    // The reports of the finished rows the results file holds (cell 0 not empty), for the
    // spreadsheet file: a row a run left unfinished is left out, so that it is asked again.
    std::vector<const RowReport*> finishedRows() const;
    // The same rows as a report shows them, by their numbers in the model's reportRows(), for
    // the report of the run in the grid: this run's rows only, not those an earlier run left
    // below them.
    std::vector<ReportRowStore::Number> finishedReportRows() const;
    const std::shared_ptr<ReportRowStore>& reportRows() const { return m_model->reportRows(); }
    bool unsaved() const { return m_model->unsaved(); }
    void markSaved() { m_model->markSaved(); }
    bool liveColumn() const { return m_model->liveColumn(); }
    void setLiveColumn(bool shown) { m_model->setLiveColumn(shown); }

private:
    ResultsModel* m_model;
};


// The text of the selected cells for the clipboard, ready to paste into a spreadsheet: a line
// per row, the cells of a row separated by tabs (a tab or line break inside a cell becomes a
// space, so that it cannot split the row).
QString selectedCellsText(const QTableView* view);

// Draws the grid's cells as usual, a changed verdict behind its mark; a cell whose text does not
// fit its column shows the whole text as a tool tip, and a changed cell what it was before.
class CellTextTips final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace veldorik
