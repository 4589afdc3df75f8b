#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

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

// The peak resident size of this process in KiB since it began, or since resetPeakResident().
inline long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
    }
    return 0;
}

// Starts the peak resident size afresh from the size now (Linux's clear_refs).
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident size in KiB of a run of `args` (the program first) with the environment
// `envp`, its standard output thrown away, and its standard error too when `quiet`; -1 when it
// did not start or did not end with status 0.
inline long spawnedPeakKb(std::vector<std::string> args, char* const* envp, bool quiet) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

}  // namespace veldorik::bench
