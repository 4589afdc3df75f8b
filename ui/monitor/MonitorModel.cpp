/*
 * Shows tracked links to a table view while holding only some of them: rows are fetched through a
 * HistoryReader in blocks of 256 and cached. setFilter(), sort() and refresh() lead to count(),
 * which opens a new generation and asks for the first block and the number of rows. Drawing goes
 * through data() and linkAt(); a row that is absent makes requestBlock() ask for its block, and
 * blockCame() stores it and tells the view to redraw. Answers remember the generation they were
 * asked in, and those of an older one are dropped.
 */
#include "MonitorModel.h"

#include <QColor>
#include <QDate>

#include "HistoryReader.h"
#include "LocalTimes.h"
#include "live/LiveVerdict.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// At most this many blocks stay cached: some 50,000 rows.
constexpr int kCachedBlocks = 200;

QString text(const std::string& s) { return QString::fromStdString(s); }

// An ISO date as the window shows dates, "20.12.2025"; empty stays empty.
QString shownDate(const std::string& iso) {
    // Text that does not parse as an ISO date is shown as it stands, not dropped.
    const QDate day = QDate::fromString(text(iso), Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("dd.MM.yyyy")) : text(iso);
}

// Whether a verdict of the column `i` (0 page, 1 link, 2 live) is a loss.
bool lostVerdict(std::size_t i, const std::string& verdict) {
    // An empty verdict and one that starts with the error word do not count as a loss, in any of
    // the three columns.
    if (verdict.empty() || verdict.starts_with("ошибка")) return false;
    // The two index columns work by exclusion: whatever is neither "in the index" nor "not
    // checked" is a loss, so a new verdict text counts as lost there until it is excluded here.
    if (i == 2) return !linkOnPage(verdict);
    return verdict != statusInIndex() && verdict != statusNotChecked();
}

QColor kindColour(LinkKind kind) {
    switch (kind) {
        case LinkKind::Lost: return QColor(0xF4, 0xC7, 0xC3);
        case LinkKind::Failing: return QColor(0xFF, 0xF2, 0xCC);
        case LinkKind::Fine: break;
    }
    return {};
}

}  // namespace

// A value without a case gets an empty title, so a new LinkColumn needs a case here and another in
// data().
QString monitorColumnTitle(LinkColumn column) {
    switch (column) {
        case LinkColumn::Donor: return QStringLiteral("Донор");
        case LinkColumn::Acceptor: return QStringLiteral("Акцептор");
        case LinkColumn::Anchor: return QStringLiteral("Анкор");
        case LinkColumn::Page: return QStringLiteral("Страница в Яше");
        case LinkColumn::Link: return QStringLiteral("Ссылка в Яше");
        case LinkColumn::Live: return QStringLiteral("На странице");
        case LinkColumn::Since: return QStringLiteral("Состояние");
        case LinkColumn::Checked: return QStringLiteral("Проверена");
        case LinkColumn::Price: return QStringLiteral("Цена");
        case LinkColumn::Placed: return QStringLiteral("Размещена");
        case LinkColumn::Warranty: return QStringLiteral("Гарантия до");
        case LinkColumn::Exchange: return QStringLiteral("Биржа");
        case LinkColumn::Note: return QStringLiteral("Заметка");
    }
    return {};
}

// Fine and failing links get a fixed phrase with the date; a lost one names the verdict that was
// lost.
QString sinceText(const TrackedLink& link) {
    const QString date = localCheckDate(link.since);
    switch (link.kind) {
        case LinkKind::Failing: return QStringLiteral("ошибка с %1").arg(date);
        case LinkKind::Fine: return QStringLiteral("в порядке с %1").arg(date);
        case LinkKind::Lost: break;
    }
    // The live verdict is tried first, then the link in the index, then the page: when verdicts 2
    // and 0 are both losses, the text names verdict 2.
    for (std::size_t i : {std::size_t{2}, std::size_t{1}, std::size_t{0}})
        if (lostVerdict(i, link.verdicts[i]))
            return QStringLiteral("%1 с %2").arg(text(link.verdicts[i]), date);
    // Reached when the kind is Lost but none of the three verdicts passes lostVerdict().
    return QStringLiteral("потеряна с %1").arg(date);
}

MonitorModel::MonitorModel(HistoryReader& reader, QObject* parent)
    : QAbstractTableModel(parent), m_reader(reader) {}

int MonitorModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no rows beneath them.
    return parent.isValid() ? 0 : m_count;
}

int MonitorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(kLinkColumns);
}

// Row 600 is item 88 of block 2 (600 = 2 * 256 + 88). The size check covers a block that came back
// shorter than 256. The pointer leads into the cache and dies when its block is evicted or the
// cache is cleared, so copy what must outlive the call.
const TrackedLink* MonitorModel::linkAt(int row) const {
    const auto block = m_blocks.constFind(row / kBlock);
    if (block == m_blocks.constEnd()) return nullptr;
    const auto at = static_cast<std::size_t>(row % kBlock);
    return at < block->size() ? &(*block)[at] : nullptr;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TrackedLink* link = linkAt(index.row());
    if (!link) {
        // The view asks several roles for a cell; only the text role starts a read, and the others
        // stay empty until the block arrives.
        if (role == Qt::DisplayRole) requestBlock(index.row() / kBlock);
        return {};
    }
    const auto column = static_cast<LinkColumn>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case LinkColumn::Donor: return text(link->shownDonor());
                case LinkColumn::Acceptor: return text(link->acceptor);
                case LinkColumn::Anchor: return text(link->anchor);
                case LinkColumn::Page: return text(link->verdicts[0]);
                case LinkColumn::Link: return text(link->verdicts[1]);
                case LinkColumn::Live: return text(link->verdicts[2]);
                case LinkColumn::Since: return sinceText(*link);
                case LinkColumn::Checked: return localCheckTime(link->checkedAt);
                case LinkColumn::Price:
                    return link->currency.empty() ? text(link->price)
                                                  : text(link->price + " " + link->currency);
                case LinkColumn::Placed: return shownDate(link->placed);
                case LinkColumn::Warranty: return shownDate(link->warrantyUntil);
                case LinkColumn::Exchange: return text(link->exchange);
                case LinkColumn::Note:
                    return link->dealtAt ? QStringLiteral("разобрано: ") + text(link->dealtNote)
                                         : QString();
            }
            return {};
        case Qt::BackgroundRole: {
            // Tested before the verdict colours, so a lost link that was dealt with is grey across
            // its whole row.
            if (link->dealtAt && link->kind == LinkKind::Lost) return QColor(0xE0, 0xE0, 0xE0);
            if (column == LinkColumn::Page || column == LinkColumn::Link ||
                column == LinkColumn::Live) {
                // Relies on Page, Link and Live being columns 3, 4 and 5, which gives verdicts 0,
                // 1 and 2. Moving them in LinkColumn breaks this.
                const auto i = static_cast<std::size_t>(column) - 3;
                if (lostVerdict(i, link->verdicts[i])) return kindColour(LinkKind::Lost);
            }
            return column == LinkColumn::Since ? kindColour(link->kind) : QVariant();
        }
        case Qt::ToolTipRole:
            if (column == LinkColumn::Donor) return text(link->page);
            return {};
        case kKindRole: return int(link->kind);
        default: return {};
    }
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < int(kLinkColumns))
        return monitorColumnTitle(static_cast<LinkColumn>(section));
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) return section + 1;
    return {};
}

void MonitorModel::sort(int column, Qt::SortOrder order) {
    // A negative column means "no sorting": sorted becomes false and the column is set to 0 so
    // that the cast below gets a real column.
    if (column >= int(kLinkColumns)) return;
    LinkFilter filter = m_filter;
    filter.sorted = column >= 0;
    if (column < 0) column = 0;
    filter.sort = static_cast<LinkColumn>(column);
    filter.descending = order == Qt::DescendingOrder;
    setFilter(filter);
}

// The old rows stay in the table until the first block of the new filter arrives and resets it.
void MonitorModel::setFilter(const LinkFilter& filter) {
    m_filter = filter;
    count(false);
}

void MonitorModel::refresh() { count(true); }

