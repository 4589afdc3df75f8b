// The checker and the history of checks: real processes, a real history file, a loopback search
// engine whose index changes between runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliProcess.h"
#include "JsonLines.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "html/Queries.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// A search engine whose index can lose pages: a page named in `gone` is not found, and a request
// that names `stall` is never answered.
struct ChangingIndex {
    std::atomic<bool> gone{false};
    std::string stall;
    std::atomic<bool> stallOn{false};
    ScriptedServer server{[this](Connection& c) {
        while (auto head = c.readRequest()) {
            if (stallOn && head->find(stall) != std::string::npos) return c.stall();
            const bool lost = gone && head->find("lost") != std::string::npos;
            c.send(httpResponse(lost ? std::string(notFoundMarker())
                                     : std::string("<html>results</html>")));
        }
    }};
    std::vector<std::string> args(const TempDir& dir, std::vector<std::string> more) const {
        std::vector<std::string> all = {"--search-host", server.hostPort(),
                                        "--pause-max",   "0",
                                        "--history",     dir.file("history.sqlite3")};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

}  // namespace

TEST(CliHistory, LossIsToldInTheRowsTheSummaryAndTheExitStatus) {
    ChangingIndex index;
    TempDir dir;
    writeFile(dir.file("pages"), "lost.ru\nstays.ru\nlost.ru\n");
    writeFile(dir.file("anchors"), "слон\nкит\nслон\n");
    const auto run = [&](std::vector<std::string> more) {
        more.insert(more.end(), {dir.file("pages"), dir.file("anchors")});
        return runCli(dir, index.args(dir, more));
    };
    ASSERT_EQ(run({"--fail-on-loss", "--format", "jsonl"}), 0) << readFile(dir.file("stderr"));
    for (const auto& row : jsonLines(readFile(dir.file("stdout"))))
        EXPECT_TRUE(row.contains("previous") && row["previous"].is_null()) << row;
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "; since the last check: no row had an earlier check; "))
        << readFile(dir.file("stderr"));

    index.gone = true;
    ASSERT_EQ(run({"--fail-on-loss", "--format", "jsonl"}), 4) << readFile(dir.file("stderr"));
    const auto rows = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(rows.size(), 3u);
    for (const std::size_t i : {0u, 2u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rows[i]["previous"].is_object()) << rows[i];
        EXPECT_EQ(rows[i]["previous"]["page_verdict"], "есть в индексе");
        EXPECT_EQ(rows[i]["previous"]["link_verdict"], "есть в индексе");
        EXPECT_EQ(rows[i]["previous"]["checked_at"].get<std::string>().size(), 20u);
        EXPECT_EQ(rows[i]["page_verdict"], "нет в индексе");
    }
    EXPECT_EQ(rows[1]["previous"]["page_verdict"], "есть в индексе");
    // Two lines of one page: two rows changed, one page and one link lost.
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "; since the last check: 2 rows changed, 1 page lost, 1 link lost; "))
        << readFile(dir.file("stderr"));

    // A loss goes before a row's error (4 before 3), and without --fail-on-loss the error's 3.
    writeFile(dir.file("pages2"), "lost.ru\nother.ru\n");
    writeFile(dir.file("anchors2"), "слон\nş\n");  // no such letter in Windows-1251: a row error
    const std::vector<std::string> both = {dir.file("pages2"), dir.file("anchors2")};
    index.gone = false;
    ASSERT_EQ(run({}), 0) << "back in the index";
    index.gone = true;
    auto args = index.args(dir, {"--fail-on-loss"});
    args.insert(args.end(), both.begin(), both.end());
    EXPECT_EQ(runCli(dir, args), 4) << readFile(dir.file("stderr"));
    args = index.args(dir, {});
    args.insert(args.end(), both.begin(), both.end());
    EXPECT_EQ(runCli(dir, args), 3) << readFile(dir.file("stderr"));

    // Without --fail-on-loss a loss is no failure; the text and CSV rows are the same bytes as
    // without the history.
    for (const std::string format : {"text", "csv"}) {
        ASSERT_EQ(run({"--format", format}), 0) << readFile(dir.file("stderr"));
        const std::string withHistory = readFile(dir.file("stdout"));
        const std::vector<std::string> none = {"--search-host",
                                               index.server.hostPort(),
                                               "--pause-max",
                                               "0",
                                               "--no-history",
                                               "--format",
                                               format,
                                               dir.file("pages"),
                                               dir.file("anchors")};
        ASSERT_EQ(runCli(dir, none), 0);
        EXPECT_EQ(readFile(dir.file("stdout")), withHistory) << format;
    }
}

