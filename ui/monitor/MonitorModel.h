#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "monitor/TrackedLinks.h"

namespace veldorik {

class HistoryReader;

// The tracked links of the history as a table: the count and the rows that are looked at come
// from the reader's thread in blocks, kept in a cache of blocks so that a million links cost
// the memory of those on screen. A row not read yet shows empty until its block comes.
class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kBlock = 256;
    static constexpr int kKindRole = Qt::UserRole + 1;
    MonitorModel(HistoryReader& reader, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    const LinkFilter& filter() const { return m_filter; }
    // Reads the links `filter` keeps from the first.
    void setFilter(const LinkFilter& filter);
    // Takes `filter` for the next reading, reading nothing yet.
    void preset(const LinkFilter& filter) { m_filter = filter; }
    // Reads again what is shown (another run wrote the history): the rows stay where they are
    // when their number did not change.
    void refresh();
    // The link of a row when its block has come; null otherwise.
    const TrackedLink* linkAt(int row) const;
    std::size_t total() const { return m_total; }

signals:
    // The count of links shown and of all not archived.
    void counted(int shown, qulonglong total);
    // The first block of a filter's rows has come.
    void firstRows();
    void failed(const QString& message);

private:
    void count(bool keepRows);
    void requestBlock(int block) const;
    void firstBlockCame(bool keepRows, std::vector<TrackedLink> first);
    void countCame(int shown, std::size_t total);
    void blockCame(std::uint64_t generation, int block, std::vector<TrackedLink> links);

    HistoryReader& m_reader;
    LinkFilter m_filter;
    std::uint64_t m_generation = 0;
    // The generation the reader's thread sees, so that it skips the blocks no longer wanted.
    std::shared_ptr<std::atomic<std::uint64_t>> m_current =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    int m_count = 0;
    std::size_t m_total = 0;
    mutable QHash<int, std::vector<TrackedLink>> m_blocks;
    mutable QList<int> m_order;  // the blocks cached, oldest first
    mutable QSet<int> m_pending;
};

// A column's title in the window.
QString monitorColumnTitle(LinkColumn column);
// What the "since" column says of a link: "нет ссылки с 03.01.2027".
QString sinceText(const TrackedLink& link);

}  // namespace veldorik
