#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/DeferredJournal.h"
#include "api/DeferredWait.h"
#include "api/RequestPacer.h"
#include "base/Timing.h"
#include "net/ApiClient.h"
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

// How many deferred queries a run has submitted and how many have been answered, for every
// lane of it.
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

// How many requests a run's deferred lanes have on the wire at once: a run holds many
// operations waiting, each on a lane of its own, but sends no more requests together than it
// may have in flight.
class InFlightLimit {
public:
    // Waits for a place among `most`; false when a stop came first (the sleeper says).
    bool enter(unsigned most, Sleeper& sleeper);
    void leave();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    unsigned m_now = 0;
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
    // At most this many submissions and polls on the wire at once, for all the run's lanes.
    unsigned mostInFlight = 4;
    // Shared by every copy of the settings: a run's lanes count together.
    std::shared_ptr<DeferredProgress> progress = std::make_shared<DeferredProgress>();
    std::shared_ptr<InFlightLimit> inFlight = std::make_shared<InFlightLimit>();
};

// The cloud service's deferred search on the shape of a synchronous one: a query goes to the
// search endpoint with "Async" appended and answers an operation; the operation is asked after
// (GET operationsUrl/id, the same headers) pollEvery after submission and every pollEvery then,
// each poll taking its turn in the pacer, until it is done. A done operation's response (its
// rawData) is the answer, as a synchronous query would have had it; its error becomes the HTTP
// answer of the same class (RESOURCE_EXHAUSTED: 429, INVALID_ARGUMENT: 400, ...). A failed
// submission or poll is handed back as it came; an answer that is not an operation, or has a
// field of the wrong type, is an answer that is not a search result, saying what is wrong with
// it (see readOperation). With a journal, each operation is written to it
// before the wait, and a query the journal holds an operation for is polled, not submitted;
// one older than the service keeps results, or one the service answers a poll of with 404, is
// submitted again. An operation not done DeferredSettings::giveUpAfter after its submission is
// given up: the answer is a failure saying so (notAnsweredInTime), its journal line ended.
class DeferredTransport final : public ApiTransport {
public:
    DeferredTransport(ApiTransport& inner, DeferredSettings settings, Sleeper& sleeper,
                      std::shared_ptr<RequestPacer> pacer);

    ApiResponse send(const ApiRequest& request) override;
    void setProxy(std::string host, int port) override { m_inner.setProxy(host, port); }

    // The HTTP status a synchronous query answers with for this google.rpc code.
    static long statusOfCode(int code);

private:
    ApiTransport& m_inner;
    DeferredSettings m_settings;
    Sleeper& m_sleeper;
    std::shared_ptr<RequestPacer> m_pacer;
    DeferredProgress& m_progress;

    void tellProgress() const;
    // The query submitted, or (`mayCollect`) the operation an earlier run submitted for it taken
    // up, `collected` saying which; `submittedAt` gets when its operation was submitted.
    ApiResponse submit(const ApiRequest& request, bool mayCollect, bool& collected,
                       std::chrono::system_clock::time_point& submittedAt);
    // A request on the inner transport, within the run's requests in flight.
    ApiResponse sendLimited(const ApiRequest& request);
};

}  // namespace veldorik
