// A program run as a child in frames: what it tells beyond a frame waits for the next exchange,
// its limits are in force, and every way it can fail to answer is told apart.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/ChildProcess.h"

using namespace veldorik;

namespace {

std::unique_ptr<ChildProcess> shell(const std::string& script,
                                    const std::vector<ChildLimit>& limits = {}) {
    return ChildProcess::spawn({"/bin/sh", "-c", script}, limits);
}

ChildExchange exchange(ChildProcess& child, std::initializer_list<std::string_view> frames,
                       std::size_t maxFrame = 1 << 20) {
    return child.exchange(frames, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                          maxFrame, -1, {});
}

}  // namespace

TEST(ChildProcess, FramesBothWaysAndWhatIsLeftWaits) {
    // cat tells back each frame as it was sent: two frames sent, one taken at a time.
    const auto child = shell("exec cat");
    ASSERT_TRUE(child);
    ChildExchange first = exchange(*child, {"one", std::string(300'000, 'x')});
    ASSERT_EQ(first.turn, ChildTurn::Frame);
    EXPECT_EQ(first.frame, "one");
    ChildExchange second = exchange(*child, {});
    ASSERT_EQ(second.turn, ChildTurn::Frame);
    EXPECT_EQ(second.frame, std::string(300'000, 'x'));
    ChildExchange empty = exchange(*child, {""});
    ASSERT_EQ(empty.turn, ChildTurn::Frame);
    EXPECT_EQ(empty.frame, "");
}

TEST(ChildProcess, TakesItsLimits) {
    const auto child =
        shell(R"sh(v="$(ulimit -t) $(ulimit -c)"; printf '%s\n%s' ${#v} "$v"; cat)sh",
              {{RLIMIT_CPU, {7, RLIM_INFINITY}}, {RLIMIT_CORE, {0, 0}}});
    ASSERT_TRUE(child);
    const ChildExchange told = exchange(*child, {});
    ASSERT_EQ(told.turn, ChildTurn::Frame);
    EXPECT_EQ(told.frame, "7 0");
}

TEST(ChildProcess, EachWayOfNotAnswering) {
    EXPECT_FALSE(ChildProcess::spawn({"/nonexistent/program"}, {}));
    EXPECT_FALSE(ChildProcess::spawn({}, {}));
    struct Case {
        const char* script;
        ChildTurn turn;
        int exitCode;  // for Ended
    };
    const Case cases[] = {
        {"exit 5", ChildTurn::Ended, 5},
        {"printf '3\\nab'; exit 6", ChildTurn::Ended, 6},  // cut short, then ended
        {"printf 'x\\n'; cat", ChildTurn::Malformed, 0},
        {"printf '\\n'; cat", ChildTurn::Malformed, 0},
        {"printf '11\\n'; cat", ChildTurn::TooLong, 0},
        // Its output closed, the program living on: ended here.
        {"exec >&-; exec sleep 30", ChildTurn::Malformed, 0},
        // Answering before it has been told all it is sent.
        {"printf '1\\nx'; sleep 30", ChildTurn::Malformed, 0},
    };
    for (const Case& c : cases) {
        const auto child = shell(c.script);
        ASSERT_TRUE(child) << c.script;
        const ChildExchange told = exchange(*child, {std::string(4 << 20, 'p')}, 10);
        EXPECT_EQ(told.turn, c.turn) << c.script;
        if (c.turn == ChildTurn::Ended) {
            EXPECT_TRUE(WIFEXITED(told.status)) << c.script;
            EXPECT_EQ(WEXITSTATUS(told.status), c.exitCode) << c.script;
        }
    }
    const auto silent = shell("exec sleep 30");
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->exchange({}, std::chrono::steady_clock::now(), 10, -1, {}).turn,
              ChildTurn::TimedOut);
    EXPECT_EQ(silent
                  ->exchange({}, std::chrono::steady_clock::now() + std::chrono::seconds(30), 10,
                             -1, [] { return true; })
                  .turn,
              ChildTurn::Stopped);
}