void MonitorModel::count(bool keepRows) {
    // From here on answers asked for earlier no longer match m_generation. The atomic copy lets
    // the reader's thread see the same and skip the query.
    const std::uint64_t generation = ++m_generation;
    m_current->store(generation);
    // blockCame() drops old answers without touching m_pending, so blocks still marked from the
    // last generation could otherwise not be asked for again.
    m_pending.clear();
    const LinkFilter filter = m_filter;
    // The lambda holds its own share of the atomic and a copy of the number, so the reader's
    // thread does not touch the model's members.
    const auto wanted = [generation, current = m_current] { return current->load() == generation; };
    // The first block before the count, which may take a scan of every link: the rows show
    // while it goes, as many as there are so far.
    m_reader.ask<std::vector<TrackedLink>>(
        this,
        [filter, wanted](TrackedLinks& links) {
            if (!wanted()) return std::vector<TrackedLink>();
            return links.rows(filter, 0, std::size_t(kBlock));
        },
        [this, generation, keepRows](std::vector<TrackedLink> first) {
            // The test is repeated here because a newer count() may have run after the query was
            // done.
            if (generation != m_generation) return;
            firstBlockCame(keepRows, std::move(first));
        },
        [this](const QString& message) { emit failed(message); });
    m_reader.ask<std::pair<std::size_t, std::size_t>>(
        this,
        [filter, wanted](TrackedLinks& links) {
            if (!wanted()) return std::pair<std::size_t, std::size_t>();
            return std::pair(links.count(filter), links.total());
        },
        [this, generation](std::pair<std::size_t, std::size_t> counts) {
            if (generation != m_generation) return;
            countCame(int(counts.first), counts.second);
        },
        [this](const QString& message) { emit failed(message); }, false,
        HistoryReader::Lane::Scans);
}

void MonitorModel::firstBlockCame(bool keepRows, std::vector<TrackedLink> first) {
    const int rows = int(first.size());
    // A refresh keeps the row count for now and drops the cached blocks except the new first one,
    // so the view is not reset. The test for a filled table also keeps index(m_count - 1, ...)
    // valid.
    if (keepRows && m_count > 0) {
        m_blocks.clear();
        m_order.clear();
        m_blocks.emplace(0, std::move(first));
        m_order.append(0);
        // Makes the view read its visible rows again, which asks for their blocks through data().
        emit dataChanged(index(0, 0), index(m_count - 1, int(kLinkColumns) - 1));
    } else {
        beginResetModel();
        m_count = rows;
        m_blocks.clear();
        m_order.clear();
        m_blocks.emplace(0, std::move(first));
        m_order.append(0);
        endResetModel();
    }
    emit firstRows();
}

// Rows are added or removed at the end only: going from 256 to 1000 inserts 256 to 999, going back
// removes the same range. Qt needs m_count to change between the begin and end calls.
void MonitorModel::countCame(int shown, std::size_t total) {
    if (shown > m_count) {
        beginInsertRows({}, m_count, shown - 1);
        m_count = shown;
        endInsertRows();
    } else if (shown < m_count) {
        beginRemoveRows({}, shown, m_count - 1);
        m_count = shown;
        endRemoveRows();
    }
    m_total = total;
    emit counted(m_count, qulonglong(m_total));
}

// Const because data() calls it; the bookkeeping is mutable, and the const_cast is there for the
// answer, which changes the model and emits signals.
void MonitorModel::requestBlock(int block) const {
    // Many cells of one block are drawn before it arrives, and they must share one request.
    if (m_pending.contains(block)) return;
    m_pending.insert(block);
    const std::uint64_t generation = m_generation;
    const LinkFilter filter = m_filter;
    auto* self = const_cast<MonitorModel*>(this);
    m_reader.ask<std::vector<TrackedLink>>(
        self,
        [filter, block, generation, current = m_current](TrackedLinks& links) {
            if (current->load() != generation) return std::vector<TrackedLink>();
            return links.rows(filter, std::size_t(block) * kBlock, std::size_t(kBlock));
        },
        [self, generation, block](std::vector<TrackedLink> links) {
            self->blockCame(generation, block, std::move(links));
        },
        [self](const QString& message) { emit self->failed(message); });
}

void MonitorModel::blockCame(std::uint64_t generation, int block, std::vector<TrackedLink> links) {
    // Must come before the removal below: the same block may already be pending for the current
    // generation.
    if (generation != m_generation) return;
    m_pending.remove(block);
    while (m_order.size() >= kCachedBlocks) m_blocks.remove(m_order.takeFirst());
    m_blocks.emplace(block, std::move(links));
    m_order.append(block);
    // For block 3 and 1000 rows this is 768 to 999. If the table shrank to 700 rows meanwhile,
    // last is 699, below first, and nothing is redrawn.
    const int first = block * kBlock;
    const int last = std::min(m_count, first + kBlock) - 1;
    if (last >= first) emit dataChanged(index(first, 0), index(last, int(kLinkColumns) - 1));
}

}  // namespace veldorik