// The data folder the history shares with the window is made 0700; one found open to others is
// made 0700 at the start of a run, with a warning.
TEST(CliHistory, TheDataFolderIsTheUsersAlone) {
    ChangingIndex index;
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    const std::string folder = dir.file("data/Veldorik");  // XDG_DATA_HOME is data
    const auto mode = [&] {
        struct stat st {};
        return ::stat(folder.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const std::vector<std::string> args = {"--search-host", index.server.hostPort(), "--pause-max",
                                           "0", dir.file("pages")};
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(mode(), 0700u);
    EXPECT_FALSE(contains(readFile(dir.file("stderr")), "warning")) << readFile(dir.file("stderr"));

    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(mode(), 0700u);
    EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))),
              "veldorik-check: warning: the folder " + folder +
                  " was open to other users (mode 0755); it is made private (0700)\n");
}

TEST(CliHistory, UsageAndForeignFilesExitTwo) {
    ChangingIndex index;
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    EXPECT_EQ(runCli(dir, {"--no-history", "--fail-on-loss", dir.file("pages")}), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "--fail-on-loss needs the history"));
    EXPECT_EQ(runCli(dir, {"--no-history", "--history", dir.file("h"), dir.file("pages")}), 2);

    writeFile(dir.file("notes.sqlite3"), "my notes\n");
    {
        sqlite::Database other(dir.file("other.sqlite3"),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        other.exec("PRAGMA application_id = 42; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    }
    for (const std::string name : {"notes.sqlite3", "other.sqlite3"}) {
        SCOPED_TRACE(name);
        const std::string before = readFile(dir.file(name));
        std::vector<std::string> args = {
            "--search-host", index.server.hostPort(), "--history", dir.file(name), "-o",
            dir.file("out"), dir.file("pages")};
        EXPECT_EQ(runCli(dir, args), 2);
        EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                             "veldorik-check: " + dir.file(name) + " is not a Veldorik history"))
            << readFile(dir.file("stderr"));
        EXPECT_EQ(readFile(dir.file(name)), before) << "left byte for byte";
        EXPECT_TRUE(index.server.requests().empty()) << "nothing asked";
        struct stat st {};
        EXPECT_NE(::stat(dir.file("out").c_str(), &st), 0) << "no results file made";
        args = {"history", "--history", dir.file(name)};
        EXPECT_EQ(runCli(dir, args), 2);
        EXPECT_EQ(readFile(dir.file(name)), before) << "left byte for byte";
    }
}

// A history that cannot keep a row stops the run as a failed write does, and the row that was not
// kept is not written either.
TEST(CliHistory, FailedHistoryWriteExitsOne) {
    ChangingIndex index;
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\nb.ru\n");
    ASSERT_EQ(runCli(dir, index.args(dir, {"--no-link", dir.file("pages")})), 0);
    {
        sqlite::Database db(dir.file("history.sqlite3"), SQLITE_OPEN_READWRITE);
        db.exec("ALTER TABLE checks RENAME TO damaged");
    }
    EXPECT_EQ(runCli(dir, index.args(dir, {"--no-link", "-o", dir.file("out"), dir.file("pages")})),
              1);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "veldorik-check: line 1 was not kept: the "
                         "history " +
                             dir.file("history.sqlite3")))
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")), "");
}

