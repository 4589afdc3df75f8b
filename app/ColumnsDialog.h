#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <string>
#include <vector>

#include "table/ColumnKinds.h"

namespace veldorik {

// "Столбцы таблицы": a table heads no column as the donors' column is known, and the user says
// which of its headers holds the donor pages and, if need be, which the acceptors, anchors,
// placement dates, warranty, prices and exchange (the kinds of the checker's --column). The kinds
// start chosen as the table was last read with, else as their known names would read them. OK
// takes a donors' column and no column chosen twice.
class ColumnsDialog final : public QDialog {
    Q_OBJECT

public:
    // `current`: the choice to start from (the table's last), over the known names.
    ColumnsDialog(const QString& table, const std::vector<std::string>& headers,
                  const std::vector<ColumnChoice>& current = {}, QWidget* parent = nullptr);

    // The kinds chosen, each with its header (kinds left at "(нет)" are not among them).
    std::vector<ColumnChoice> choices() const;
    // The box of `kind`: its first item "(нет)", then the table's headers in their order.
    QComboBox* box(ColumnKind kind) const { return m_boxes[std::size_t(kind)]; }

    QLabel* HeadersLabel;
    QLabel* NoteLabel;  // what keeps OK from being pressed
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    void checkChoice();

    std::vector<std::string> m_headers;
    std::array<QComboBox*, 7> m_boxes{};
};

}  // namespace veldorik
