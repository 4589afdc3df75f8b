/*
 * Shows the past checks of one row as a painted strip and as a table below it. Stored cell texts
 * are turned into marks by exact comparison, and the strip's constructor sorts those marks into
 * lanes that the paint code walks. Checks arrive newest first: the strip reverses them to run from
 * old to new, while the table keeps their order. Strip and table each apply the same test, whether
 * some check has a live cell, so the third lane and the extra column appear together.
 */
#include "HistoryDialog.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "LocalTimes.h"
#include "live/LiveVerdict.h"
#include "live/RenderJson.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

constexpr int kCell = 14;   // a check's cell in the strip
constexpr int kLabel = 70;  // the lanes' names, at the least

// The names are built once and returned by reference. The lane must be 0, 1 or 2, as the index is
// not checked.
const QString& laneName(int lane) {
    static const QString names[3] = {QStringLiteral("Страница"), QStringLiteral("Ссылка"),
                                     QStringLiteral("На странице")};
    return names[lane];
}

// Any other text, the empty one included, gives no mark.
HistoryStrip::Mark markOf(const std::string& cell) {
    if (cell == statusInIndex()) return HistoryStrip::Mark::In;
    if (cell == statusNotInIndex()) return HistoryStrip::Mark::Out;
    if (cell == statusLinksOnly()) return HistoryStrip::Mark::LinksOnly;
    return HistoryStrip::Mark::None;
}

QString shown(const std::string& text) { return QString::fromStdString(text); }

// The live check's verdict as a mark: the link on the page counted, on the page but not
// counted, or not there; no mark where it gave no verdict (an error, not checked).
HistoryStrip::Mark liveMarkOf(const std::string& cell) {
    if (cell == kLinkPresent) return HistoryStrip::Mark::In;
    // The counted link has already returned above, so a link found on the page here is one that
    // does not count.
    if (linkOnPage(cell)) return HistoryStrip::Mark::LinksOnly;
    // A link with another anchor or to another page is marked like a missing one. The last text is
    // matched by its beginning, so whatever follows it makes no difference.
    if (cell == kNoLink || cell == kOtherAnchor || cell == kOtherPage ||
        cell.starts_with("нет страницы"))
        return HistoryStrip::Mark::Out;
    return HistoryStrip::Mark::None;
}

// The picture kept of a check's rendered page, where it is (a name in `shots`, or a path as
// written); empty when none was kept or the file is no longer there.
QString pictureOf(const HistoryCheck& check, const std::string& shots) {
    if (check.render.empty()) return {};
    // With exceptions turned off, malformed text gives a discarded value instead of a throw that
    // would stop the dialog from opening.
    const nlohmann::json json = nlohmann::json::parse(check.render, nullptr, false);
    const std::optional<RenderNote> note = renderFromJson(json);
    if (!note || note->screenshot.empty()) return {};
    std::filesystem::path file(note->screenshot);
    // A relative name is looked up in `shots`: "a.png" with "/data/shots" becomes
    // "/data/shots/a.png". An absolute path is used as it stands and does not need the folder.
    if (file.is_relative()) {
        if (shots.empty()) return {};
        file = std::filesystem::path(shots) / file;
    }
    // The error code keeps a path that cannot be examined from throwing; it counts as no picture.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return {};
    return QString::fromStdString(file.string());
}

}  // namespace

HistoryStrip::HistoryStrip(const std::vector<HistoryCheck>& newestFirst, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Strip"));
    // Walking backwards puts the oldest check at index 0, the leftmost cell.
    for (auto check = newestFirst.rbegin(); check != newestFirst.rend(); ++check) {
        m_lanes[0].push_back(markOf(check->cells[1]));
        m_lanes[1].push_back(markOf(check->cells[2]));
    }
    const bool live = std::any_of(newestFirst.begin(), newestFirst.end(),
                                  [](const HistoryCheck& c) { return !c.liveCell.empty(); });
    // Filled for every check or for none: laneCount() takes an empty lane 2 to mean two lanes, and
    // a full one keeps its cells in line with those above.
    if (live)
        for (auto check = newestFirst.rbegin(); check != newestFirst.rend(); ++check)
            m_lanes[2].push_back(liveMarkOf(check->liveCell));
    QString tip = QStringLiteral(
        "Слева старые проверки, справа новые: ■ есть в индексе, ✕ нет в "
        "индексе, • только во входящих ссылках, пусто - нет ответа");
    if (live)
        tip += QStringLiteral("; на странице: ■ ссылка есть, • есть, но не учитывается, ✕ нет её");
    setToolTip(tip);
}

