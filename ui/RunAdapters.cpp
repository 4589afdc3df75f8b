/*
 * Passes calls from the run's thread to the UI thread as queued events, since a widget may be
 * touched only there.
 */
#include "RunAdapters.h"

#include <QMetaObject>

namespace veldorik {

void RunProgress::setRange(int minimum, int maximum) {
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
            // Cleared before the position is read: a setPosition() coming in between posts again,
            // so the latest value is shown.
            state->posted = false;
            bar->setValue(state->position);
        },
        Qt::QueuedConnection);
}

void QueuedAuthorPage::reload() {
    QMetaObject::invokeMethod(m_context, m_reload, Qt::QueuedConnection);
}

}  // namespace veldorik