// A run killed in the middle keeps every row it finished; resumed, the row it asks again still
// compares with the run before, not with the killed one.
TEST(CliHistory, KillKeepsFinishedRowsAndResumeHidesNoLoss) {
    ChangingIndex index;
    TempDir dir;
    writeFile(dir.file("pages"), "lost1.ru\nlost2.ru\nlost3.ru\nlost4.ru\n");
    const auto args = index.args(
        dir, {"--no-link", "--format", "jsonl", "-o", dir.file("out"), dir.file("pages")});
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));

    index.gone = true;
    index.stall = "lost4";
    index.stallOn = true;
    const std::size_t before = index.server.requests().size();
    Process killed = startCli(dir, args);
    ASSERT_TRUE(waitUntil([&] { return index.server.requests().size() >= before + 4; },
                          std::chrono::seconds(60), "the request for line 4, never answered"));
    kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.wait(), 128 + SIGKILL);
    ASSERT_EQ(runCli(dir, {"history", "--history", dir.file("history.sqlite3"), "--changed",
                           "--format", "jsonl"}),
              0)
        << readFile(dir.file("stderr"));
    const auto kept = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(kept.size(), 3u) << "the three rows finished before the kill";
    for (const auto& check : kept) EXPECT_EQ(check["page_verdict"], "нет в индексе") << check;

    // As if the kill had come while line 3's row was being written: kept, but not in the file.
    const std::string out = readFile(dir.file("out"));
    writeFile(dir.file("out"), out.substr(0, out.rfind('\n', out.size() - 2) + 1));
    index.stallOn = false;
    auto resumed = args;
    resumed.insert(resumed.begin(), {"--resume", "--fail-on-loss"});
    EXPECT_EQ(runCli(dir, resumed), 4) << readFile(dir.file("stderr"));
    const auto rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2]["line"], 3);
    EXPECT_EQ(rows[2]["previous"]["page_verdict"], "есть в индексе") << rows[2];
    EXPECT_EQ(rows[3]["previous"]["page_verdict"], "есть в индексе") << rows[3];
}

// The history subcommand: the latest check of each page with its previous verdicts, filtered and
// in each format; a page list named "history" is still reachable.
TEST(CliHistory, HistoryCommandShowsTheLatestChecks) {
    ChangingIndex index;
    TempDir dir;
    writeFile(dir.file("pages"), "lost.ru\nstays.ru\n");
    writeFile(dir.file("anchors"), "слон\n\n");
    const std::string history = dir.file("history.sqlite3");
    ASSERT_EQ(runCli(dir, index.args(dir, {dir.file("pages"), dir.file("anchors")})), 0);
    index.gone = true;
    ASSERT_EQ(runCli(dir, index.args(dir, {dir.file("pages"), dir.file("anchors")})), 0);

    ASSERT_EQ(runCli(dir, {"history", "--history", history}), 0) << readFile(dir.file("stderr"));
    const std::string text = readFile(dir.file("stdout"));
    EXPECT_TRUE(
        text.starts_with("lost.ru/слон: страница - нет в индексе, ссылка - нет в индексе "
                         "(раньше: страница - есть в индексе, ссылка - есть в индексе, "))
        << text;
    EXPECT_TRUE(contains(text,
                         ")\r\nstays.ru: страница - есть в индексе, ссылка - не проверялась "
                         "(раньше: страница - есть в индексе, ссылка - не проверялась, "))
        << text;

    ASSERT_EQ(runCli(dir, {"history", "--history", history, "--changed", "--format", "csv"}), 0);
    const std::string csv = readFile(dir.file("stdout"));
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBFПроверено;Поиск;Страница;Текст ссылки;"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
    EXPECT_TRUE(contains(csv, ";html;lost.ru;слон;точная фраза;нет в индексе;нет в индексе;;"))
        << csv;

    ASSERT_EQ(
        runCli(dir, {"history", "--history", history, "--page", "stays.ru", "--format", "jsonl"}),
        0);
    const auto rows = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["backend"], "html");
    EXPECT_EQ(rows[0]["exact"], true);
    EXPECT_EQ(rows[0]["previous"]["link_verdict"], nullptr) << "the link was not asked";
    EXPECT_EQ(rows[0]["queries"].size(), 1u);
    EXPECT_EQ(rows[0]["queries"][0]["http_status"], 200);

    ASSERT_EQ(runCli(dir, {"history", "--history", history, "--since", "2999-01-01"}), 0);
    EXPECT_EQ(readFile(dir.file("stdout")), "");
    EXPECT_EQ(runCli(dir, {"history", "--history", history, "--since", "01.12.2026"}), 2);
    EXPECT_EQ(runCli(dir, {"history", "--bogus"}), 2);
    ASSERT_EQ(runCli(dir, {"history", "--history", dir.file("none.sqlite3")}), 0);
    EXPECT_EQ(readFile(dir.file("stdout")), "");
    struct stat st {};
    EXPECT_NE(::stat(dir.file("none.sqlite3").c_str(), &st), 0) << "nothing made for a look";

    // A page list that happens to be called "history".
    writeFile(dir.file("history"), "stays.ru\n");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(runCli(dir, index.args(dir, {"--no-link", "./history"})), 0)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("stdout")),
              "stays.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    // And one called "report".
    writeFile(dir.file("report"), "stays.ru\n");
    EXPECT_EQ(runCli(dir, index.args(dir, {"--no-link", "./report"})), 0)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("stdout")),
              "stays.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    ASSERT_EQ(chdir("/"), 0);
}

