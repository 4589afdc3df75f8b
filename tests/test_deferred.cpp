// The scheduler of deferred queries on a clock the test moves: submissions at the rate and within
// the hourly budget (polls not counted in it), polls no sooner than the period and spent where
// answers are likely, in the order the service answers, and the journal's record of operations
// done with an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "TestSupport.h"
#include "api/DeferredJournal.h"
#include "api/DeferredScheduler.h"
#include "api/DeferredSettings.h"
#include "api/DeferredWait.h"
#include "base/StopFlag.h"

using namespace veldorik;
using namespace veldorik::test;
using namespace std::chrono_literals;

namespace {

struct TestClock final : Clock {
    std::chrono::steady_clock::time_point t{};
    std::chrono::steady_clock::time_point now() const override { return t; }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(t.time_since_epoch()));
    }
};

ApiResponse ok(const nlohmann::json& body) {
    ApiResponse r;
    r.ok = true;
    r.status = 200;
    r.body = body.dump();
    return r;
}

// A service whose operation for query n is done `latency(n)` after its submission, with a result
// or, for the queries named in `failing`, with that google.rpc code; it answers at once.
struct Service {
    std::function<std::chrono::milliseconds(std::size_t)> latency = [](std::size_t) {
        return std::chrono::milliseconds(120s);
    };
    std::map<std::size_t, int> failing;  // query number: the code its operation ends with
    struct Op {
        std::size_t query;
        std::chrono::steady_clock::time_point done;
        int polls = 0;
        std::chrono::steady_clock::time_point submitted;
        std::vector<std::chrono::steady_clock::time_point> polledAt;
    };
    std::map<std::string, Op> ops;
    std::vector<std::chrono::steady_clock::time_point> submissions, polls;

    ApiResponse answer(const ApiRequest& request, std::chrono::steady_clock::time_point now) {
        if (request.postBody) {
            submissions.push_back(now);
            const std::size_t n = std::stoul(*request.postBody);
            const std::string id = "op-" + std::to_string(ops.size() + 1);
            ops[id] = {n, now + latency(n), 0, now, {}};
            return ok({{"id", id}, {"done", false}});
        }
        polls.push_back(now);
        Op& op = ops.at(request.url.substr(request.url.rfind('/') + 1));
        ++op.polls;
        op.polledAt.push_back(now);
        const std::string id = request.url.substr(request.url.rfind('/') + 1);
        if (now < op.done) return ok({{"id", id}, {"done", false}});
        if (const auto f = failing.find(op.query); f != failing.end())
            return ok({{"id", id}, {"done", true}, {"error", {{"code", f->second},
                                                               {"message", "overloaded"}}}});
        return ok({{"id", id}, {"done", true}, {"response", {{"rawData", "eA=="}}}});
    }
};

// Runs the scheduler until every query is answered, the clock jumping to each moment it names.
std::vector<DeferredScheduler::Answer> runAll(DeferredScheduler& scheduler, Service& service,
                                              TestClock& clock) {
    std::vector<DeferredScheduler::Answer> answers;
    for (int step = 0; step < 10'000'000 && !scheduler.idle(); ++step) {
        if (std::optional<DeferredScheduler::Job> job = scheduler.next()) {
            scheduler.deliver(job->id, service.answer(job->request, clock.t));
        } else {
            const auto wake = scheduler.wake();
            EXPECT_TRUE(wake) << "the scheduler waits for nothing with queries not answered";
            if (!wake) break;
            clock.t = std::max(clock.t, *wake);
        }
        for (auto& a : scheduler.takeAnswers()) answers.push_back(std::move(a));
    }
    return answers;
}

ApiRequest queryRequest(std::size_t n) {
    ApiRequest r;
    r.url = "https://search/v2/web/search";
    r.postBody = std::to_string(n);
    return r;
}

DeferredSettings settingsEvery(std::chrono::milliseconds pollEvery) {
    DeferredSettings s;
    s.operationsUrl = "https://operations";
    s.pollEvery = pollEvery;
    return s;
}

