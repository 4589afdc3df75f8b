#pragma once

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace veldorik::bench {

inline double seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs `ours` and `baseline` side by side for `rounds` rounds, alternating which goes first, and
// returns the median of the per-round ratios ours / baseline.
inline double ratio(int rounds, const std::function<void()>& ours,
                    const std::function<void()>& baseline) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2) {
            b = seconds(baseline);
            a = seconds(ours);
        } else {
            a = seconds(ours);
            b = seconds(baseline);
        }
        ratios.push_back(a / b);
    }
    return median(ratios);
}

// What the program's heap holds in use now in KiB (glibc's count of allocated blocks in every
// arena, mapped ones included), apart from what the allocator keeps freed for later.
inline long heapInUseKb() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// The resident size of this process in KiB.
inline long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
    }
    return 0;
}

}  // namespace veldorik::bench