// The widest name plus 8 pixels, but at least kLabel: a name 90 wide gives 98, one 50 wide gives
// 70. It is measured in the widget's current font, so sizeHint() and paintEvent() agree on where
// the cells begin.
int HistoryStrip::labelWidth() const {
    int width = kLabel;
    for (int lane = 0; lane < laneCount(); ++lane)
        width = std::max(width, fontMetrics().horizontalAdvance(laneName(lane)) + 8);
    return width;
}

// Uses the same steps as paintEvent(), kCell + 2 across and kCell + 4 down, and the two must
// change together. Three checks in two lanes with a label of 70 need 70 + 3 * 16 + 4 = 122 by 2 *
// 18 + 4 = 40.
QSize HistoryStrip::sizeHint() const {
    return {labelWidth() + static_cast<int>(m_lanes[0].size()) * (kCell + 2) + 4,
            laneCount() * (kCell + 4) + 4};
}

void HistoryStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int label = labelWidth();
    for (int lane = 0; lane < laneCount(); ++lane) {
        // Lanes start at 2, 20 and 38.
        const int y = 2 + lane * (kCell + 4);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(0, y, label - 4, kCell), Qt::AlignLeft | Qt::AlignVCenter, laneName(lane));
        for (std::size_t i = 0; i < m_lanes[lane].size(); ++i) {
            const QRect cell(label + static_cast<int>(i) * (kCell + 2), y, kCell, kCell);
            // Pen and brush are set again for each cell because the marks below change them; after
            // a dot, the next outline would otherwise be filled with orange.
            p.setPen(QPen(Qt::gray, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell);
            switch (m_lanes[lane][i]) {
                case Mark::In:
                    // The 14 by 14 cell shrinks to 11 by 11, which leaves the outline visible
                    // around the fill.
                    p.fillRect(cell.adjusted(2, 2, -1, -1), QColor(0x2E, 0x7D, 0x32));
                    break;
                case Mark::Out:
                    p.setPen(QPen(QColor(0xC6, 0x28, 0x28), 2));
                    // QRect's right and bottom edges are at 13, not 14, for a cell of 14, hence
                    // the uneven offsets: the strokes run from (3, 3) to (11, 11) and from (11, 3)
                    // to (3, 11).
                    p.drawLine(cell.topLeft() + QPoint(3, 3), cell.bottomRight() - QPoint(2, 2));
                    p.drawLine(cell.topRight() + QPoint(-2, 3), cell.bottomLeft() + QPoint(3, -2));
                    break;
                case Mark::LinksOnly:
                    p.setBrush(QColor(0xEF, 0x6C, 0x00));
                    p.setPen(Qt::NoPen);
                    p.drawEllipse(cell.center(), 3, 3);
                    break;
                case Mark::None:
                    break;
            }
        }
    }
}

