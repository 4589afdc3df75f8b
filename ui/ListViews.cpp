/*
 * Shows a long list read-only by asking its line source for rows, and turns any wish to edit into
 * a signal. LinesModel answers the view's requests from the shared source, converting a line to
 * text when it is asked for. ListLinesView swaps such models in and out, and sends typing, paste,
 * cut and double clicks out through editWanted instead of handling them.
 */
#include "ListViews.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <limits>

namespace veldorik {

int LinesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_lines) return 0;
    // Qt counts rows in int, so a longer source is cut at the largest int rather than wrapping
    // negative.
    return static_cast<int>(
        std::min<std::size_t>(m_lines->lineCount(), std::numeric_limits<int>::max()));
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || !m_lines) return {};
    return QString::fromStdString(m_lines->line(static_cast<std::size_t>(index.row())));
}

ListLinesView::ListLinesView(QWidget* parent, QAction* clear) : QListView(parent), m_clear(clear) {
    setUniformItemSizes(true);  // rows are asked only as they come into sight
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextElideMode(Qt::ElideNone);
    hide();
}

void ListLinesView::show(std::shared_ptr<const LineSource> lines) {
    QAbstractItemModel* old = model();
    setModel(lines ? new LinesModel(std::move(lines), this) : nullptr);
    // A view does not own its model, so the old one is deleted here, and only after setModel has
    // let go of it.
    delete old;
}

std::shared_ptr<const LineSource> ListLinesView::lines() const {
    const auto* shown = dynamic_cast<const LinesModel*>(model());
    return shown ? shown->lines() : nullptr;
}

std::pair<std::size_t, std::optional<std::size_t>> ListLinesView::selectedRows() const {
    if (!selectionModel() || !selectionModel()->hasSelection()) return {0, std::nullopt};
    int first = std::numeric_limits<int>::max(), last = -1;
    // Separate ranges merge into one span: rows 2-4 and 9 selected give 2 and 9, the gap included.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        first = std::min(first, range.top());
        last = std::max(last, range.bottom());
    }
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

void ListLinesView::keyPressEvent(QKeyEvent* event) {
    const bool edits = !event->text().isEmpty() || event->key() == Qt::Key_Backspace ||
                       event->key() == Qt::Key_Delete || event->matches(QKeySequence::Paste) ||
                       event->matches(QKeySequence::Cut);
    // Tab and Escape carry text too, so they are taken out by name.
    const bool moves = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab ||
                       event->key() == Qt::Key_Escape;
    // Ctrl+A also carries text; the modifier test leaves it to the view.
    if (edits && !moves &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
        emit editWanted(event);
        return;
    }
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
        emit editWanted(event);
        return;
    }
    QListView::keyPressEvent(event);
}

void ListLinesView::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    emit editWanted(nullptr);
}

void ListLinesView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(m_clear);
    menu.exec(event->globalPos());
}

}  // namespace veldorik
