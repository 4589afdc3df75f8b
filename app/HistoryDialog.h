#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace veldorik {

// A strip of the row's checks from the oldest to the newest, one cell a check, in two lanes:
// the page and the link, and a third, the live check's, when some check had it. A cell is
// filled where that check found it in the index (the link on the page), crossed where it did
// not, dotted where it found the anchor only in incoming links (the link on the page, but not
// counted), and left empty where the check gave no verdict: told apart by shape, not by colour
// alone.
class HistoryStrip final : public QWidget {
    Q_OBJECT

public:
    HistoryStrip(const std::vector<HistoryCheck>& newestFirst, QWidget* parent = nullptr);

    enum class Mark { None, In, Out, LinksOnly };
    // Lane 0 the page, lane 1 the link, lane 2 the live check (empty when no check had it);
    // oldest first.
    const std::vector<Mark>& lane(int which) const { return m_lanes[std::clamp(which, 0, 2)]; }
    int laneCount() const { return m_lanes[2].empty() ? 2 : 3; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int labelWidth() const;  // the lanes' names, whole
    std::vector<Mark> m_lanes[3];
};

// "История проверок": the checks of one row, newest first, with the strip above them.
class HistoryDialog final : public QDialog {
    Q_OBJECT

public:
    // `shots`: the folder the pictures of rendered pages are kept in (a check's picture is
    // named in its rendered note); empty: none is looked for there.
    HistoryDialog(const QString& title, const std::vector<HistoryCheck>& checks,
                  QWidget* parent = nullptr, const std::string& shots = {});

    // Opens a check's picture ("Снимок страницы"): the desktop's viewer, or a test's hook.
    std::function<void(const QUrl&)> openPicture;

    QLabel* TitleLabel;
    HistoryStrip* Strip;
    // Time (local), page, link, the live check when any, error, and "Снимок" when some check
    // has a picture kept: a button "Снимок страницы" (named PictureButton<row>) on each such.
    QTableWidget* ChecksTable;
    // The newest page kept as evidence of a loss, named; none when no check kept one.
    QLabel* EvidenceLabel = nullptr;
    QPushButton* CloseButton;

private:
    void addPictureButton(int row, const QString& file);
};

}  // namespace veldorik
