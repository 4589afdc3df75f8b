#pragma once

#include <QTimer>

#include <cstdio>
#include <ctime>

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

}  // namespace veldorik::bench
