#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

#include "BenchSupport.h"

namespace veldorik::bench {

// For the start-up benchmarks: prints the moment of a window's first paint (CLOCK_REALTIME, ns),
// then, once the program has settled, its resident size, and ends the program.
template <typename Application>
void reportFirstPaint() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("paint_ns %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    QTimer::singleShot(3000, [] {
        std::printf("rss_kb %ld\n", residentKb());
        Application::quit();
    });
}

// Calls `onFirstPaint` with the watched widget when it is painted for the first time.
class FirstPaintWatch final : public QObject {
public:
    explicit FirstPaintWatch(std::function<void(QWidget*)> onFirstPaint)
        : m_onFirstPaint(std::move(onFirstPaint)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_onFirstPaint)
            std::exchange(m_onFirstPaint, {})(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> m_onFirstPaint;
};

}  // namespace veldorik::bench
