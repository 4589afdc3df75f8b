// `veldorik-check history` over a large history against a small one: the peak memory of the
// process, which stays the same when the checks are written as they are read.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "history/HistoryStore.h"
#include "search/Verdicts.h"

// POSIX leaves this declaration to the program; historyPeakKb passes it on so that the child gets
// this process's environment.
extern char** environ;

namespace {

using namespace veldorik;

// A history of `checks` checks of as many pages, each with its two queries.
void makeHistory(const std::string& path, int checks) {
    // The store is destroyed on return, before historyPeakKb starts another process on the same
    // file.
    HistoryStore store(path);
    store.beginRun({"veldorik-check", "html", true, {}, false, {}});
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < checks; ++i) {
        RowResult row;
        row.line = static_cast<std::size_t>(i + 1);
        row.page = "donor" + std::to_string(i) + ".ru/articles/" + std::to_string(i);
        row.anchor = "купить слона недорого " + std::to_string(i);
        row.cells = {row.page + "/" + row.anchor, statusInIndex(), statusNotInIndex()};
        // Pointers, so that the loop fills the row's own two checks and not copies of them.
        for (CheckResult* check : {&row.pageCheck, &row.linkCheck}) {
            check->state = CheckResult::State::Verdict;
            QueryRecord q;
            q.query = "url:" + row.page;
            q.httpStatus = 200;
            q.requestId = "0123456789abcdef" + std::to_string(i);
            check->queries.push_back(q);
        }
        store.keep(row, now);
    }
}

// The peak resident size in KiB of `veldorik-check history` over `path`, its output thrown away.
long historyPeakKb(const std::string& program, const std::string& path) {
    return veldorik::bench::spawnedPeakKb(
        {program, "history", "--history", path, "--format", "jsonl"}, environ, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history VELDORIK_CHECK\n");
        return 2;
    }
    char folder[] = "/tmp/veldorik-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    if (!::mkdtemp(folder)) return 1;
    constexpr int kSmall = 1000, kLarge = 50000;
    const std::string small = std::string(folder) + "/small.sqlite3";
    const std::string large = std::string(folder) + "/large.sqlite3";
    makeHistory(small, kSmall);
    makeHistory(large, kLarge);
    const long smallKb = historyPeakKb(argv[1], small);
    const long largeKb = historyPeakKb(argv[1], large);
    std::error_code ignored;
    // Runs before the results are judged, so the folder is removed after a failed measurement too;
    // the error code keeps a failed removal from throwing.
    std::filesystem::remove_all(folder, ignored);
    if (smallKb <= 0 || largeKb <= 0) {
        std::fprintf(stderr, "veldorik-check history failed\n");
        return 1;
    }
    // A ratio near 1 means the peak does not grow with the history: 30000 KiB against 20000 would
    // print 1.500.
    std::printf("history_memory %.3f %ld %ld %d %d\n", static_cast<double>(largeKb) / smallKb,
                largeKb, smallKb, kLarge, kSmall);
    return 0;
}
