#include "RunAdapters.h"

#include <QMetaObject>

namespace veldorik {

QString runProgressText(int done, int rows, std::chrono::steady_clock::duration elapsed) {
    QString text = QStringLiteral("%1 из %2").arg(done).arg(rows);
    if (done <= 0 || done >= rows) return text;
    using namespace std::chrono;
    const auto left = duration_cast<seconds>(elapsed * (rows - done) / done).count();
    const QString clock =
        left >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(left / 3600)
                           .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(left % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(", осталось ≈ ") + clock;
}

void endRunProgress(QProgressBar* bar) {
    bar->setTextVisible(false);
    bar->resetFormat();
}

void RunProgress::setRange(int minimum, int maximum) {
    m_state->rows = maximum - minimum + 1;
    m_state->started = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(
        m_bar,
        [bar = m_bar, minimum, maximum] {
            bar->setRange(minimum, maximum > minimum ? maximum : minimum + 1);
        },
        Qt::QueuedConnection);
}

void RunProgress::setPosition(int position) {
    m_state->position = position;
    if (m_state->posted.exchange(true)) return;
    QMetaObject::invokeMethod(
        m_bar,
        [bar = m_bar, state = m_state] {
            state->posted = false;
            if (!bar) return;
            const int position = state->position;
            bar->setValue(position);
            // The text is of the rows alone, whatever the bar's own scale.
            const QString text = runProgressText(position, state->rows,
                                                 std::chrono::steady_clock::now() - state->started);
            bar->setFormat(QString(text).replace(QLatin1Char('%'), QStringLiteral("%%")));
            bar->setTextVisible(true);
        },
        Qt::QueuedConnection);
}

void QueuedAuthorPage::reload() {
    QMetaObject::invokeMethod(m_context, m_reload, Qt::QueuedConnection);
}

}  // namespace veldorik