HistoryDialog::HistoryDialog(const QString& title, const std::vector<HistoryCheck>& checks,
                             QWidget* parent, const std::string& shots)
    : QDialog(parent), openPicture([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("История проверок"));
    auto* layout = new QVBoxLayout(this);
    TitleLabel = new QLabel(title, this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(TitleLabel);
    Strip = new HistoryStrip(checks, this);
    layout->addWidget(Strip);
    // The live check's verdict has a column of its own when some check of the row had it.
    const bool live = std::any_of(checks.begin(), checks.end(),
                                  [](const HistoryCheck& c) { return !c.liveCell.empty(); });
    // The column order is fixed here and repeated where the cells are filled: the live verdict, if
    // shown, is column 3, and the pictures, if any, come last.
    QStringList headers = {QStringLiteral("Проверено"), QStringLiteral("Страница в Яше"),
                           QStringLiteral("Ссылка в Яше")};
    if (live) headers << QStringLiteral("На странице");
    headers << QStringLiteral("Ошибка");
    // Looked up before the table is made, as the number of columns depends on the result. The list
    // has one entry for each check, empty where there is no picture, so both share an index.
    QStringList pictures;
    for (const HistoryCheck& c : checks) pictures << pictureOf(c, shots);
    const bool anyPicture = std::any_of(pictures.begin(), pictures.end(),
                                        [](const QString& p) { return !p.isEmpty(); });
    if (anyPicture) headers << QStringLiteral("Снимок");
    ChecksTable =
        new QTableWidget(static_cast<int>(checks.size()), static_cast<int>(headers.size()), this);
    ChecksTable->setObjectName(QStringLiteral("ChecksTable"));
    ChecksTable->setHorizontalHeaderLabels(headers);
    ChecksTable->verticalHeader()->hide();
    ChecksTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const HistoryCheck& c = checks[i];
        QStringList cells = {localCheckTime(c.checkedAt), shown(c.cells[1]), shown(c.cells[2])};
        if (live) cells << shown(c.liveCell);
        cells << shown(c.error);
        for (int column = 0; column < cells.size(); ++column)
            ChecksTable->setItem(static_cast<int>(i), column, new QTableWidgetItem(cells[column]));
        // A picture in this row means the picture column exists, so the last column, where the
        // button goes, is not the error's.
        if (!pictures[static_cast<int>(i)].isEmpty())
            addPictureButton(static_cast<int>(i), pictures[static_cast<int>(i)]);
        // The page kept as evidence of the loss is named on the live cell.
        if (live && !c.evidence.empty())
            ChecksTable->item(static_cast<int>(i), 3)
                ->setToolTip(QStringLiteral("Доказательство потери: %1")
                                 .arg(QString::fromStdString(c.evidence)));
    }
    ChecksTable->resizeColumnsToContents();
    layout->addWidget(ChecksTable);
    // The first match is the newest, as the checks come newest first. The label does not depend on
    // the live column, unlike the tooltip above.
    const auto withEvidence = std::find_if(checks.begin(), checks.end(),
                                           [](const HistoryCheck& c) { return !c.evidence.empty(); });
    if (withEvidence != checks.end()) {
        EvidenceLabel = new QLabel(QStringLiteral("Доказательство потери (%1): %2")
                                       .arg(localCheckTime(withEvidence->checkedAt),
                                            QString::fromStdString(withEvidence->evidence)),
                                   this);
        EvidenceLabel->setObjectName(QStringLiteral("EvidenceLabel"));
        EvidenceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        EvidenceLabel->setWordWrap(true);
        layout->addWidget(EvidenceLabel);
    }
    // The table stays, with its headers and no rows, and this text says why.
    if (checks.empty()) {
        auto* none = new QLabel(QStringLiteral("Проверок этой строки в истории нет."), this);
        none->setObjectName(QStringLiteral("NoChecks"));
        layout->addWidget(none);
    }
    CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(CloseButton, 0, Qt::AlignRight);
    resize(560, 360);
}

// The button keeps its own copy of the path, and openPicture is read at the click, so a function
// set after the dialog was built is the one called. The table owns the button once it is set as a
// cell widget.
void HistoryDialog::addPictureButton(int row, const QString& file) {
    auto* button = new QPushButton(QStringLiteral("Снимок страницы"), ChecksTable);
    button->setObjectName(QStringLiteral("PictureButton%1").arg(row));
    button->setToolTip(file);
    connect(button, &QPushButton::clicked, this,
            [this, file] { openPicture(QUrl::fromLocalFile(file)); });
    ChecksTable->setCellWidget(row, ChecksTable->columnCount() - 1, button);
}

}  // namespace veldorik
