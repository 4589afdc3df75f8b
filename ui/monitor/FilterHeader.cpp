/*
 * Lays a row of line edits under the column titles, in a strip that the size hint adds and the
 * viewport margin keeps free. Fields are held by logical column, so a field follows its column
 * when that is moved. Resizing and moving sections place the fields again by signal; a scroll
 * needs a call to placeFields from outside.
 */
#include "FilterHeader.h"

#include <QScrollBar>
#include <QTableView>

namespace veldorik {

FilterHeader::FilterHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(true);
    setSortIndicatorShown(true);
    connect(this, &QHeaderView::sectionResized, this, &FilterHeader::placeFields);
    connect(this, &QHeaderView::sectionMoved, this, &FilterHeader::placeFields);
}

void FilterHeader::setFilterCount(int count) {
    qDeleteAll(m_fields);
    m_fields.clear();
    for (int i = 0; i < count; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("Filter%1").arg(i));
        field->setPlaceholderText(QStringLiteral("Фильтр"));
        // textEdited comes from the user's typing only, so setTexts changes the fields without
        // asking for a new filtering.
        connect(field, &QLineEdit::textEdited, this, &FilterHeader::filtersEdited);
        connect(field, &QLineEdit::returnPressed, this, &FilterHeader::filtersConfirmed);
        m_fields.append(field);
        field->show();
    }
    updateGeometries();
}

QStringList FilterHeader::texts() const {
    QStringList texts;
    for (const QLineEdit* field : m_fields) texts << field->text();
    return texts;
}

void FilterHeader::setTexts(const QStringList& texts) {
    // A shorter list leaves the remaining fields as they were, and texts beyond the last field are
    // ignored.
    for (int i = 0; i < m_fields.size() && i < texts.size(); ++i) m_fields[i]->setText(texts[i]);
}

QSize FilterHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (!m_fields.isEmpty()) size.setHeight(size.height() + m_fields.front()->sizeHint().height());
    return size;
}

void FilterHeader::updateGeometries() {
    const int fieldHeight = m_fields.isEmpty() ? 0 : m_fields.front()->sizeHint().height();
    setViewportMargins(0, 0, 0, fieldHeight);
    QHeaderView::updateGeometries();
    placeFields();
}

void FilterHeader::placeFields() {
    if (m_fields.isEmpty()) return;
    const int fieldHeight = m_fields.front()->sizeHint().height();
    // The base class's hint is the height of the titles alone; the override already includes the
    // field and would push it down by its own height.
    const int top = QHeaderView::sizeHint().height();
    for (int i = 0; i < m_fields.size(); ++i) {
        QLineEdit* field = m_fields[i];
        if (isSectionHidden(i)) {
            field->hide();
            continue;
        }
        field->setGeometry(sectionViewportPosition(i), top, sectionSize(i), fieldHeight);
        field->show();
    }
}

}  // namespace veldorik
