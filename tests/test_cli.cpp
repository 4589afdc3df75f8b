// veldorik-check as a script would use it: files in, result lines out, exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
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

// Answers "not found" for pages whose query mentions "absent", 404 for "broken".
ScriptedServer::Handler searchEngine() {
    return [](Connection& c) {
        while (auto head = c.readRequest()) {
            if (head->find("broken") != std::string::npos)
                c.send(httpResponse("", "", "HTTP/1.1 404 Not Found"));
            else if (head->find("absent") != std::string::npos)
                c.send(httpResponse(std::string(notFoundMarker())));
            else
                c.send(httpResponse("<html>results</html>"));
        }
    };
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