// `history --changed` puts the losses first, then the gains, then the other changes (by page
// within each), in every form; the text form marks each line: ▼ a loss (a row that lost one
// verdict and gained another is a loss), ▲ a gain, ◆ another change.
TEST(CliHistory, ChangedChecksShowLossesFirstWithTheirMarks) {
    TempDir dir;
    const std::string history = dir.file("history.sqlite3");
    const std::string in = statusInIndex(), out = statusNotInIndex(), only = statusLinksOnly();
    struct Row {
        std::string page, before[2], now[2];
    } rows[] = {
        {"a-gained.ru", {out, out}, {in, out}},   {"b-other.ru", {in, out}, {in, only}},
        {"c-lost.ru", {in, in}, {out, out}},      {"d-same.ru", {in, in}, {in, in}},
        {"e-lost-link.ru", {out, in}, {in, out}},
    };
    const auto check = [](const std::string& page, const std::string(&cells)[2]) {
        RowResult r;
        r.line = 1;
        r.page = page;
        r.anchor = "слон";
        r.cells = {page + "/слон", cells[0], cells[1]};
        for (CheckResult* c : {&r.pageCheck, &r.linkCheck}) c->state = CheckResult::State::Verdict;
        r.pageCheck.text = cells[0];
        r.linkCheck.text = cells[1];
        return r;
    };
    {
        HistoryStore store(history);
        const auto when = std::chrono::system_clock::now() - std::chrono::hours(48);
        HistoryRun run;
        run.program = "veldorik-check";
        run.backend = "html";
        store.beginRun(run);
        for (const Row& r : rows) store.keep(check(r.page, r.before), when);
        store.beginRun(run);
        for (const Row& r : rows) store.keep(check(r.page, r.now), when + std::chrono::hours(24));
    }
    const auto shown = [&](const std::string& format) {
        EXPECT_EQ(runCli(dir, {"history", "--history", history, "--changed", "--format", format}),
                  0)
            << readFile(dir.file("stderr"));
        std::vector<std::string> lines;
        std::istringstream text(readFile(dir.file("stdout")));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> text = shown("text");
    const std::vector<std::string> expected = {"▼ c-lost.ru/слон: ", "▼ e-lost-link.ru/слон: ",
                                               "▲ a-gained.ru/слон: ", "◆ b-other.ru/слон: "};
    ASSERT_EQ(text.size(), expected.size()) << readFile(dir.file("stdout"));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(text[i].starts_with(expected[i]) && text[i].ends_with(")\r")) << text[i];
    EXPECT_EQ(text[0],
              "▼ c-lost.ru/слон: страница - нет в индексе, ссылка - нет в индексе "
              "(раньше: страница - есть в индексе, ссылка - есть в индексе, " +
                  text[0].substr(text[0].size() - 12));

    // The same order without marks in the CSV (after its header) and JSON Lines.
    const std::vector<std::string> csv = shown("csv");
    const std::vector<std::string> jsonl = shown("jsonl");
    ASSERT_EQ(csv.size(), 5u);
    ASSERT_EQ(jsonl.size(), 4u);
    const char* const order[] = {"c-lost.ru", "e-lost-link.ru", "a-gained.ru", "b-other.ru"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(csv[i + 1].find(std::string(";") + order[i] + ";") != std::string::npos)
            << csv[i + 1];
        EXPECT_EQ(nlohmann::json::parse(jsonl[i])["page"], order[i]);
    }

    // Without --changed: every check, by page, unmarked.
    EXPECT_EQ(runCli(dir, {"history", "--history", history}), 0);
    EXPECT_TRUE(readFile(dir.file("stdout")).starts_with("a-gained.ru/слон: страница - есть"))
        << readFile(dir.file("stdout"));
}

// A history in a folder the user may not write (a shared one, say): SQLite could not make the
// log's index beside it, so it is read as a snapshot, with a warning, and shows what it shows to
// a user who may write there, byte for byte; nothing is made in the folder. The tests run as
// root, whom no folder's mode stops: the reader runs as the user nobody then (setpriv), and the
// test first makes sure that user indeed may not write there.
TEST(CliHistory, HistoryInAFolderTheUserMayNotWrite) {
    ChangingIndex index;
    TempDir dir;
    writeFile(dir.file("pages"), "lost.ru\nstays.ru\n");
    writeFile(dir.file("anchors"), "слон\n\n");
    ASSERT_EQ(::mkdir(dir.file("shelf").c_str(), 0755), 0);
    const std::string history = dir.file("shelf/history.sqlite3");
    std::vector<std::string> run = index.args(dir, {dir.file("pages"), dir.file("anchors")});
    run[5] = history;  // after --history
    ASSERT_EQ(runCli(dir, run), 0) << readFile(dir.file("stderr"));
    index.gone = true;
    ASSERT_EQ(runCli(dir, run), 0) << readFile(dir.file("stderr"));

    const std::vector<std::vector<std::string>> looks = {
        {"history", "--history", history},
        {"history", "--history", history, "--changed", "--format", "csv"},
        {"history", "--history", history, "--format", "jsonl"},
    };
    std::vector<std::string> shown;
    for (const auto& look : looks) {
        ASSERT_EQ(runCli(dir, look), 0) << readFile(dir.file("stderr"));
        EXPECT_EQ(readFile(dir.file("stderr")), "");
        shown.push_back(readFile(dir.file("stdout")));
    }
    ASSERT_NE(shown[0], "");

    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(history.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.file("shelf").c_str(), 0555), 0);
    // As another user when the tests run as root; the program file itself is readable by all.
    const std::vector<std::string> asReader =
        ::geteuid() == 0 ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534",
                                                    "--clear-groups"}
                         : std::vector<std::string>{};
    const auto start = [&](std::vector<std::string> args) {
        Launch how;
        how.args = asReader;
        how.args.insert(how.args.end(), args.begin(), args.end());
        how.inFile = "/dev/null";
        how.outFile = dir.file("stdout");
        how.errFile = dir.file("stderr");
        return launch(how).wait();
    };
    ASSERT_EQ(start({"test", "-w", dir.file("shelf")}), 1) << "the reader may write the folder";
    const char* bin = std::getenv("VELDORIK_CHECK_BIN");
    for (std::size_t i = 0; i < looks.size(); ++i) {
        std::vector<std::string> args = looks[i];
        args.insert(args.begin(), bin ? bin : "veldorik-check");
        EXPECT_EQ(start(args), 0) << readFile(dir.file("stderr"));
        EXPECT_EQ(readFile(dir.file("stdout")), shown[i]);
        EXPECT_EQ(readFile(dir.file("stderr")),
                  "veldorik-check: warning: cannot write in the folder of " + history +
                      ": the history is read as a snapshot of the file, without what a program "
                      "writing it now has not yet put there\n");
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("shelf")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"history.sqlite3"});
    ASSERT_EQ(::chmod(dir.file("shelf").c_str(), 0755), 0);
}

// Two checkers writing one history at once (a cron run while another runs) both keep every row.
TEST(CliHistory, TwoCheckersWriteOneHistoryAtOnce) {
    ChangingIndex index;
    TempDir dir;
    std::string a, b;
    for (int i = 0; i < 40; ++i) {
        a += "a" + std::to_string(i) + ".ru\n";
        b += "b" + std::to_string(i) + ".ru\n";
    }
    writeFile(dir.file("a"), a);
    writeFile(dir.file("b"), b);
    // Each in a folder of its own for its output; the history is the same file.
    TempDir runA, runB;
    Process first = startCli(runA, index.args(dir, {"--no-link", dir.file("a")}));
    Process second = startCli(runB, index.args(dir, {"--no-link", dir.file("b")}));
    EXPECT_EQ(first.wait(), 0) << readFile(runA.file("stderr"));
    EXPECT_EQ(second.wait(), 0) << readFile(runB.file("stderr"));
    ASSERT_EQ(runCli(dir, {"history", "--history", dir.file("history.sqlite3"), "--format", "csv"}),
              0);
    const std::string csv = readFile(dir.file("stdout"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 81) << "a header and 80 checks";
}
