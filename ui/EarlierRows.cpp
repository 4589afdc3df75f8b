// The grid's rows of an earlier check: a run fills the grid from its first row on and clears
// nothing first, so rows it never reached (it was stopped, failed, or had fewer lines) still
// hold what an earlier run wrote. They keep their texts, are shaded and say so in their tip,
// and only the rows this run reached make its report.
#include <QColor>
#include <algorithm>

#include "ResultsTable.h"

namespace veldorik {

namespace {

QString earlierRowTip() {
    return QStringLiteral(
        "Строка прежней проверки: эта проверка до неё не дошла, "
        "в отчёт этой проверки она не входит.");
}

}  // namespace

QString earlierRowsNote(const ResultsModel& model) {
    const int earlier = model.earlierRowCount();
    if (earlier == 0) return {};
    return QStringLiteral(
               "Строк этой проверки: %1; строк прежней проверки, до которых она не "
               "дошла: %2 (они серые и в отчёт не входят).")
        .arg(model.runRowCount())
        .arg(earlier);
}

void ResultsModel::markRowsEarlier() {
    // An earlier check's rows are in no report again: what a report would show of them goes.
    m_reportRows->clear();
    for (Row& r : m_rows) {
        r.reportRow = ReportRowStore::kNone;
        const bool holds = r.report || std::any_of(r.cells.begin(), r.cells.end(),
                                                   [](const QString& c) { return !c.isEmpty(); });
        r.run = holds ? Row::Run::Earlier : Row::Run::None;
    }
    if (!m_rows.empty())
        emit dataChanged(index(0, 0),
                         index(static_cast<int>(m_rows.size()) - 1, columnCount() - 1));
}

bool ResultsModel::earlier(int row) const {
    return row >= 1 && row < gridRowCount() &&
           m_rows[static_cast<std::size_t>(row - 1)].run == Row::Run::Earlier;
}

int ResultsModel::earlierRowCount() const {
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(),
                                          [](const Row& r) { return r.run == Row::Run::Earlier; }));
}

int ResultsModel::runRowCount() const {
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(),
                                          [](const Row& r) { return r.run == Row::Run::This; }));
}

QVariant ResultsModel::earlierData(const QModelIndex& index, int role, const QVariant& own) const {
    switch (role) {
        // The marks and colours of what changed then are no news of this run.
        case kChangeRole:
            return static_cast<int>(Change::None);
        case Qt::BackgroundRole:
            return QColor(0xE4, 0xE4, 0xE4);
        case Qt::ForegroundRole:
            return QColor(0x60, 0x60, 0x60);
        case Qt::ToolTipRole: {
            // The live check's details stay: they tell what the earlier check found.
            if (index.column() == kLiveColumn && own.isValid())
                return earlierRowTip() + QLatin1Char('\n') + own.toString();
            return earlierRowTip();
        }
        default:
            return own;
    }
}

}  // namespace veldorik
