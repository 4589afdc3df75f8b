/*
 * Holds the results grid and shows it. Writes reach the model through ResultsTable, which converts
 * UTF-8 text, or directly; they alter m_rows and announce the change at once or, during a batch,
 * at endChanges. The view then asks data() for text, colours and tips, and CellTextTips adds the
 * change marks and combines the tips. Methods that take a row number mostly count grid rows, where
 * 0 is the header, while Qt indexes count model rows, one less. For each row a run calls beginRow,
 * which drops the old report, before setRowReport supplies the new one.
 */
#include "ResultsTable.h"

#include <malloc.h>

#include <QColor>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QToolTip>
#include <algorithm>
#include <map>

#include "CopyTip.h"
#include "LocalTimes.h"
#include "html/Queries.h"
#include "live/LiveVerdict.h"
#include "live/RobotView.h"
#include "output/HistoryOutput.h"
#include "report/ReportRows.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// The texts of a cell as the view shows them; the status texts, which fill most cells, are made
// once and shared.
QString toQString(const std::string& text) {
    // QString shares its buffer between copies, so a thousand cells with the same status point at
    // one text.
    static const QString statuses[] = {
        QString::fromStdString(statusInIndex()),
        QString::fromStdString(statusNotInIndex()),
        QString::fromStdString(statusNotChecked()),
    };
    if (text == statusInIndex()) return statuses[0];
    if (text == statusNotInIndex()) return statuses[1];
    if (text == statusNotChecked()) return statuses[2];
    return QString::fromStdString(text);
}

// cell() returns a reference, so its answer for a place outside the grid must be an object that
// outlives the call.
const QString kEmpty;

// What the live check found about the link, for the cell's tip: where it points, its rel, the
// redirects on the way to the page and the page's robots directives.
QString liveDetails(const LiveReport& live) {
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    const auto joined = [&](const std::vector<std::string>& items) {
        QStringList list;
        for (const std::string& item : items) list << q(item);
        return list.join(QStringLiteral(" "));
    };
    QStringList lines;
    if (live.failed()) lines << QStringLiteral("ошибка: %1").arg(q(live.error));
    // Both values go into a single arg() call. With chained calls, an escape such as %1F inside
    // the URL would be taken for a placeholder by the second call. A status of 0 leaves out the
    // HTTP part.
    lines << QStringLiteral("страница: %1%2")
                 .arg(q(live.url), live.status ? QStringLiteral(" (HTTP %1)").arg(live.status)
                                               : QString());
    // Here the calls are chained, but the number goes in first and the URL last, so nothing scans
    // the URL for placeholders.
    for (const LiveRedirect& r : live.redirects)
        lines << (r.refresh ? QStringLiteral("переход: refresh → %1").arg(q(r.url))
                            : QStringLiteral("переход: HTTP %1 → %2").arg(r.status).arg(q(r.url)));
    if (live.contentType) lines << QStringLiteral("тип страницы: %1").arg(q(*live.contentType));
    // A failed check gives no count, so that its number is not read as a finding about the page.
    if (!live.failed()) lines << QStringLiteral("ссылок на сайт: %1").arg(live.links);
    if (live.href) lines << QStringLiteral("ссылка: %1").arg(q(*live.href));
    if (live.anchor) lines << QStringLiteral("текст: %1").arg(q(*live.anchor));
    if (!live.rel.empty()) lines << QStringLiteral("rel: %1").arg(joined(live.rel));
    // Unknown and false are treated alike: neither adds a line.
    if (live.inNoindex.value_or(false)) lines << QStringLiteral("в noindex");
    if (!live.robots.empty()) lines << QStringLiteral("robots: %1").arg(joined(live.robots));
    if (live.canonical) lines << QStringLiteral("canonical: %1").arg(q(*live.canonical));
    if (live.robotsTxt)
        lines << QStringLiteral("robots.txt: %1").arg(q(robotsTxtText(*live.robotsTxt)));
    if (live.render) {
        const RenderNote& render = *live.render;
        if (!render.error.empty())
            lines << QStringLiteral("в браузере: %1").arg(q(render.error));
        else
            lines << QStringLiteral("в браузере: %1%2")
                         .arg(q(render.verdict),
                              render.hiddenBy.empty()
                                  ? QString()
                                  : QStringLiteral(", скрыта (%1)").arg(q(render.hiddenBy)));
        if (!render.screenshot.empty())
            lines << QStringLiteral("снимок: %1").arg(q(render.screenshot));
    }
    if (live.robot) {
        const RobotReading& robot = *live.robot;
        lines << QStringLiteral("робот Яндекса: %1").arg(q(robotViewText(robot)));
        // The robot's page gets its own line only when its address or status differs from the live
        // check's, for example 403 against 200 for the same URL.
        if (robot.url != live.url || robot.status != live.status)
            lines << QStringLiteral("страница робота: %1%2")
                         .arg(q(robot.url), robot.status
                                                ? QStringLiteral(" (HTTP %1)").arg(robot.status)
                                                : QString());
        if (robot.href) lines << QStringLiteral("ссылка робота: %1").arg(q(*robot.href));
        if (!robot.robots.empty())
            lines << QStringLiteral("robots робота: %1").arg(joined(robot.robots));
    }
    return lines.join(QLatin1Char('\n'));
}

