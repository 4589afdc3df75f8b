// The window's two lists: each a text box, or, for a table's lines, a view over them (a text box
// of a million lines would hold some 500 bytes a line); a view gives way to its text box when
// the user edits it, and "Очистить" empties a list either way.
#include <malloc.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>

#include "Unit1.h"
#include "base/Lines.h"

namespace veldorik {

void TForm1::buildListViews() {
    ListClear1 = new QAction(QStringLiteral("Очистить"), this);
    ListClear1->setObjectName(QStringLiteral("ListClear1"));
    ListClear2 = new QAction(QStringLiteral("Очистить"), this);
    ListClear2->setObjectName(QStringLiteral("ListClear2"));
    PagesView = new ListLinesView(Panel2, ListClear1);
    PagesView->setObjectName(QStringLiteral("PagesView"));
    AnchorsView = new ListLinesView(Panel2, ListClear2);
    AnchorsView->setObjectName(QStringLiteral("AnchorsView"));
    for (int list : {0, 1}) {
        QPlainTextEdit* box = memo(list);
        ListLinesView* view = listView(list);
        view->setGeometry(box->geometry());
        view->setFont(box->font());
        QAction* clear = list == 0 ? ListClear1 : ListClear2;
        connect(clear, &QAction::triggered, this, [this, list] { clearList(list); });
        connect(view, &ListLinesView::editWanted, this,
                [this, list](QKeyEvent* key) { editListAsText(list, key); });
        // The text box's own menu, with "Очистить" at its end.
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [box, clear](const QPoint& at) {
            std::unique_ptr<QMenu> menu(box->createStandardContextMenu(at));
            menu->addSeparator();
            menu->addAction(clear);
            menu->exec(box->mapToGlobal(at));
        });
        connect(box->document(), &QTextDocument::contentsChanged, this,
                [this, list] { listEdited(list); });
    }
}

void TForm1::showTableLists() {
    m_fillingLists = true;
    for (int list : {0, 1}) {
        const LineSource& lines = list == 0 ? m_table->pages() : m_table->anchors();
        listView(list)->show(std::shared_ptr<const LineSource>(m_table, &lines));
        memo(list)->clear();
        memo(list)->hide();
        listView(list)->QWidget::show();
    }
    m_fillingLists = false;
    malloc_trim(0);  // what the lists held before goes back to the system
}

void TForm1::editListAsText(int list, const QKeyEvent* key) {
    const std::shared_ptr<const LineSource> lines = listView(list)->lines();
    QPlainTextEdit* box = memo(list);
    if (!lines || box->isReadOnly()) return;
    // Lines selected in the view (more than the one a click selects) are selected in the text
    // box, where the key replaces them as it would there; all of them selected, the text box
    // starts empty.
    auto [first, last] = listView(list)->selectedRows();
    if (last && *last == first) last.reset();
    const bool all = last && first == 0 && *last + 1 >= lines->lineCount();
    m_fillingLists = true;
    box->setPlainText(all && key ? QString() : joinedLines(*lines));
    m_fillingLists = false;
    QTextCursor cursor(
        box->document()->findBlockByNumber(std::max(0, listView(list)->currentIndex().row())));
    if (last && !(all && key)) {
        cursor = QTextCursor(box->document()->findBlockByNumber(static_cast<int>(first)));
        QTextBlock end = box->document()->findBlockByNumber(static_cast<int>(*last));
        cursor.setPosition(end.position() + end.length() - 1, QTextCursor::KeepAnchor);
    }
    box->setTextCursor(cursor);
    dropListView(list);
    box->setFocus();
    if (key) {
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                        static_cast<quint16>(key->count()));
        QCoreApplication::sendEvent(box, &again);
    }
    // Nothing left of the table's lines in the text box: the table may have changed.
    if (all && key && m_table) m_listsEdited->start();
}

void TForm1::dropListView(int list) {
    ListLinesView* view = listView(list);
    const bool focused = view->hasFocus();
    view->show(nullptr);
    view->hide();
    memo(list)->show();
    if (focused) memo(list)->setFocus();
}

void TForm1::listEdited(int list) {
    if (m_fillingLists) return;
    // The text box changed under its view (set from elsewhere): the text is the list now.
    if (listView(list)->lines()) dropListView(list);
    if (m_table) m_listsEdited->start();
}

void TForm1::clearList(int list) {
    if (memo(list)->isReadOnly()) return;  // not under a run
    const bool shown = listView(list)->lines() != nullptr;
    if (shown) dropListView(list);
    m_fillingLists = true;
    memo(list)->clear();
    m_fillingLists = false;
    m_listsEdited->stop();
    checkListsMatchTable();
    malloc_trim(0);  // the table's lines, when nothing shows them any more
}

std::shared_ptr<const LineSource> TForm1::listLines(int list) const {
    if (std::shared_ptr<const LineSource> shown = listView(list)->lines())
        return std::make_shared<ListedLines>(std::move(shown));
    return std::make_shared<VectorLines>(splitLines(memo(list)->toPlainText().toStdString()));
}

QString TForm1::listText(int list) const {
    if (const std::shared_ptr<const LineSource> shown = listView(list)->lines())
        return joinedLines(*shown);
    return memo(list)->toPlainText();
}

}  // namespace veldorik