// The most requests in any window of `span` among these moments (in order).
std::size_t mostWithin(const std::vector<std::chrono::steady_clock::time_point>& at,
                       std::chrono::milliseconds span) {
    std::size_t most = 0;
    for (std::size_t i = 0, j = 0; i < at.size(); ++i) {
        while (at[i] - at[j] >= span) ++j;
        most = std::max(most, i - j + 1);
    }
    return most;
}

}  // namespace

// 800 queries at 10 a second, answered 120 s after submission, polled every 30 s: the run takes
// close to the floor (80 s of submissions, the latency, one poll period) and about one poll per
// operation when the service keeps to the order; when it does not, every operation is still
// polled on its own period and answered. Never a poll sooner than the period after the
// submission or the last poll, nor more than 10 polls or submissions in a second.
TEST(DeferredScheduler, PollsWhereAnswersAreLikelyWithinThePeriodAndRate) {
    struct Case {
        const char* name;
        std::function<std::chrono::milliseconds(std::size_t)> latency;
        double mostPollsPerOperation;
    };
    std::mt19937 random(7);
    std::vector<std::chrono::milliseconds> shuffled(800);
    for (auto& l : shuffled) l = std::chrono::milliseconds(60'000 + random() % 120'000);
    const Case cases[] = {
        {"in order", [](std::size_t) { return std::chrono::milliseconds(120s); }, 1.5},
        {"out of order", [&](std::size_t n) { return shuffled[n]; }, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        RequestPacer pacer(10, kDeferredRequestsPerHour, clock);
        DeferredScheduler scheduler(settingsEvery(30s), pacer, clock);
        Service service;
        service.latency = c.latency;
        for (std::size_t n = 0; n < 800; ++n) scheduler.add(n, queryRequest(n));
        const auto answers = runAll(scheduler, service, clock);
        ASSERT_EQ(answers.size(), 800u);
        for (const auto& a : answers) EXPECT_EQ(a.response.status, 200);
        EXPECT_EQ(scheduler.submitted(), 800u);
        const double perOperation = static_cast<double>(service.polls.size()) / 800;
        EXPECT_LE(perOperation, c.mostPollsPerOperation);
        EXPECT_GE(perOperation, 1.0);
        EXPECT_LE(mostWithin(service.submissions, 1s), 10u);
        EXPECT_LE(mostWithin(service.polls, 1s), kPollsPerSecond);
        for (const auto& [id, op] : service.ops) {
            auto last = op.submitted;
            for (const auto at : op.polledAt) {
                EXPECT_GE(at - last, 30s) << id;
                last = at;
            }
        }
        if (std::string(c.name) == "in order") {
            const auto floor = 80s + 120s + 30s;
            EXPECT_LE(clock.t.time_since_epoch(), floor / 0.9)
                << std::chrono::duration_cast<std::chrono::seconds>(clock.t.time_since_epoch())
                       .count()
                << " s";
        }
    }
}

// The hourly budget counts submissions only: with a budget of 50 an hour, 60 queries whose
// operations are polled many times submit 50 at once and the other 10 an hour after the first.
TEST(DeferredScheduler, TheHourlyBudgetCountsSubmissionsNotPolls) {
    TestClock clock;
    RequestPacer pacer(10, 50, clock);
    DeferredScheduler scheduler(settingsEvery(1s), pacer, clock);
    Service service;
    service.latency = [](std::size_t) { return std::chrono::milliseconds(10s); };
    for (std::size_t n = 0; n < 60; ++n) scheduler.add(n, queryRequest(n));
    const auto answers = runAll(scheduler, service, clock);
    ASSERT_EQ(answers.size(), 60u);
    ASSERT_EQ(service.submissions.size(), 60u);
    EXPECT_LT(service.submissions[49] - service.submissions[0], 10s);
    EXPECT_GE(service.submissions[50] - service.submissions[0], 1h);
    // The first fifty were polled before the budget came back.
    EXPECT_GE(service.polls.size(), 50u);
    EXPECT_LT(service.polls[49] - service.submissions[0], 1h);
}

// An operation done with an error comes back as the synchronous answer of the same class and is
// marked ended in the journal: a later run has nothing of it to collect, while an operation done
// with a result stays pending until the run is complete.
TEST(DeferredScheduler, AnOperationDoneWithAnErrorIsEndedInTheJournal) {
    TempDir dir;
    TestClock clock;
    clock.t += 24h * 365 * 50;  // a time of day the journal's 12 hours are measured from
    RequestPacer pacer(10, 1000, clock);
    DeferredSettings settings = settingsEvery(1s);
    settings.journal = std::make_shared<DeferredJournal>(dir.file("out.pending"));
    DeferredScheduler scheduler(settings, pacer, clock);
    Service service;
    service.latency = [](std::size_t) { return std::chrono::milliseconds(1s); };
    service.failing = {{1, 14}, {2, 8}};
    for (std::size_t n = 0; n < 3; ++n) scheduler.add(n, queryRequest(n));
    auto answers = runAll(scheduler, service, clock);
    ASSERT_EQ(answers.size(), 3u);
    std::sort(answers.begin(), answers.end(),
              [](const auto& a, const auto& b) { return a.ticket < b.ticket; });
    EXPECT_EQ(answers[0].response.status, 200);
    EXPECT_FALSE(answers[0].operationError);
    EXPECT_EQ(answers[1].response.status, 503);
    EXPECT_TRUE(answers[1].operationError);
    EXPECT_EQ(answers[2].response.status, 429);
    EXPECT_TRUE(answers[2].operationError);

    DeferredJournal later(dir.file("out.pending"));
    std::string error;
    ASSERT_TRUE(later.load(error)) << error;
    EXPECT_TRUE(later.pending("0", clock.wallNow(), {}));
    EXPECT_FALSE(later.pending("1", clock.wallNow(), {}));
    EXPECT_FALSE(later.pending("2", clock.wallNow(), {}));
    const std::string text = readFile(dir.file("out.pending"));
    EXPECT_EQ(text.substr(0, text.find('\n')), R"({"version":2})");
}

// A journal of the first version (no version line) is read as before; one of a later version
// is refused rather than misread.
TEST(DeferredScheduler, TheJournalOfEachVersionIsReadOrRefused) {
    TempDir dir;
    const std::string entry = R"({"request":"q","operation":"op-9","submitted":)" +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now()
                                                     .time_since_epoch())
                                                 .count()) +
                              "}\n";
    const struct {
        std::string text;
        bool readable;
        bool pending;
    } cases[] = {
        {entry, true, true},
        {"{\"version\":2}\n" + entry, true, true},
        {"{\"version\":2}\n" + entry + R"({"request":"q","ended":true})" + "\n", true, false},
        {"{\"version\":3}\n" + entry, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("j"), c.text);
        DeferredJournal journal(dir.file("j"));
        std::string error;
        EXPECT_EQ(journal.load(error), c.readable) << error;
        if (c.readable) {
            EXPECT_EQ(journal.pending("q", std::chrono::system_clock::now(), {}).has_value(),
                      c.pending);
        }
    }
}

