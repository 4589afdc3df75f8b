// veldorik-check as a script would use it: files in, result lines out, exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "Queries.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

extern char** environ;

namespace {

struct Process {
    pid_t pid = -1;
    long maxRssKb = 0;  // the peak resident size, once waited for
    int wait() {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        maxRssKb = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Starts veldorik-check with standard input, output and error on files of `dir`.
Process start(const TempDir& dir, std::vector<std::string> args, const std::string& input = {}) {
    writeFile(dir.file("stdin"), input);
    const char* bin = std::getenv("VELDORIK_CHECK_BIN");
    args.insert(args.begin(), bin ? bin : "veldorik-check");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, dir.file("stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, dir.file("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Process p;
    EXPECT_EQ(posix_spawn(&p.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

int run(const TempDir& dir, std::vector<std::string> args, const std::string& input = {}) {
    return start(dir, std::move(args), input).wait();
}

}  // namespace

TEST(Cli, UsageErrorsExitTwo) {
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    const std::vector<std::string> bad[] = {
        {},
        {"--bogus", dir.file("pages")},
        {dir.file("missing")},
        {"--pause-max", "-5", dir.file("pages")},
        {"--encoding", "koi8", dir.file("pages")},
        {"--proxy", "nocolon", dir.file("pages")},
        {"-", "-"},
        {dir.file("pages"), dir.file("pages"), dir.file("pages")},
        {"-o"},
    };
    for (const auto& args : bad) {
        EXPECT_EQ(run(dir, args), 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(readFile(dir.file("stderr")).find("veldorik-check: "), std::string::npos);
    }
    writeFile(dir.file("empty"), "");
    EXPECT_EQ(run(dir, {dir.file("empty")}), 2);
    EXPECT_NE(readFile(dir.file("stderr")).find("has no lines"), std::string::npos);
    EXPECT_EQ(run(dir, {"--help"}), 0);
    EXPECT_NE(readFile(dir.file("stdout")).find("Usage: veldorik-check"), std::string::npos);
}

TEST(Cli, WritesResultLinesInEitherEncoding) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\r\nabsent.ru\r\nсайт.рф\n");
    writeFile(dir.file("anchors"), "купить слона\n\nтекст\n");
    const std::vector<std::string> common = {"--search-host", server.hostPort(), "--pause-max", "0"};
    auto args = common;
    args.insert(args.end(), {"-o", dir.file("out"), dir.file("pages"), dir.file("anchors")});
    ASSERT_EQ(run(dir, args), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")),
              "present.ru/купить слона: страница - есть в индексе, ссылка - есть в индексе\r\n"
              "absent.ru: страница - нет в индексе, ссылка - не проверялась\r\n"
              "сайт.рф/текст: страница - есть в индексе, ссылка - есть в индексе\r\n");
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_NE(server.requests()[4].find(cp("текст")), std::string::npos);

    args = common;
    args.insert(args.end(), {"--encoding", "cp1251", "--no-link", "--unquoted", "-"});
    ASSERT_EQ(run(dir, args, cp("сайт.рф\n")), 0);
    EXPECT_EQ(readFile(dir.file("stdout")),
              cp("сайт.рф/: страница - есть в индексе, ссылка - не проверялась\r\n"));
}

TEST(Cli, FailedRequestExitsOneKeepingDoneRows) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\nbroken.ru\nnever.ru\n");
    ASSERT_EQ(run(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-link",
                        dir.file("pages")}),
              1);
    EXPECT_EQ(readFile(dir.file("stdout")),
              "present.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    EXPECT_EQ(readFile(dir.file("stderr")), "veldorik-check: HTTP/1.1 404 Not Found\n");
}

TEST(Cli, InterruptKeepsFinishedRows) {
    ScriptedServer server([](Connection& c) {
        while (auto head = c.readRequest()) {
            if (head->find("stall") != std::string::npos) return c.stall();
            c.send(httpResponse("<html>results</html>"));
        }
    });
    TempDir dir;
    writeFile(dir.file("pages"), "first.ru\nstall.ru\n");
    Process p = start(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-link",
                            "-o", dir.file("out"), dir.file("pages")});
    while (server.requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(p.pid, SIGINT);
    EXPECT_EQ(p.wait(), 130);
    EXPECT_EQ(readFile(dir.file("out")),
              "first.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
}

namespace {

std::string pageList(int count, int from = 0) {
    std::string text;
    for (int i = from; i < count; ++i)
        text += (i % 3 ? "p" : "absent") + std::to_string(i) + ".ru\n";
    return text;
}

std::string expectedLines(int count, int from = 0) {
    std::string text;
    for (int i = from; i < count; ++i)
        text += (i % 3 ? "p" : "absent") + std::to_string(i) + ".ru/: страница - " +
                (i % 3 ? "есть" : "нет") + " в индексе, ссылка - не проверялась\r\n";
    return text;
}

std::size_t countLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// 5,000 rows against a server that fails now and then in every way it can: each run stops at
// its first failed request, the next one starts at the row that failed, and in the end every
// row is there once, in order.
TEST(CliSoak, RandomFaultsLoseNoFinishedRow) {
    std::mutex mutex;
    std::mt19937 rng(20261215);
    int faults = 0;
    ScriptedServer server([&](Connection& c) {
        while (auto head = c.readRequest()) {
            unsigned roll;
            {
                std::lock_guard lock(mutex);
                roll = rng() % 100;
                faults += roll < 4;
            }
            switch (roll) {
                case 0: return c.close();  // before answering
                case 1:
                    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc");
                    return c.reset();  // in mid-body
                case 2: c.send(httpResponse("", "", "HTTP/1.1 500 Internal Server Error")); continue;
                case 3: c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"); return c.close();
                default: break;
            }
            c.send(httpResponse(head->find("absent") != std::string::npos
                                    ? std::string(notFoundMarker())
                                    : std::string("<html>results</html>")));
        }
    });
    TempDir dir;
    constexpr int kRows = 5000;
    std::string all;
    int next = 0, runs = 0;
    while (next < kRows && runs < 2000) {
        ++runs;
        writeFile(dir.file("pages"), pageList(kRows, next));
        const int code = run(dir, {"--search-host", server.hostPort(), "--pause-max", "0",
                                   "--no-link", "-o", dir.file("out"), dir.file("pages")});
        ASSERT_TRUE(code == 0 || code == 1) << code << readFile(dir.file("stderr"));
        const std::string out = readFile(dir.file("out"));
        all += out;
        next += static_cast<int>(countLines(out));
        if (code == 0) {
            ASSERT_EQ(next, kRows);
        }
    }
    EXPECT_GT(faults, 0);
    EXPECT_GT(runs, 1);
    EXPECT_EQ(all, expectedLines(kRows));
}

// Rows are written as they are done, so a long run holds no more memory than a short one.
TEST(CliSoak, MemoryStaysFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back on purpose";
#endif
    ScriptedServer server(searchEngine());
    TempDir dir;
    const auto peak = [&](int rows) {
        writeFile(dir.file("pages"), pageList(rows));
        Process p = start(dir, {"--search-host", server.hostPort(), "--pause-max", "0",
                                "--no-link", "-o", dir.file("out"), dir.file("pages")});
        EXPECT_EQ(p.wait(), 0);
        EXPECT_EQ(countLines(readFile(dir.file("out"))), static_cast<std::size_t>(rows));
        return p.maxRssKb;
    };
    const long small = peak(100);
    const long large = peak(5000);
    // The page list itself and the grid's text (5,000 short rows, well under 1 MiB) may grow it;
    // anything per request would show far above that.
    EXPECT_LT(large - small, 2048) << small << " KiB for 100 rows, " << large << " KiB for 5,000";
}
