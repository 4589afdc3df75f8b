/*
 * Lets the user match a table's headers to kinds of column. One constant list of rows drives
 * everything: the constructor makes a box for each row and picks its starting header, a check run
 * on each change sets the note and the OK button, and the final choice is read back through the
 * same rows. A box's item data is an index into the headers, or -1 for none, and that number is
 * the link between the boxes and m_headers.
 */
#include "ColumnsDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "table/LinkTable.h"

namespace veldorik {
namespace {

struct KindRow {
    ColumnKind kind;
    const char* objectName;
    const char* label;
};
// The order here is the order of the boxes on the form, of the entries choices() returns and of
// the search for a column chosen twice. A kind without a row would leave a null pointer in
// m_boxes, which box() hands out unchecked.
constexpr KindRow kRows[] = {
    {ColumnKind::Donor, "DonorBox", "Страницы-доноры:"},
    {ColumnKind::Acceptor, "AcceptorBox", "Акцепторы:"},
    {ColumnKind::Anchor, "AnchorBox", "Анкоры:"},
    {ColumnKind::Placed, "PlacedBox", "Дата размещения:"},
    {ColumnKind::Warranty, "WarrantyBox", "Гарантия:"},
    {ColumnKind::Price, "PriceBox", "Цена:"},
    {ColumnKind::Exchange, "ExchangeBox", "Биржа:"},
};

// Empty headers are left out, so "URL", "", "Цена" reads as «URL», «Цена».
QString quotedHeaders(const std::vector<std::string>& headers) {
    QStringList quoted;
    for (const std::string& header : headers)
        if (!header.empty()) quoted << QStringLiteral("«%1»").arg(QString::fromStdString(header));
    return quoted.join(QStringLiteral(", "));
}

// Where each kind would be read from: as `current` names them (a whole choice), else by their
// known names.
std::array<std::optional<std::size_t>, 7> foundByName(const std::vector<std::string>& headers,
                                                      const std::vector<ColumnChoice>& current) {
    std::array<std::optional<std::size_t>, 7> found;
    // A non-empty choice stands alone: a kind it does not name stays unset, even where a known
    // name would have found a column. If two headers have the same text, the later index is kept.
    if (!current.empty()) {
        for (const ColumnChoice& choice : current)
            for (std::size_t i = 0; i < headers.size(); ++i)
                if (headers[i] == choice.header) found[std::size_t(choice.kind)] = i;
        return found;
    }
    std::optional<ColumnChoice> missing;
    found[std::size_t(ColumnKind::Donor)] =
        findKindColumn(headers, {}, ColumnKind::Donor, kDonorHeaders, missing);
    found[std::size_t(ColumnKind::Acceptor)] =
        findKindColumn(headers, {}, ColumnKind::Acceptor, kAcceptorHeaders, missing);
    found[std::size_t(ColumnKind::Anchor)] =
        findKindColumn(headers, {}, ColumnKind::Anchor, kAnchorHeaders, missing);
    const TermColumns terms = findTermColumns(headers, {}, {}, missing);
    found[std::size_t(ColumnKind::Placed)] = terms.placed;
    found[std::size_t(ColumnKind::Warranty)] = terms.warranty;
    found[std::size_t(ColumnKind::Price)] = terms.price;
    found[std::size_t(ColumnKind::Exchange)] = terms.exchange;
    return found;
}

}  // namespace

ColumnsDialog::ColumnsDialog(const QString& table, const std::vector<std::string>& headers,
                             const std::vector<ColumnChoice>& current, QWidget* parent)
    : QDialog(parent), m_headers(headers) {
    setObjectName(QStringLiteral("ColumnsDialog"));
    setWindowTitle(QStringLiteral("Столбцы таблицы"));
    auto* layout = new QVBoxLayout(this);
    std::optional<ColumnChoice> missing;
    // Known names alone decide this, not `current`, and it changes just the wording of the text
    // above the boxes.
    const bool donorNamed =
        findKindColumn(headers, {}, ColumnKind::Donor, kDonorHeaders, missing).has_value();
    const QString said = donorNamed ? QStringLiteral("Столбцы таблицы %1. Её заголовки: %2.\n")
                                    : QStringLiteral(
                                          "В таблице %1 ни один столбец не назван как столбец "
                                          "страниц-доноров. Её заголовки: %2.\n");
    // Both values go in by a single arg() call, so a header that itself contains %1 is shown as
    // written.
    HeadersLabel = new QLabel(
        said.arg(QDir::toNativeSeparators(table), quotedHeaders(headers)) +
            QStringLiteral("Выберите, в каком столбце страницы-доноры, и, если нужно, какие "
                           "столбцы другие. Выбор запомнится для таблиц с теми же заголовками."),
        this);
    HeadersLabel->setObjectName(QStringLiteral("HeadersLabel"));
    HeadersLabel->setWordWrap(true);
    layout->addWidget(HeadersLabel);

    auto* form = new QFormLayout;
    const auto found = foundByName(headers, current);
    for (const KindRow& row : kRows) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(row.objectName));
        // The data is the header's index, not the item's position, because empty headers get no
        // item: "A", "", "B" give the data -1, 0, 2.
        box->addItem(QStringLiteral("(нет)"), -1);
        for (std::size_t i = 0; i < headers.size(); ++i)
            if (!headers[i].empty()) box->addItem(QString::fromStdString(headers[i]), int(i));
        // An empty header has no item, so findData() would return -1 and leave the box with
        // nothing selected; its data would then read as 0, the first header. Such a kind stays at
        // "(нет)" instead.
        if (const auto at = found[std::size_t(row.kind)]; at && !headers[*at].empty())
            box->setCurrentIndex(box->findData(int(*at)));
        // "DonorBox" is labelled by "DonorLabel", and so on.
        auto* label = new QLabel(QString::fromUtf8(row.label), this);
        label->setObjectName(QString::fromLatin1(row.objectName)
                                 .replace(QStringLiteral("Box"), QStringLiteral("Label")));
        label->setBuddy(box);
        form->addRow(label, box);
        m_boxes[std::size_t(row.kind)] = box;
        // Connected after the box is filled and set, since both change the current index and
        // checkChoice() reads boxes and labels that do not exist yet.
        connect(box, &QComboBox::currentIndexChanged, this, &ColumnsDialog::checkChoice);
    }
    layout->addLayout(form);
    NoteLabel = new QLabel(this);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    layout->addWidget(NoteLabel);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("ButtonBox"));
    OkButton = buttons->addButton(QStringLiteral("Открыть"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    OkButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Everything checkChoice() touches now exists, so the note and the OK button can be set for
    // the starting choice.
    checkChoice();
}

std::vector<ColumnChoice> ColumnsDialog::choices() const {
    std::vector<ColumnChoice> chosen;
    for (const KindRow& row : kRows) {
        const int at = box(row.kind)->currentData().toInt();
        if (at >= 0) chosen.push_back({row.kind, m_headers[std::size_t(at)]});
    }
    return chosen;
}

void ColumnsDialog::checkChoice() {
    QString note;
    std::vector<int> taken;
    for (const KindRow& row : kRows) {
        const int at = box(row.kind)->currentData().toInt();
        if (at < 0) continue;
        // Columns are compared by index: with Акцепторы and Цена both at 2, the second finds 2
        // already taken. The first double found keeps the note.
        if (std::find(taken.begin(), taken.end(), at) != taken.end() && note.isEmpty())
            note = QStringLiteral("Столбец «%1» выбран дважды.")
                       .arg(QString::fromStdString(m_headers[std::size_t(at)]));
        taken.push_back(at);
    }
    // Replaces a note about a double choice, as the donors' column is needed first.
    if (box(ColumnKind::Donor)->currentData().toInt() < 0)
        note = QStringLiteral("Выберите столбец страниц-доноров.");
    NoteLabel->setText(note);
    OkButton->setEnabled(note.isEmpty());
}

}  // namespace veldorik
