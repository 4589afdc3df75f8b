/*
 * Paints two history charts by hand: one link's verdicts as coloured bands, and one acceptor's
 * daily counts as bars. Each setter stores its data and asks for a repaint, and painting and
 * tooltips both work from that stored data and from plot(), so what is hovered matches what is
 * drawn. Both charts expect their data oldest first, since the dates under the plot are taken from
 * the first and last entries.
 */
#include "LinkCharts.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "LocalTimes.h"
#include "live/LiveVerdict.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

constexpr int kLabelWidth = 110;
const char* const kBands[] = {"Страница в Яше", "Ссылка в Яше", "На странице"};

const QColor kFine(0x8B, 0xC3, 0x4A), kLost(0xE5, 0x73, 0x73), kFailed(0xFF, 0xD5, 0x4F),
    kNone(0xE0, 0xE0, 0xE0);

// Seconds since the epoch, or 0 for a time that does not parse, so a bad date still has its entry
// in m_times.
double secondsOf(const std::string& iso) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODate);
    return t.isValid() ? double(t.toSecsSinceEpoch()) : 0.0;
}

// The check's local time comes first, then a line for each verdict that is not empty, then the
// error if there was one.
QString tipOf(const LinkCheck& c) {
    QString tip = localCheckTime(c.checkedAt);
    for (std::size_t i = 0; i < 3; ++i)
        if (!c.verdicts[i].empty())
            tip += QStringLiteral("\n%1: %2").arg(QString::fromUtf8(kBands[i]),
                                                 QString::fromStdString(c.verdicts[i]));
    if (!c.error.empty()) tip += QStringLiteral("\nошибка: ") + QString::fromStdString(c.error);
    return tip;
}

}  // namespace

// The order of the tests matters. An empty or unchecked verdict is grey even when the check
// failed. A text starting with "ошибка" is yellow in every band, while a failed check with some
// other unknown text is yellow only in bands 0 and 1. In band 2 such a text goes on to linkOnPage,
// which decides between green and red.
QColor verdictColour(std::size_t band, const std::string& verdict, bool failed) {
    if (verdict.empty() || verdict == statusNotChecked()) return kNone;
    if (verdict.starts_with("ошибка") || (failed && !isVerdict(verdict) && band < 2)) return kFailed;
    if (band == 2) return linkOnPage(verdict) ? kFine : kLost;
    return verdict == statusInIndex() ? kFine : kLost;
}

LinkTimeline::LinkTimeline(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(72);
    setMouseTracking(true);
}

void LinkTimeline::setChecks(std::vector<LinkCheck> checks) {
    // m_times runs parallel to m_checks and xOf indexes both alike, so the two must be filled
    // together.
    m_checks = std::move(checks);
    m_times.clear();
    for (const LinkCheck& c : m_checks) m_times.push_back(secondsOf(c.checkedAt));
    update();
}

QRect LinkTimeline::plot() const {
    return rect().adjusted(kLabelWidth, 4, -8, -18);
}

int LinkTimeline::xOf(std::size_t i) const {
    const QRect r = plot();
    // With fewer than two checks, or no time between the first and the last, everything starts at
    // the left edge; this also keeps the division below from having a zero divisor.
    if (m_times.size() < 2 || m_times.back() <= m_times.front()) return r.left();
    // The share of the whole time span that has passed at check i. In a plot 400 wide, checks at
    // 0, 50 and 100 seconds start 0, 180 and 360 pixels from the left, and the last keeps the
    // remaining 40.
    const double share = (m_times[i] - m_times.front()) / (m_times.back() - m_times.front());
    // The last check gets a stretch of its own at the right.
    return r.left() + int(share * (r.width() * 0.9));
}

const LinkCheck* LinkTimeline::checkAt(int x) const {
    // Going from the newest back, the first check that starts at or before x is the one whose
    // stretch covers it; of several starting at the same pixel the newest wins. Left of the first
    // check there is none. The pointer goes into m_checks, so it does not outlive the next
    // setChecks.
    for (std::size_t i = m_checks.size(); i-- > 0;)
        if (x >= xOf(i)) return &m_checks[i];
    return nullptr;
}

