// A run prepared before anything is written: each refusal prepareRun can give, as a value, with
// the run's folder as it was; a run let go holds its locks and its journal read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "TestSupport.h"
#include "api/DeferredJournal.h"
#include "output/OutputLock.h"
#include "run/RunPlan.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The names and contents of the files in `folder`.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.insert(entry.path().filename().string() + ":" + readFile(entry.path().string()));
    return out;
}

// A journal of the window's kind at `path`, with one operation pending.
void writeJournal(const std::string& path) {
    DeferredJournal journal(path);
    std::string error;
    ASSERT_TRUE(journal.add("query", "op-1", std::chrono::system_clock::now(), error)) << error;
    ASSERT_TRUE(journal.flush(error)) << error;
}

}  // namespace

// Every refusal comes as a value saying why, and leaves the folder as it was: no history begun,
// no journal made, read or removed, no lock left behind.
TEST(RunPlan, EachRefusalIsAValueAndWritesNothing) {
    const struct {
        const char* refusal;
        RunRefusal::Why why;
        std::function<void(const TempDir&, RunRequest&)> make;
    } cases[] = {
        {"a history that is another program's file", RunRefusal::Why::History,
         [](const TempDir& dir, RunRequest& r) {
             writeFile(dir.file("history.sqlite3"), "notes, not a history\n");
             r.history = RunFile{"--history", dir.file("history.sqlite3")};
             r.checkHistory = true;
         }},
        {"an earlier run's journal of -o", RunRefusal::Why::JournalLeft,
         [](const TempDir& dir, RunRequest& r) {
             r.output = dir.file("out.csv");
             r.deferred = true;
             writeJournal(journalPathFor(dir.file("out.csv")));
         }},
        {"the window's journal unreadable", RunRefusal::Why::JournalUnread,
         [](const TempDir& dir, RunRequest& r) {
             writeFile(dir.file("lists.pending"), "not a journal\n");
             r.deferred = true;
             r.journal = dir.file("lists.pending");
         }},
        {"an output written to by another run", RunRefusal::Why::OutputTaken,
         [](const TempDir& dir, RunRequest& r) { r.output = dir.file("taken.csv"); }},
        {"the output and the history one file", RunRefusal::Why::SameFile,
         [](const TempDir& dir, RunRequest& r) {
             r.history = RunFile{"--history", dir.file("h.db")};
             r.writes.push_back({"-o", dir.file("h.db")});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        TempDir dir;
        RunRequest request;
        c.make(dir, request);
        // Another run holds the output that is taken.
        std::optional<OutputFileLock> other;
        if (c.why == RunRefusal::Why::OutputTaken) {
            other.emplace(dir.file("taken.csv"));
            ASSERT_EQ(other->state(), OutputFileLock::State::Held);
        }
        const std::set<std::string> before = filesIn(dir.path());
        const auto made = prepareRun(request);
        const auto* refused = std::get_if<RunRefusal>(&made);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->why, c.why) << refused->text;
        EXPECT_FALSE(refused->text.empty());
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

// The window's journal: held by another window, it refuses the run naming that process; one
// older than the service keeps answers is neither read nor refused, but marked to go; a fresh
// one is read and locked for the run, and the lock goes with the prepared run.
TEST(RunPlan, TheWindowsJournalIsLockedAndRead) {
    TempDir dir;
    const std::string path = dir.file("lists.pending");
    RunRequest request;
    request.deferred = true;
    request.journal = path;
    {
        const OutputLock otherWindow(path);
        ASSERT_EQ(otherWindow.state(), OutputLock::State::Held);
        const auto made = prepareRun(request);
        const auto* refused = std::get_if<RunRefusal>(&made);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->why, RunRefusal::Why::JournalTaken);
        EXPECT_EQ(refused->holder, ::getpid());
    }

    writeFile(path, "not a journal, and too old to matter\n");
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(13));
    {
        auto made = prepareRun(request);
        auto* prepared = std::get_if<PreparedRun>(&made);
        ASSERT_NE(prepared, nullptr);
        EXPECT_TRUE(prepared->journalExpired);
        EXPECT_EQ(readFile(path), "not a journal, and too old to matter\n") << "left to the run";
    }

    std::filesystem::remove(path);
    writeJournal(path);
    {
        auto made = prepareRun(request);
        auto* prepared = std::get_if<PreparedRun>(&made);
        ASSERT_NE(prepared, nullptr);
        EXPECT_TRUE(prepared->journalFound);
        EXPECT_FALSE(prepared->journalExpired);
        ASSERT_TRUE(prepared->journal && prepared->journalLock);
        EXPECT_EQ(prepared->journal->pending("query", std::chrono::system_clock::now(), {}),
                  std::optional<std::string>("op-1"));
        const OutputLock second(path);
        EXPECT_EQ(second.state(), OutputLock::State::Taken) << "the run holds its journal";
    }
    const OutputLock after(path);
    EXPECT_EQ(after.state(), OutputLock::State::Held) << "the lock went with the prepared run";
}
