#pragma once

#include <QHeaderView>
#include <QLineEdit>
#include <QList>

namespace veldorik {

// A table's header with a field under each column for a part of its text, kept under its
// column as the columns are moved, resized and scrolled.
class FilterHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit FilterHeader(QWidget* parent = nullptr);
    // Makes a field for each of `count` columns, named `FilterN`.
    void setFilterCount(int count);
    QLineEdit* field(int column) const { return m_fields.value(column); }
    QStringList texts() const;
    void setTexts(const QStringList& texts);

    QSize sizeHint() const override;
    // Puts each field under its column (after a scroll of the table).
    void placeFields();

signals:
    void filtersEdited();
    // Enter in a field: the filters are wanted now, without the pause for typing.
    void filtersConfirmed();

protected:
    void updateGeometries() override;

private:
    QList<QLineEdit*> m_fields;
};

}  // namespace veldorik
