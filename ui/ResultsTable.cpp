#include "ResultsTable.h"

#include <QHeaderView>
#include <QMetaObject>

#include "Text.h"

namespace veldorik {
namespace {

QString toQString(const std::string& cp1251) {
    return QString::fromStdString(cp1251ToUtf8(cp1251));
}

}  // namespace

void ResultsTable::setCell(int column, int row, const std::string& text) {
    const QString value = toQString(text);
    if (row == 0) {
        auto* item = m_table->horizontalHeaderItem(column);
        if (!item) m_table->setHorizontalHeaderItem(column, item = new QTableWidgetItem);
        item->setText(value);
        return;
    }
    auto* item = m_table->item(row - 1, column);
    if (!item) {
        if (value.isEmpty()) return;
        m_table->setItem(row - 1, column, item = new QTableWidgetItem);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    item->setText(value);
}

std::string ResultsTable::cell(int column, int row) const {
    const QTableWidgetItem* item =
        row == 0 ? m_table->horizontalHeaderItem(column) : m_table->item(row - 1, column);
    return item ? utf8ToCp1251(item->text().toStdString()) : std::string();
}

std::vector<ResultRow> ResultsTable::resultRows() const {
    std::vector<ResultRow> rows;
    rows.reserve(static_cast<std::size_t>(m_table->rowCount()));
    for (int r = 1; r < rowCount(); ++r) rows.push_back({cell(0, r), cell(1, r), cell(2, r)});
    return rows;
}

void QueuedGrid::setRowCount(int rows) {
    m_rows = rows;
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->pending.rows = rows;
    post();
}

void QueuedGrid::setCell(int column, int row, const std::string& text) {
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->pending.cells.push_back({column, row, text});
    post();
}

void QueuedGrid::post() {
    if (m_mailbox->posted) return;
    m_mailbox->posted = true;
    QMetaObject::invokeMethod(
        m_table,
        [mailbox = m_mailbox, table = m_table] {
            Batch batch;
            {
                std::lock_guard lock(mailbox->mutex);
                std::swap(batch, mailbox->pending);
                mailbox->posted = false;
            }
            apply(table, batch);
        },
        Qt::QueuedConnection);
}

void QueuedGrid::apply(QTableWidget* table, const Batch& batch) {
    ResultsTable grid(table);
    if (batch.rows > grid.rowCount()) grid.setRowCount(batch.rows);
    for (const Cell& c : batch.cells) grid.setCell(c.column, c.row, c.text);
}

}  // namespace veldorik
