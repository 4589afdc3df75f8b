#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "api/DeferredJournal.h"
#include "api/DeferredWait.h"
#include "search/SearchSettings.h"

namespace veldorik {

// Yandex's published daytime price of 1,000 deferred queries, in rubles (December 2026).
inline constexpr double kDeferredPricePerThousand = 30.5;
// The service's quota of deferred submissions in an hour (polls are not counted in it).
inline constexpr unsigned kDeferredRequestsPerHour = 35'000;

// The hourly budget a run keeps to when the user set none: the quota of the queries it sends.
constexpr unsigned defaultRequestsPerHour(bool deferred) {
    return deferred ? kDeferredRequestsPerHour : kDefaultRequestsPerHour;
}

// Polls of operations go at most this many a second, for all of a run's operations (the
// service's limit on fetching results); they count against neither --rps nor --per-hour.
inline constexpr unsigned kPollsPerSecond = 10;

// How many deferred queries a run has submitted and how many have been answered.
struct DeferredProgress {
    std::atomic<unsigned> submitted{0};
    std::atomic<unsigned> collected{0};  // submitted by an earlier run, polled in this one
    std::atomic<unsigned> answered{0};
    std::atomic<unsigned> givenUp{0};  // not done within DeferredSettings::giveUpAfter
    // Operations submitted (or collected) and not yet answered, and the age of the oldest of
    // them in seconds, as last told.
    std::atomic<unsigned> waiting{0};
    std::atomic<long long> oldestSeconds{0};
};

// Where and how often a deferred query's operation is asked after.
struct DeferredSettings {
    std::string operationsUrl = "https://operation.api.cloud.yandex.net/operations";
    std::chrono::milliseconds pollEvery{60'000};
    // An operation not done this long after its submission (in this run or an earlier one) is
    // given up: its query is the row's failure (notAnsweredInTime), its journal line ended.
    std::chrono::seconds giveUpAfter = kLongestDeferredWait;
    // The progress is told at most once in progressSpacing (the changes meanwhile told
    // together, the last of them at the end), and again every progressRepeat while operations
    // wait and nothing changes, so that the oldest's age is seen.
    std::chrono::milliseconds progressSpacing{0};
    std::chrono::milliseconds progressRepeat{60'000};
    // At most this many polls a second, for all of a run's operations.
    unsigned pollsPerSecond = kPollsPerSecond;
    // Where the operations submitted are kept until answered; none: they are not kept.
    std::shared_ptr<DeferredJournal> journal;
    // Told what a user waiting should know: an operation submitted again, the queries
    // submitted and answered so far. Called from the threads of the queries in flight.
    std::function<void(const std::string&)> tell;
    // At most this many submissions and polls on the wire at once: the connections of the
    // run's queue (DeferredQueue).
    unsigned mostInFlight = 4;
    // Shared by every copy of the settings.
    std::shared_ptr<DeferredProgress> progress = std::make_shared<DeferredProgress>();
};

}  // namespace veldorik