// An operation never done is polled once more at its deadline (--deferred-wait after its
// submission) and given up: its query's answer is the row's failure saying how long the run
// waited, the others are answered as ever, and the run ends. The journal marks it ended with
// that wait: a later run neither collects nor submits it again, and answers it the same way.
TEST(DeferredScheduler, AnOperationNeverDoneIsGivenUpAtItsDeadline) {
    const struct {
        std::chrono::seconds wait;
        const char* reason;
    } cases[] = {
        {90s, "сервис не вернул ответ за 90 с"},
        {30min, "сервис не вернул ответ за 30 мин"},
        {2h, "сервис не вернул ответ за 2 ч"},
        {5400s, "сервис не вернул ответ за 90 мин"},
        {DeferredSettings{}.giveUpAfter, "сервис не вернул ответ за 12 ч"},  // the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TempDir dir;
        TestClock clock;
        clock.t += 24h * 365 * 50;
        RequestPacer pacer(10, 1000, clock);
        DeferredSettings settings = settingsEvery(60s);
        settings.giveUpAfter = c.wait;
        settings.journal = std::make_shared<DeferredJournal>(dir.file("out.pending"));
        Service service;
        service.latency = [](std::size_t n) {
            return n == 1 ? std::chrono::milliseconds(24h) : std::chrono::milliseconds(30s);
        };
        {
            DeferredScheduler scheduler(settings, pacer, clock);
            for (std::size_t n = 0; n < 3; ++n) scheduler.add(n, queryRequest(n));
            auto answers = runAll(scheduler, service, clock);
            ASSERT_EQ(answers.size(), 3u);
            std::sort(answers.begin(), answers.end(),
                      [](const auto& a, const auto& b) { return a.ticket < b.ticket; });
            EXPECT_FALSE(answers[0].givenUp);
            EXPECT_EQ(answers[1].givenUp, std::optional<std::string>(c.reason));
            EXPECT_FALSE(answers[2].givenUp);
            EXPECT_EQ(scheduler.givenUp(), 1u);
            // Polled last at its deadline, not sooner and not much later.
            const Service::Op& never = service.ops.at("op-2");
            ASSERT_FALSE(never.polledAt.empty());
            EXPECT_GE(never.polledAt.back() - never.submitted, c.wait);
            EXPECT_LT(never.polledAt.back() - never.submitted, c.wait + 1s);
            EXPECT_EQ(scheduler.requests(), service.submissions.size() + service.polls.size());
        }
        DeferredJournal later(dir.file("out.pending"));
        std::string error;
        ASSERT_TRUE(later.load(error)) << error;
        EXPECT_FALSE(later.pending("1", clock.wallNow(), {}));
        EXPECT_EQ(later.givenUp("1"), std::optional<std::chrono::seconds>(c.wait));
        EXPECT_FALSE(later.givenUp("0"));

        settings.journal = std::make_shared<DeferredJournal>(dir.file("out.pending"));
        ASSERT_TRUE(settings.journal->load(error)) << error;
        DeferredScheduler resumed(settings, pacer, clock);
        const std::size_t sent = service.submissions.size() + service.polls.size();
        resumed.add(1, queryRequest(1));
        EXPECT_TRUE(resumed.idle());
        EXPECT_FALSE(resumed.next());
        const auto again = resumed.takeAnswers();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].givenUp, std::optional<std::string>(c.reason));
        EXPECT_EQ(service.submissions.size() + service.polls.size(), sent);
    }
}

