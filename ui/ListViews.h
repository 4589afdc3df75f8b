#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <memory>
#include <optional>
#include <utility>

#include "search/LineSources.h"

class QAction;

namespace veldorik {

// The lines of a list read from where they are kept (a table's form), shown a screen at a time:
// a text box holding a million of them would cost some 500 bytes a line.
class LinesModel final : public QAbstractListModel {
public:
    explicit LinesModel(std::shared_ptr<const LineSource> lines, QObject* parent)
        : QAbstractListModel(parent), m_lines(std::move(lines)) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const std::shared_ptr<const LineSource>& lines() const { return m_lines; }

private:
    std::shared_ptr<const LineSource> m_lines;
};

// A list as a view over its lines in place of its text box: a key that would edit the text
// (or a double click) asks for the text box, holding the key; its menu empties the list.
class ListLinesView final : public QListView {
    Q_OBJECT
public:
    ListLinesView(QWidget* parent, QAction* clear);
    // Shows `lines` (null: nothing, the lines let go).
    void show(std::shared_ptr<const LineSource> lines);
    // What it shows; null when it shows nothing.
    std::shared_ptr<const LineSource> lines() const;
    // The first and the last row selected (none: nothing is).
    std::pair<std::size_t, std::optional<std::size_t>> selectedRows() const;

signals:
    // The user means to edit the list: `key` (null for a double click) goes to the text box.
    void editWanted(QKeyEvent* key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAction* m_clear;
};

// A list's lines counted as the list's own (1, 2, 3, ...), whatever numbers they had.
class ListedLines final : public LineSource {
public:
    explicit ListedLines(std::shared_ptr<const LineSource> lines) : m_lines(std::move(lines)) {}
    std::size_t lineCount() const override { return m_lines->lineCount(); }
    std::string line(std::size_t i) const override { return m_lines->line(i); }

private:
    std::shared_ptr<const LineSource> m_lines;
};

}  // namespace veldorik
