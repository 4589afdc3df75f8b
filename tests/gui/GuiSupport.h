#pragma once

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace veldorik::test {

// Waits, with the event loop turning, until `condition` holds, for a minute at most; then fails
// naming `what` it waited for.
inline ::testing::AssertionResult waitFor(const std::function<bool()>& condition,
                                          std::string_view what) {
    if (QTest::qWaitFor(condition, 60000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited 60 s for " << what << ", in vain";
}

// Runs `act` on the next modal window to open (a dialog, the error box, the save dialog), unless
// the timer returned is deleted first.
inline QPointer<QTimer> onNextModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
    return timer;
}

}  // namespace veldorik::test
