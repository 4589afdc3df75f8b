// The monitor over a history of 1,000,000 tracked links, 10 checks each (made with SQL): the
// window's time to its first rows painted and its peak memory against a bare Qt program showing
// the same SELECT through QSqlQueryModel in a QTableView, and both sorted by date and filtered by
// text; and the cost of keeping a row with the tracked links kept on write against without.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "search/Verdicts.h"

namespace {

using namespace veldorik;

constexpr int kLinks = 1'000'000, kChecks = 10;

// The history, its checks inserted by SQL with the write trigger and indexes set aside, then
// the tracked links and open losses made from them at once.
void makeHistory(const std::string& path) {
    { HistoryStore store(path); }
    sqlite::Database db(path, SQLITE_OPEN_READWRITE);
    db.exec("PRAGMA synchronous = OFF");
    std::string trigger;
    {
        sqlite::Statement s =
            db.prepare("SELECT sql FROM sqlite_master WHERE name = 'tracked_on_check'");
        if (s.step()) trigger = s.text(0);
    }
    db.exec("BEGIN");
    db.exec("DROP TRIGGER tracked_on_check; DROP INDEX checks_by_key; DROP INDEX checks_by_run");
    db.exec("INSERT INTO runs (id, started_at, program, backend, exact, session) "
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < " +
            std::to_string(kChecks) +
            ") SELECT n, strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-05', '+' || (7 * n) || ' days'), "
            "'veldorik-check', 'cloud', 1, n FROM r");
    db.exec("INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, "
            "page_state, page_verdict, link_state, link_verdict, error, live_state, live_verdict, "
            "donor, acceptor) WITH RECURSIVE l(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM l "
            "WHERE n < " + std::to_string(kLinks - 1) +
            ") SELECT r.id, r.started_at, l.n + 1, 'donor' || l.n || '.ru/post/' || l.n, "
            "'купить слона ' || l.n, 1, 'donor' || l.n || '.ru', 1, 'есть в индексе', 1, "
            "CASE WHEN l.n % 37 = 0 AND r.id > 5 THEN 'нет в индексе' ELSE 'есть в индексе' END, "
            "'', 1, 'есть', 'https://donor' || l.n || '.ru/post/' || l.n, "
            "'site' || (l.n % 500) || '.ru' FROM runs r, l");
    db.exec("CREATE INDEX checks_by_key ON checks (page, anchor, exact, acceptor, checked_at); "
            "CREATE INDEX checks_by_run ON checks (run_id)");
    db.exec("INSERT INTO tracked (page, anchor, exact, acceptor, donor, last_check, checked_at, "
            "page_verdict, link_verdict, live_verdict, kind, state, since) SELECT page, anchor, "
            "exact, acceptor, donor, id, checked_at, page_verdict, link_verdict, live_verdict, "
            "kind, state, CASE WHEN kind = 1 THEN (SELECT started_at FROM runs WHERE id = 6) "
            "ELSE (SELECT started_at FROM runs WHERE id = 1) END FROM check_states WHERE run_id = " +
            std::to_string(kChecks) + " ORDER BY line");
    db.exec("INSERT INTO losses (page, anchor, exact, acceptor, lost_check, lost_at, kinds) "
            "SELECT page, anchor, exact, acceptor, id, checked_at, 2 FROM checks WHERE run_id = 6 "
            "AND link_verdict = 'нет в индексе'");
    db.exec(trigger);
    db.exec("COMMIT");
    db.checkpoint();
}

// The microseconds a row's keep() takes over `rows` rows of a new history; without the tracked
// links (`today`) the trigger that keeps them is dropped first.
double keepMicroseconds(const std::string& folder, bool today, int rows) {
    const std::string path = folder + (today ? "/keep-today.sqlite3" : "/keep.sqlite3");
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    if (today) {
        { HistoryStore made(path); }
        sqlite::Database db(path, SQLITE_OPEN_READWRITE);
        db.exec("DROP TRIGGER tracked_on_check");
    }
    HistoryStore store(path);
    store.beginRun({"veldorik-check", "html", true, {}, false, {}});
    const auto now = std::chrono::system_clock::now();
    std::vector<RowResult> made;
    for (int i = 0; i < rows; ++i) {
        RowResult row;
        row.line = std::size_t(i + 1);
        row.page = "donor" + std::to_string(i) + ".ru/articles/" + std::to_string(i);
        row.anchor = "купить слона недорого " + std::to_string(i);
        row.cells = {row.page + "/" + row.anchor, statusInIndex(), statusNotInIndex()};
        row.pageCheck.state = row.linkCheck.state = CheckResult::State::Verdict;
        made.push_back(std::move(row));
    }
    const double s = bench::seconds([&] {
        for (const RowResult& row : made) store.keep(row, now);
    });
    return s * 1e6 / rows;
}

// The numbers a monitor program printed ("name value" lines).
std::map<std::string, double> runProgram(const std::string& program, const std::string& history) {
    std::map<std::string, double> found;
    const std::string command = "'" + program + "' '" + history + "'";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return found;
    char name[64];
    double value = 0;
    while (std::fscanf(out, "%63s %lf", name, &value) == 2) found[name] = value;
    if (::pclose(out) != 0) found.clear();
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_monitor MONITOR_PROGRAM BARE_PROGRAM FOLDER\n");
        return 2;
    }
    const std::string folder = argv[3];
    std::filesystem::create_directories(folder);
    const std::string history = folder + "/monitor-1m.sqlite3";
    if (!std::filesystem::exists(history)) makeHistory(history);
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);

    std::vector<double> keepRatio, keepOurs, keepToday;
    for (int round = 0; round < 3; ++round) {
        keepOurs.push_back(keepMicroseconds(folder, false, 20000));
        keepToday.push_back(keepMicroseconds(folder, true, 20000));
        keepRatio.push_back(keepOurs.back() / keepToday.back());
    }
    std::map<std::string, std::vector<double>> ours, bare;
    for (int round = 0; round < 3; ++round) {
        const bool oursFirst = round % 2 == 0;
        for (int i = 0; i < 2; ++i) {
            const bool mine = (i == 0) == oursFirst;
            // Each opening as the first: no filter, sort or size kept from the one before.
            std::filesystem::remove_all(folder + "/config");
            const auto got = runProgram(mine ? argv[1] : argv[2], history);
            if (got.empty()) {
                std::fprintf(stderr, "%s failed\n", mine ? argv[1] : argv[2]);
                return 1;
            }
            for (const auto& [name, value] : got) (mine ? ours : bare)[name].push_back(value);
        }
    }
    const auto m = [](std::vector<double> v) { return bench::median(std::move(v)); };
    std::printf("history_keep %.3f %.1f %.1f\n", m(keepRatio), m(keepOurs), m(keepToday));
    for (const char* name : {"first_ms", "rss_kb", "sort_ms", "filter_ms"})
        std::printf("monitor_%s %.3f %.1f %.1f\n", name, m(ours[name]) / m(bare[name]),
                    m(ours[name]), m(bare[name]));
    return 0;
}