void LinkTimeline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QRect r = plot();
    // Whole pixels only: a widget 72 high has a plot of 50, which gives bands of 16 and leaves 2
    // pixels unused at the bottom.
    const int band = r.height() / 3;
    for (std::size_t b = 0; b < 3; ++b) {
        const int top = r.top() + int(b) * band;
        p.setPen(palette().text().color());
        p.drawText(QRect(4, top, kLabelWidth - 8, band), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromUtf8(kBands[b]));
        for (std::size_t i = 0; i < m_checks.size(); ++i) {
            const int left = xOf(i);
            const int right = i + 1 < m_checks.size() ? xOf(i + 1) : r.right();
            // At least 2 pixels wide, so checks made close together still show; a later check
            // paints over the overlap.
            p.fillRect(QRect(left, top + 2, std::max(right - left, 2), band - 4),
                       verdictColour(b, m_checks[i].verdicts[b], !m_checks[i].error.empty()));
        }
    }
    if (m_checks.empty()) {
        p.drawText(r, Qt::AlignCenter, QStringLiteral("Выберите ссылку, чтобы увидеть её проверки"));
        return;
    }
    p.setPen(palette().text().color());
    p.drawText(QRect(r.left(), r.bottom() + 2, r.width() / 2, 16), Qt::AlignLeft,
               localCheckDate(m_checks.front().checkedAt));
    p.drawText(QRect(r.left() + r.width() / 2, r.bottom() + 2, r.width() / 2, 16), Qt::AlignRight,
               localCheckDate(m_checks.back().checkedAt));
}

bool LinkTimeline::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const LinkCheck* c = plot().contains(help->pos()) ? checkAt(help->pos().x()) : nullptr)
            QToolTip::showText(help->globalPos(), tipOf(*c), this);
        else
            QToolTip::hideText();
        // The event is reported as handled either way, so the base class does not look for a
        // tooltip of its own.
        return true;
    }
    return QWidget::event(event);
}

AcceptorChart::AcceptorChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(72);
    setMouseTracking(true);
}

void AcceptorChart::setDays(QString acceptor, std::vector<AcceptorDay> days) {
    m_acceptor = std::move(acceptor);
    m_days = std::move(days);
    update();
}

// The margins equal the timeline's, so the two plots line up when the widgets have the same width.
QRect AcceptorChart::plot() const { return rect().adjusted(kLabelWidth, 4, -8, -18); }

void AcceptorChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QRect r = plot();
    p.setPen(palette().text().color());
    p.drawText(QRect(4, r.top(), kLabelWidth - 8, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_acceptor.isEmpty() ? QStringLiteral("Сайт") : m_acceptor);
    if (m_days.empty()) {
        p.drawText(r, Qt::AlignCenter, QStringLiteral("Выберите сайт, чтобы увидеть его ссылки"));
        return;
    }
    // The busiest day sets the scale. Starting from 1 avoids dividing by zero when no day has a
    // counted link.
    std::size_t most = 1;
    for (const AcceptorDay& d : m_days) most = std::max(most, d.counted);
    // The step stays fractional and each bar is placed from its index, so rounding does not add
    // up. With 100 days in 482 pixels the step is 4.82 and day 50 starts at 241, where whole steps
    // of 4 would put it at 200.
    const double step = r.width() / static_cast<double>(m_days.size());
    for (std::size_t i = 0; i < m_days.size(); ++i) {
        const int left = r.left() + int(static_cast<double>(i) * step);
        const int width = std::max(int(step) - 2, 1);
        // With 40 links on the busiest day and a plot 50 high, a day with 20 counted and 4 lost
        // gets bars of 25 and 5 pixels.
        const int counted = int(r.height() * double(m_days[i].counted) / double(most));
        const int lost = int(r.height() * double(m_days[i].lost) / double(most));
        p.fillRect(QRect(left, r.bottom() - counted, width, counted), kFine);
        // Drawn second and from the same base line, so the lost links cover the lower part of the
        // day's bar and the green above them is the rest.
        p.fillRect(QRect(left, r.bottom() - lost, width, lost), kLost);
    }
    p.setPen(palette().text().color());
    p.drawText(QRect(r.left(), r.bottom() + 2, r.width() / 2, 16), Qt::AlignLeft,
               QString::fromStdString(m_days.front().day));
    p.drawText(QRect(r.left() + r.width() / 2, r.bottom() + 2, r.width() / 2, 16), Qt::AlignRight,
               QString::fromStdString(m_days.back().day));
}

bool AcceptorChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRect r = plot();
        if (!m_days.empty() && r.contains(help->pos())) {
            // The reverse of the painting: the offset's share of the width picks the day. In a
            // plot 480 wide with 10 days, offset 100 gives day 2, whose bar starts at 96. The
            // arithmetic is unsigned, so it relies on the contains test above to rule out a
            // negative offset.
            const auto i = std::min(m_days.size() - 1,
                                    std::size_t((help->pos().x() - r.left()) * m_days.size() /
                                                std::size_t(std::max(r.width(), 1))));
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("%1\nпроверено: %2\nпотеряно: %3")
                                   .arg(QString::fromStdString(m_days[i].day))
                                   .arg(m_days[i].counted)
                                   .arg(m_days[i].lost),
                               this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace veldorik