// A grid of this many rows or more, once freed, is worth handing back to the system.
constexpr std::size_t kRowsWorthHandingBack = 1000;

// A run's rows are made on the run's thread, in the allocator's arena of that thread, and freed
// here on the window's: glibc keeps freed memory for later rather than give it back, and the
// next run's threads need not take it up again, so every long run would leave the process
// bigger by its rows (17 MiB for 10,000) though nothing of them is live. Once a long grid's rows
// are freed, what the arenas keep free goes back to the system (a few milliseconds).
void handBackFreedRows(std::size_t rowsFreed) {
    if (rowsFreed >= kRowsWorthHandingBack) ::malloc_trim(0);
}

}  // namespace

int ResultsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (m_liveColumn ? 4 : 3);
}

// The flag has to change between the begin and end calls, because columnCount() is computed from
// it and views compare the count before and after. Asking for the current state returns early,
// since a second insertion would announce a column that does not appear.
void ResultsModel::setLiveColumn(bool shown) {
    if (shown == m_liveColumn) return;
    if (shown) {
        beginInsertColumns({}, kLiveColumn, kLiveColumn);
        m_liveColumn = true;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, kLiveColumn, kLiveColumn);
        m_liveColumn = false;
        endRemoveColumns();
    }
}

QString ResultsModel::changeMark(Change change) {
    switch (change) {
        case Change::Lost: return QStringLiteral("▼ ");
        case Change::Gained: return QStringLiteral("▲ ");
        case Change::Other: return QStringLiteral("◆ ");
        case Change::None: break;
    }
    return {};
}

// Column 0 carries no verdict, and a row without a report or a previous check has nothing to
// compare, so these give None. Any other answer therefore proves that the report and its previous
// check exist, which the tip code in ownData relies on.
ResultsModel::Change ResultsModel::change(int column, int row) const {
    const RowReport* report = rowReport(row);
    if (!report || !report->previous || column < 1 || column > kLiveColumn) return Change::None;
    const PreviousCheck& previous = *report->previous;
    switch (column) {
        case 1: return verdictChange(VerdictKind::Index, previous.pageVerdict, report->pageVerdict);
        case 2: return verdictChange(VerdictKind::Index, previous.linkVerdict, report->linkVerdict);
        default: return verdictChange(VerdictKind::Live, previous.liveVerdict, report->liveVerdict);
    }
}