// An earlier run's operation is given up by its own submission's time, as the journal says:
// one older than the wait is polled once, at once, and given up when not done.
TEST(DeferredScheduler, AJournalsOperationIsGivenUpByTheTimeOfItsSubmission) {
    TempDir dir;
    TestClock clock;
    clock.t += 24h * 365 * 50;
    Service service;
    service.latency = [](std::size_t) { return std::chrono::milliseconds(24h); };
    service.answer(queryRequest(0), clock.t - 100s);  // op-1, submitted 100 s ago
    const auto submittedAt = std::chrono::duration_cast<std::chrono::seconds>(
        (clock.wallNow() - 100s).time_since_epoch());
    writeFile(dir.file("out.pending"), R"({"request":"0","operation":"op-1","submitted":)" +
                                           std::to_string(submittedAt.count()) + "}\n");
    RequestPacer pacer(10, 1000, clock);
    DeferredSettings settings = settingsEvery(60s);
    settings.giveUpAfter = 90s;
    settings.journal = std::make_shared<DeferredJournal>(dir.file("out.pending"));
    std::string error;
    ASSERT_TRUE(settings.journal->load(error)) << error;
    DeferredScheduler scheduler(settings, pacer, clock);
    const auto started = clock.t;
    scheduler.add(0, queryRequest(0));
    const auto answers = runAll(scheduler, service, clock);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].givenUp, std::optional<std::string>("сервис не вернул ответ за 90 с"));
    EXPECT_EQ(service.submissions.size(), 1u);  // the earlier run's only
    EXPECT_EQ(service.polls.size(), 1u);
    EXPECT_EQ(clock.t, started);
    EXPECT_EQ(scheduler.requests(), 1u);
}

