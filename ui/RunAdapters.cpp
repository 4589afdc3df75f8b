/*
 * Carries a run's progress and reload requests from the run's thread to the widgets by queued
 * calls. The run's side writes into a State shared by pointer, and the bar's thread reads it when
 * a frame falls due, so the State outlives the RunProgress that made it. The destructor queues one
 * last showing if a frame is still owed, and marks the State ended so that a later timer shows
 * nothing.
 */
#include "RunAdapters.h"

#include <QMetaObject>
#include <QTimer>

namespace veldorik {
namespace {

// A frame: the bar shows the run's progress at most this often.
constexpr std::chrono::milliseconds kProgressFrame{16};

}  // namespace

QString runProgressText(int done, int rows, std::chrono::steady_clock::duration elapsed) {
    QString text = QStringLiteral("%1 из %2").arg(done).arg(rows);
    if (done <= 0 || done >= rows) return text;
    using namespace std::chrono;
    // The mean time per finished row times the rows left: 3 of 10 rows in 36 s gives 36 * 7 / 3 =
    // 84 s, shown as 1:24. The early return above keeps `done` from being zero here.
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
    // Both ends count as rows: 0 to 9 is ten.
    m_state->rows = maximum - minimum + 1;
    m_state->started = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(
        m_bar,
        [bar = m_bar, minimum, maximum] {
            bar->setRange(minimum, maximum > minimum ? maximum : minimum + 1);
        },
        Qt::QueuedConnection);
}

void RunProgress::show(QProgressBar* bar, State& state) {
    const int position = state.position;
    bar->setValue(position);
    // The text is of the rows alone, whatever the bar's own scale.
    const QString text =
        runProgressText(position, state.rows, std::chrono::steady_clock::now() - state.started);
    bar->setFormat(QString(text).replace(QLatin1Char('%'), QStringLiteral("%%")));
    bar->setTextVisible(true);
}

void RunProgress::setPosition(int position) {
    m_state->position = position;
    // Only the call that turns `posted` on queues a frame; until it fires, later positions just
    // replace the stored one.
    if (m_state->posted.exchange(true)) return;
    QMetaObject::invokeMethod(
        m_bar,
        [bar = m_bar, state = m_state] {
            if (!bar) return;
            QTimer::singleShot(kProgressFrame, bar, [bar, state] {
                // Cleared before show() reads the position: one stored after that read finds the
                // flag down and queues a frame of its own.
                state->posted = false;
                if (bar && !state->ended) show(bar, *state);
            });
        },
        Qt::QueuedConnection);
}

RunProgress::~RunProgress() {
    if (!m_state->posted) return;
    QMetaObject::invokeMethod(
        m_bar,
        [bar = m_bar, state = m_state] {
            if (!bar || state->ended.exchange(true)) return;
            show(bar, *state);
        },
        Qt::QueuedConnection);
}

void QueuedAuthorPage::reload() {
    QMetaObject::invokeMethod(m_context, m_reload, Qt::QueuedConnection);
}

}  // namespace veldorik