// Takes a grid row and only answers a question; the private overload with two arguments takes a
// model row and announces a change. The live verdict counts only while its column is shown, so a
// row is not called changed for something the grid does not display.
bool ResultsModel::rowChanged(int row) const {
    if (earlier(row)) return false;  // what changed then is no news of this run
    return change(1, row) != Change::None || change(2, row) != Change::None ||
           (m_liveColumn && change(kLiveColumn, row) != Change::None);
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row() + 1;
    // The row's own value is worked out first, because earlierData takes it as an argument.
    if (earlier(row)) return earlierData(index, role, ownData(index, role));
    return ownData(index, role);
}

QVariant ResultsModel::ownData(const QModelIndex& index, int role) const {
    const int row = index.row() + 1;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // The live verdict is read from the report, as a row stores only three texts and index
            // 3 would run past the array. Until the row has a report, the cell is empty.
            if (index.column() == kLiveColumn) {
                const RowReport* report = rowReport(row);
                return report ? QString::fromStdString(report->liveVerdict) : QString();
            }
            return m_rows[static_cast<std::size_t>(index.row())]
                .cells[static_cast<std::size_t>(index.column())];
        // Passed as an int inside the QVariant; CellTextTips::initStyleOption casts it back to
        // Change.
        case kChangeRole: return static_cast<int>(change(index.column(), row));
        case Qt::BackgroundRole:
            switch (change(index.column(), row)) {
                case Change::Lost: return QColor(0xF4, 0xC7, 0xC3);
                case Change::Gained: return QColor(0xC8, 0xE6, 0xC9);
                case Change::Other: return QColor(0xFF, 0xF2, 0xCC);
                case Change::None: break;
            }
            return {};
        case Qt::ToolTipRole: {
            QStringList tip;
            if (index.column() == kLiveColumn) {
                if (const RowReport* report = rowReport(row); report && report->live)
                    tip << liveDetails(*report->live);
            } else if (const RowReport* report = rowReport(row);
                       report && (index.column() == 1 || index.column() == 2)) {
                tip << copyTip(*report, index.column() == 2);
            }
            if (change(index.column(), row) != Change::None) {
                // Both pointers are set here, since change() returns None without them. Taking the
                // earlier verdict below also counts on verdictChange reporting no change when
                // there was none.
                const PreviousCheck& previous = *rowReport(row)->previous;
                const std::string& before =
                    *(index.column() == 1   ? previous.pageVerdict
                      : index.column() == 2 ? previous.linkVerdict
                                            : previous.liveVerdict);
                tip << QStringLiteral("раньше: %1, %2")
                           .arg(QString::fromStdString(before),
                                localCheckDate(previous.checkedAt));
            }
            // Empty parts would leave blank lines in the tip. If nothing remains, an invalid
            // QVariant tells the view that there is no tip.
            tip.removeAll(QString());
            return tip.isEmpty() ? QVariant() : QVariant(tip.join(QLatin1Char('\n')));
        }
        default: return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // columnCount() is the bound, so section 3 passes only while the live column is shown. Its
    // title is fixed and returned before m_header, which has three entries, is indexed.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= columnCount())
        return {};
    if (section == kLiveColumn) return QStringLiteral("На странице");
    return m_header[static_cast<std::size_t>(section)];
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void ResultsModel::setGridRowCount(int rows) {
    // The count includes the header, which is not a model row: 15 grid rows make 14 model rows,
    // and 0 or less is treated as the header alone.
    const int wanted = std::max(rows, 1) - 1;
    const int have = static_cast<int>(m_rows.size());
    if (wanted > have) {
        // Qt takes the last row inclusively: growing from 14 to 16 model rows announces rows 14 to
        // 15.
        beginInsertRows({}, have, wanted - 1);
        m_rows.resize(static_cast<std::size_t>(wanted));
        endInsertRows();
    } else if (wanted < have) {
        beginRemoveRows({}, wanted, have - 1);
        m_rows.resize(static_cast<std::size_t>(wanted));
        // resize() destroys the rows but keeps the vector's capacity. Asking for that to be
        // released too comes before the trim, which can only return memory already freed.
        m_rows.shrink_to_fit();
        endRemoveRows();
        handBackFreedRows(static_cast<std::size_t>(have - wanted));
    }
}

const QString& ResultsModel::cell(int column, int row) const {
    // Column 3 is refused as well: the live verdict is not stored as a cell. The reference
    // returned for a stored cell lasts only until the rows are resized.
    if (column < 0 || column > 2 || row < 0 || row >= gridRowCount()) return kEmpty;
    const auto c = static_cast<std::size_t>(column);
    return row == 0 ? m_header[c] : m_rows[static_cast<std::size_t>(row - 1)].cells[c];
}

const RowReport* ResultsModel::rowReport(int row) const {
    if (row < 1 || row >= gridRowCount()) return nullptr;
    return m_rows[static_cast<std::size_t>(row - 1)].report.get();
}

ReportRowStore::Number ResultsModel::reportRow(int row) const {
    if (row < 1 || row >= gridRowCount()) return ReportRowStore::kNone;
    return m_rows[static_cast<std::size_t>(row - 1)].reportRow;
}

// The texts stay until setCell replaces them; only the report and its number are dropped, so
// pointers obtained from rowReport() for this row end here.
void ResultsModel::beginRow(int row) {
    if (row < 1 || row >= gridRowCount()) return;
    Row& r = m_rows[static_cast<std::size_t>(row - 1)];
    r.report.reset();
    r.reportRow = ReportRowStore::kNone;
    // Read before the state is overwritten. A row that stops being an earlier one changes its look
    // as a whole, so it is announced from column 0.
    const bool wasEarlier = r.run == Row::Run::Earlier;
    r.run = Row::Run::This;
    if (wasEarlier) rowChanged(row - 1, 0);
}

void ResultsModel::rowChanged(int row, int column) {
    if (!m_batching) {
        emit dataChanged(index(row, column), index(row, columnCount() - 1));
        return;
    }
    // -1 means that no row is noted yet, so the minimum needs its own test while the maximum does
    // not. Changes to rows 7, 3 and 5 leave the range 3 to 7. The column is not kept, as
    // endChanges announces full rows.
    m_changedFirst = m_changedFirst < 0 ? row : std::min(m_changedFirst, row);
    m_changedLast = std::max(m_changedLast, row);
}

void ResultsModel::endChanges() {
    m_batching = false;
    if (m_changedFirst < 0) return;
    const int first = m_changedFirst, last = m_changedLast;
    // The range is reset before the signal goes out, so a slot that changes the model in response
    // starts from a clean state.
    m_changedFirst = m_changedLast = -1;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void ResultsModel::setRowReport(int row, std::unique_ptr<const RowReport> report,
                                ReportRowStore::Number reportRow) {
    // For a row outside the grid, the report is destroyed with the parameter and nothing is
    // recorded.
    if (row < 1 || row >= gridRowCount()) return;
    Row& r = m_rows[static_cast<std::size_t>(row - 1)];
    r.report = std::move(report);
    r.reportRow = reportRow;
    m_unsaved = true;
    // The verdict cells take the colours and marks of what changed, the live cell its verdict.
    rowChanged(row - 1, 1);
}

void ResultsModel::setCell(int column, int row, QString text) {
    if (column < 0 || column > 2 || row < 0 || row >= gridRowCount()) return;
    // A header text goes out under its own signal even during a batch, and does not count as
    // unsaved work.
    if (row == 0) {
        m_header[static_cast<std::size_t>(column)] = std::move(text);
        emit headerDataChanged(Qt::Horizontal, column, column);
        return;
    }
    m_rows[static_cast<std::size_t>(row - 1)].cells[static_cast<std::size_t>(column)] =
        std::move(text);
    m_unsaved = true;
    if (m_batching) {
        rowChanged(row - 1, column);
        return;
    }
    const QModelIndex at = index(row - 1, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void ResultsModel::clearCells() {
    // Each row is replaced by a fresh one, which frees its texts and report, but the number of
    // rows and the header texts stay. The store is emptied in the same step because the numbers
    // that pointed into it are now gone from the rows.
    for (auto& row : m_rows) row = {};
    m_reportRows->clear();
    m_unsaved = false;
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, 2));
    // The rows themselves remain, so their count stands for how many had their contents freed.
    handBackFreedRows(m_rows.size());
}

// The view must already have its ResultsModel: the pointer is taken once, would be null for any
// other model, and the methods use it without a check. A model set on the view later is not
// noticed.
ResultsTable::ResultsTable(QTableView* view) : m_model(qobject_cast<ResultsModel*>(view->model())) {}

void ResultsTable::setCell(int column, int row, const std::string& text) {
    m_model->setCell(column, row, toQString(text));
}

std::string ResultsTable::cell(int column, int row) const {
    return m_model->cell(column, row).toStdString();
}

std::vector<ResultRow> ResultsTable::resultRows() const {
    std::vector<ResultRow> rows;
    rows.reserve(static_cast<std::size_t>(rowCount()));
    for (int r = 1; r < rowCount(); ++r) rows.push_back({cell(0, r), cell(1, r), cell(2, r)});
    return rows;
}

// Rows of an earlier check are included if they still hold a report, unlike in finishedReportRows.
// The pointers belong to the model and end when a row is begun again, given a new report, cleared
// or removed.
std::vector<const RowReport*> ResultsTable::finishedRows() const {
    std::vector<const RowReport*> rows;
    for (int r = 1; r < rowCount(); ++r)
        if (const RowReport* report = m_model->rowReport(r); report && !m_model->cell(0, r).isEmpty())
            rows.push_back(report);
    return rows;
}

// The earlier() test keeps out rows that this run has not reached, even if they still carry a
// number.
std::vector<ReportRowStore::Number> ResultsTable::finishedReportRows() const {
    std::vector<ReportRowStore::Number> rows;
    for (int r = 1; r < rowCount(); ++r)
        if (const ReportRowStore::Number row = m_model->reportRow(r);
            row != ReportRowStore::kNone && !m_model->cell(0, r).isEmpty() && !m_model->earlier(r))
            rows.push_back(row);
    return rows;
}

QString selectedCellsText(const QTableView* view) {
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    // The selection comes in no promised order, so nested maps sort it by row, then by column.
    // Unselected cells leave no gap: cells 0 and 2 of one row and cell 1 of the next give "a",
    // tab, "c" on one line and "b" on the other.
    std::map<int, std::map<int, QString>> rows;
    for (const QModelIndex& index : selected) {
        QString text = index.data(Qt::EditRole).toString();
        for (QChar& c : text)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                c = QLatin1Char(' ');
        rows[index.row()][index.column()] = std::move(text);
    }
    QStringList lines;
    for (const auto& [row, cells] : rows) {
        QStringList fields;
        for (const auto& [column, text] : cells) fields << text;
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void CellTextTips::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base class fills option->text, so it has to run before the mark is put in front. The
    // mark exists only in the drawn text and is not part of what selectedCellsText copies.
    QStyledItemDelegate::initStyleOption(option, index);
    const auto change = static_cast<ResultsModel::Change>(index.data(ResultsModel::kChangeRole).toInt());
    if (change != ResultsModel::Change::None)
        option->text = ResultsModel::changeMark(change) + option->text;
}

// Handles tool tips itself and leaves other help events to the base class. Returning true in both
// outcomes tells the view that the event is dealt with.
bool CellTextTips::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString text;
    // sizeHint() goes through initStyleOption, so the width of a change mark is counted in
    // deciding whether the text is cut off.
    if (sizeHint(option, index).width() > option.rect.width())
        text = index.data(Qt::DisplayRole).toString();
    const QString before = index.data(Qt::ToolTipRole).toString();
    // A cell that is both cut off and has its own tip shows the full text first and the tip
    // beneath it.
    if (!before.isEmpty()) text = text.isEmpty() ? before : text + QLatin1Char('\n') + before;
    if (!text.isEmpty()) {
        QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    } else {
        // Without this, a tip from the cell the pointer just left could stay over one that has
        // nothing to say.
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

}  // namespace veldorik