// While operations wait, the progress says how many and the oldest's age, at most once in the
// spacing (a line a minute off a terminal) and again now and then while nothing changes; what
// changed last is told before the run ends.
TEST(DeferredScheduler, TheProgressTellsTheOperationsWaitingAtItsPace) {
    TestClock clock;
    RequestPacer pacer(10, 1000, clock);
    DeferredSettings settings = settingsEvery(10s);
    settings.giveUpAfter = 1h;
    settings.progressSpacing = 60s;
    settings.progressRepeat = 60s;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> told;
    settings.tell = [&](const std::string& text) { told.emplace_back(clock.t, text); };
    Service service;
    service.latency = [](std::size_t n) {
        return std::chrono::milliseconds(n == 19 ? 5min : 200s);
    };
    DeferredScheduler scheduler(settings, pacer, clock);
    for (std::size_t n = 0; n < 20; ++n) scheduler.add(n, queryRequest(n));
    const auto answers = runAll(scheduler, service, clock);
    ASSERT_EQ(answers.size(), 20u);
    scheduler.flushProgress();
    scheduler.flushProgress();  // nothing changed since: nothing more told
    ASSERT_GE(told.size(), 4u);
    for (std::size_t i = 1; i + 1 < told.size(); ++i)
        EXPECT_GE(told[i].first - told[i - 1].first, 60s) << told[i].second;
    EXPECT_EQ(told.front().second,
              "deferred queries: 1 submitted, 0 answered, 1 waiting, the oldest for 0 s");
    // Some minutes in, 19 answered and the first still waiting.
    bool sawOldest = false;
    for (const auto& [at, text] : told)
        sawOldest = sawOldest ||
                    text.find("19 answered, 1 waiting, the oldest for 4 min") != std::string::npos;
    EXPECT_TRUE(sawOldest);
    EXPECT_EQ(told.back().second, "deferred queries: 20 submitted, 20 answered");
}

// Lines ended for later go ahead of the next line appended, in one write: a query ended and
// submitted again stays pending, whichever thread writes first.
TEST(DeferredScheduler, LinesEndedLaterGoAheadOfTheNextOne) {
    TempDir dir;
    const auto now = std::chrono::system_clock::now();
    std::string error;
    {
        DeferredJournal journal(dir.file("j"));
        ASSERT_TRUE(journal.add("a", "op-1", now, error)) << error;
        ASSERT_TRUE(journal.add("b", "op-2", now, error)) << error;
        journal.endLater("a");
        journal.endLater("b", 90s);
        EXPECT_FALSE(journal.pending("a", now, {}));
        ASSERT_TRUE(journal.add("a", "op-3", now, error)) << error;  // submitted again
        ASSERT_TRUE(journal.flush(error)) << error;                  // nothing left to write
    }
    DeferredJournal later(dir.file("j"));
    ASSERT_TRUE(later.load(error)) << error;
    EXPECT_EQ(later.pending("a", now, {}), std::optional<std::string>("op-3"));
    EXPECT_FALSE(later.pending("b", now, {}));
    EXPECT_EQ(later.givenUp("b"), std::optional<std::chrono::seconds>(90s));
    EXPECT_FALSE(later.givenUp("a"));
}

// The wait as the user writes it: whole seconds, minutes or hours, from a second to the 12 hours
// the service keeps a result; anything else is refused.
TEST(DeferredWait, IsReadInSecondsMinutesOrHoursUpTo12Hours) {
    const struct {
        const char* text;
        std::optional<std::chrono::seconds> wait;
    } cases[] = {
        {"90", 90s},   {"90s", 90s}, {"30m", 30min}, {"2h", 2h},       {"12h", 12h},
        {"720m", 12h}, {"1", 1s},    {"0", {}},      {"0s", {}},       {"13h", {}},
        {"43201", {}}, {"2d", {}},   {"1.5h", {}},   {"-5", {}},       {"", {}},
        {"h", {}},     {" 90", {}},  {"90 s", {}},   {"9999999h", {}}, {"2H", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDeferredWait(c.text), c.wait) << c.text;
    EXPECT_EQ(ageText(45s), "45 s");
    EXPECT_EQ(ageText(179s), "2 min");
    EXPECT_EQ(ageText(2h + 5min + 3s), "2 h 5 min");
    EXPECT_EQ(ageText(3h), "3 h");
}
