#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "api/ApiSearch.h"
#include "api/DeferredScheduler.h"
#include "base/StopFlag.h"
#include "search/SearchBackend.h"

namespace veldorik {

// A run's deferred queries asked through one DeferredScheduler: one thread decides what goes
// when and waits for the next moment, and a small pool of connections (one thread and one
// transport each, at most DeferredSettings::mostInFlight) sends what it decided, each keeping
// its connection for the next request. An answer is judged as a synchronous query's
// (ApiSearch::Asking): a query to be tried again is added again after the wait a synchronous one
// would have (the service's "too many requests" pausing every submission), up to
// ApiSearch::kMaxTries submissions that were not taken and kResubmissions of operations done
// with an error (each of those a paid query); then it fails as still overloaded. The journal is
// written by the connections' threads outside the queue's lock: a disk sync holds up no other
// request. An operation the scheduler gave up on is its query's row failure.
class DeferredQueue final : public QueryQueue {
public:
    static constexpr int kResubmissions = 2;
    // Queries handed in ahead of their submission, at most: the rest wait in the run's list.
    static constexpr std::size_t kQueuedAhead = 64;

    DeferredQueue(ApiSearch& search, DeferredSettings settings,
                  std::vector<std::unique_ptr<ApiTransport>> connections, const StopFlag& stop);
    ~DeferredQueue() override;

    void add(std::size_t ticket, CheckKind check, std::string_view page, std::string_view anchor,
             bool quoted) override;
    bool wantsMore() override;
    std::vector<Done> take(bool more) override;
    std::size_t submitted() const override;
    std::size_t collected() const override;
    // Polls sent so far.
    std::size_t polls() const;
    // Every request sent so far, submissions and polls.
    std::size_t requests() const override;
    std::size_t givenUp() const override;

private:
    struct Query {
        ApiSearch::Asking asking;
        int tries = 0;       // submissions in this round that were not taken
        int paidAgain = 0;   // submissions after an operation done with an error
    };

    void schedule();                    // the scheduler's thread
    void connect(ApiTransport& client);  // a connection's thread
    // What the scheduler's answers decide (m_mutex held).
    void judgeAnswers();
    void submit(std::size_t ticket, Query& q, DeferredScheduler::TimePoint notBefore);
    // The journal lines the scheduler's answers ended, written with m_mutex let go meanwhile.
    void writeEnded(std::unique_lock<std::mutex>& lock);

    ApiSearch& m_search;
    const Clock& m_clock;
    std::shared_ptr<DeferredJournal> m_journal;
    std::function<void(const std::string&)> m_tell;
    std::vector<std::unique_ptr<ApiTransport>> m_connections;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;  // for the scheduler and the taker
    std::condition_variable m_jobsCame;  // for the connections
    DeferredScheduler m_scheduler;
    std::deque<DeferredScheduler::Job> m_jobs;
    std::size_t m_idle = 0;  // connections waiting for a job
    std::unordered_map<std::size_t, Query> m_queries;
    std::vector<Done> m_done;
    bool m_ending = false;
    StopFlag::Registration m_stopped;
    std::vector<std::thread> m_threads;
};

}  // namespace veldorik
