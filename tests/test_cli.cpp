// veldorik-check as a script would use it: files in, result lines out, exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>

#include "CliProcess.h"
#include "html/Queries.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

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
        EXPECT_EQ(runCli(dir, args), 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(readFile(dir.file("stderr")).find("veldorik-check: "), std::string::npos);
    }
    writeFile(dir.file("empty"), "");
    EXPECT_EQ(runCli(dir, {dir.file("empty")}), 2);
    EXPECT_NE(readFile(dir.file("stderr")).find("has no lines"), std::string::npos);
    EXPECT_EQ(runCli(dir, {"--help"}), 0);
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
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")),
              "present.ru/купить слона: страница - есть в индексе, ссылка - есть в индексе\r\n"
              "absent.ru: страница - нет в индексе, ссылка - не проверялась\r\n"
              "сайт.рф/текст: страница - есть в индексе, ссылка - есть в индексе\r\n");
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_NE(server.requests()[4].find(cp("текст")), std::string::npos);

    args = common;
    args.insert(args.end(), {"--encoding", "cp1251", "--no-link", "--unquoted", "-"});
    ASSERT_EQ(runCli(dir, args, cp("сайт.рф\n")), 0);
    EXPECT_EQ(readFile(dir.file("stdout")),
              cp("сайт.рф/: страница - есть в индексе, ссылка - не проверялась\r\n"));
}

TEST(Cli, FailedRequestExitsOneKeepingDoneRows) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\nbroken.ru\nnever.ru\n");
    ASSERT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-link",
                        dir.file("pages")}),
              1);
    EXPECT_EQ(readFile(dir.file("stdout")),
              "present.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))),
              "veldorik-check: line 2 (broken.ru): HTTP/1.1 404 Not Found\n");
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
    Process p = startCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-link",
                            "-o", dir.file("out"), dir.file("pages")});
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 2; }, std::chrono::seconds(60),
                          "the request that is never answered"));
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
        const int code = runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0",
                                   "--no-link", "-o", dir.file("out"), dir.file("pages")});
        ASSERT_TRUE(code == 0 || code == 1) << code << readFile(dir.file("stderr"));
        const std::string out = readFile(dir.file("out"));
        all += out;
        next += static_cast<int>(countLines(out));
        if (code == 0) {
            ASSERT_EQ(next, kRows);
        }
    }
    {
        // The server's connection threads may still be counting.
        std::lock_guard lock(mutex);
        EXPECT_GT(faults, 0);
    }
    EXPECT_GT(runs, 1);
    EXPECT_EQ(all, expectedLines(kRows));
}

// Rows are written as they are done and forgotten, so a long run holds little more memory than a
// short one: whether its rows ask the search engine or ask nothing at all.
TEST(CliSoak, MemoryStaysFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back on purpose";
#endif
#if defined(__SANITIZE_THREAD__)
    // Its shadow memory grows with what the program touches, which a list of 100,000 lines does.
    constexpr bool kShadowMemory = true;
#else
    constexpr bool kShadowMemory = false;
#endif
    ScriptedServer server(searchEngine());
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int small, large;  // rows
        long growthKb;     // at most, from the small run to the large
        bool longList;     // too long to measure under ThreadSanitizer
        bool table = false;  // the rows as a table of links (donor, anchor, acceptor, note)
    };
    const Case cases[] = {
        // Anything kept per request would show far above this.
        {"pages asked of the search engine", {"--search-host", server.hostPort()}, 100, 5000, 2048,
         false},
        // The list's own text (about 1 MiB) stays in its temporary file; a grid that kept the
        // rows would add some 10 MiB.
        {"a long list asking nothing", {"--no-page"}, 1000, 100000, 3 * 1024, true},
        // A table's four columns (about 3 MiB of text, and as much again to index them) stay in
        // their files too.
        {"a long table asking nothing", {"--no-page"}, 1000, 50000, 3 * 1024, true, true},
    };
    for (const Case& c : cases) {
        if (kShadowMemory && c.longList) continue;
        SCOPED_TRACE(c.what);
        const auto peak = [&](int rows) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"--pause-max", "0", "--no-link", "-o", dir.file("out")});
            if (c.table) {
                std::string table = "donor,anchor,acceptor,note\n";
                for (int i = 0; i < rows; ++i) {
                    const std::string n = std::to_string(i);
                    table += "p" + n + ".ru/articles/" + n + ",купить слона " + n +
                             ",https://mysite.ru/p" + n + ",note " + n + "\n";
                }
                writeFile(dir.file("links.csv"), table);
                args.insert(args.end(), {"--links", dir.file("links.csv")});
            } else {
                writeFile(dir.file("pages"), pageList(rows));
                args.push_back(dir.file("pages"));
            }
            Process p = startCli(dir, args);
            EXPECT_EQ(p.wait(), 0) << readFile(dir.file("stderr"));
            EXPECT_EQ(countLines(readFile(dir.file("out"))), static_cast<std::size_t>(rows));
            return p.maxRssKb;
        };
        const long small = peak(c.small);
        const long large = peak(c.large);
        EXPECT_LT(large - small, c.growthKb)
            << small << " KiB for " << c.small << " rows, " << large << " KiB for " << c.large;
    }
}

// A list that cannot be read is a usage error naming it, whichever list it is and however the
// read fails: a folder, or a file whose every read fails (/proc/self/mem at offset 0).
// A hostile server's status line cannot reach the user's terminal as escape sequences.
TEST(Cli, AServersControlCharactersNeverReachTheTerminal) {
    ScriptedServer server(answerAlways(httpResponse(
        "gone", {}, "HTTP/1.1 404 Not \x1B]0;PWNED\aFound\x1B[2J\x7F")));
    TempDir dir;
    writeFile(dir.file("pages"), "site.ru\n");
    EXPECT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0",
                           dir.file("pages")}),
              1);
    const std::string err = readFile(dir.file("stderr"));
    for (const char c : err)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
            << "a raw control character " << int(c) << " in: " << err;
    EXPECT_NE(err.find("HTTP/1.1 404 Not \\x1B]0;PWNED\\x07Found\\x1B[2J\\x7F"), std::string::npos)
        << err;
}

TEST(Cli, UnreadableListExitsTwoNamingIt) {
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    const std::string folder = dir.path().string();
    const std::vector<std::string> lists[] = {
        {folder},
        {dir.file("pages"), folder},
        {"/proc/self/mem"},
        {dir.file("pages"), "/proc/self/mem"},
    };
    for (const auto& files : lists) {
        std::vector<std::string> args = {"--pause-max", "0", "--search-host", "127.0.0.1:9"};
        args.insert(args.end(), files.begin(), files.end());
        EXPECT_EQ(runCli(dir, args), 2) << files.back();
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_TRUE(contains(err, "veldorik-check: cannot read " + files.back() + ": ")) << err;
    }
}

// The lines are kept in temporary files while the run reads them: without a temporary folder
// to keep them in, the list or the table is refused before anything is asked, naming the folder.
TEST(Cli, ListsThatCannotBeKeptExitTwoNamingTheFolder) {
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    writeFile(dir.file("links.csv"), "donor,anchor\na.ru,слон\n");
    const std::string missing = dir.file("no-such-folder");
    const std::vector<std::string> inputs[] = {{dir.file("pages")},
                                               {"--links", dir.file("links.csv")}};
    for (const auto& input : inputs) {
        std::vector<std::string> args = {"--pause-max", "0",  "--search-host", "127.0.0.1:9",
                                         "-o",          dir.file("out")};
        args.insert(args.end(), input.begin(), input.end());
        EXPECT_EQ(runCli(dir, args, {}, {"TMPDIR=" + missing}), 2) << input.back();
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_TRUE(contains(err, "veldorik-check: cannot keep the lines in a temporary file: " +
                                      missing + ": No such file or directory"))
            << err;
    }
}

// Input in the wrong encoding is refused before any request, naming the file and the line; a
// byte-order mark before the first address is not part of it.
TEST(Cli, ListNotInItsEncodingIsRefused) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    const std::vector<std::string> common = {"--search-host", server.hostPort(), "--pause-max",
                                             "0", "-o", dir.file("out")};
    struct Case {
        std::string pages, anchors;
        std::string file;  // the one refused
        int line;
    };
    const Case cases[] = {
        {"a.ru\n" + cp("сайт.рф") + "\n", "", "pages", 2},
        {"a.ru\nb.ru\n", "x\ny\n" + cp("текст") + "\n", "anchors", 3},
        {"a.ru\r\n\xD0\n", "", "pages", 2},           // cut short
        {"a.ru\n\xC0\xAF.ru\n", "", "pages", 2},       // overlong
        {"a.ru\n\xED\xA0\x80.ru\n", "", "pages", 2},   // a surrogate
    };
    for (const Case& c : cases) {
        writeFile(dir.file("pages"), c.pages);
        writeFile(dir.file("anchors"), c.anchors);
        auto args = common;
        args.insert(args.end(), {dir.file("pages"), dir.file("anchors")});
        EXPECT_EQ(runCli(dir, args), 2);
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_TRUE(contains(err, dir.file(c.file) + " line " + std::to_string(c.line) + " ")) << err;
        EXPECT_TRUE(contains(err, "--encoding cp1251")) << err;
    }
    EXPECT_EQ(server.requests().size(), 0u);

    writeFile(dir.file("pages"), "\xEF\xBB\xBFpresent.ru\n");
    auto args = common;
    args.insert(args.end(), {"--no-link", dir.file("pages")});
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")),
              "present.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(contains(server.requests()[0], "www.present.ru")) << server.requests()[0];
    EXPECT_FALSE(contains(server.requests()[0], "?present")) << server.requests()[0];
}

// A list line longer than the window's text boxes hold is cut there and the run goes on, with a
// warning naming each cut line (the first ten; the rest counted); the part cut off is not asked,
// and the lines after it are read as ever, however their breaks are written.
TEST(Cli, LongLinesAreCutWithAWarning) {
    TempDir dir;
    const std::string x5000(5000, 'x');
    std::string ya3000, ya5000, ya4096;
    for (int i = 0; i < 3000; ++i) ya3000 += "я";
    for (int i = 0; i < 5000; ++i) ya5000 += "я";
    for (int i = 0; i < 4096; ++i) ya4096 += "я";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string pages, anchors;
        std::vector<std::string> rows;      // the page column of each row, then its anchor
        std::vector<std::string> warnings;  // about which file and line
    };
    const std::string p = dir.file("pages"), a = dir.file("anchors");
    const Case cases[] = {
        {"a cut line between whole ones, CR LF and CR breaks",
         {},
         "a.ru\r\n" + x5000 + "\r\nb.ru\r" + x5000 + "\rc.ru",
         "",
         {"a.ru/", std::string(4096, 'x') + "/", "b.ru/", std::string(4096, 'x') + "/", "c.ru/"},
         {p + " line 2", p + " line 4"}},
        {"characters, not bytes, in UTF-8",
         {},
         ya3000 + "\n" + ya5000 + "\n",
         "",
         {ya3000 + "/", ya4096 + "/"},
         {p + " line 2"}},
        {"bytes in Windows-1251",
         {"--encoding", "cp1251"},
         cp(ya5000) + "\n" + cp(ya3000) + "\n",
         "",
         {cp(ya4096) + "/", cp(ya3000) + "/"},
         {p + " line 1"}},
        {"the anchor list too",
         {},
         "a.ru\nb.ru\n",
         "short\n" + x5000 + "\n",
         {"a.ru/short", "b.ru/" + std::string(4096, 'x')},
         {a + " line 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(p, c.pages);
        writeFile(a, c.anchors);
        std::vector<std::string> args = c.options;
        args.insert(args.end(),
                    {"--pause-max", "0", "--no-page", "--no-link", "-o", dir.file("out"), p, a});
        ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
        const std::string notAsked =
            c.options.empty() ? ": страница - не проверялась, ссылка - не проверялась\r\n"
                              : cp(": страница - не проверялась, ссылка - не проверялась\r\n");
        std::string rows;
        for (const std::string& row : c.rows) rows += row + notAsked;
        EXPECT_EQ(readFile(dir.file("out")), rows);
        std::string warnings;
        for (const std::string& w : c.warnings)
            warnings += "veldorik-check: warning: " + w +
                        " is longer than 4096 characters; the rest is skipped\n";
        EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))), warnings);
    }

    // Many cut lines: the first ten are named, the rest counted, and every row is there.
    std::string many;
    for (int i = 0; i < 25; ++i) many += std::to_string(i) + x5000 + "\n";
    writeFile(p, many);
    ASSERT_EQ(runCli(dir, {"--pause-max", "0", "--no-page", "--no-link", "-o", dir.file("out"), p}),
              0);
    EXPECT_EQ(countLines(readFile(dir.file("out"))), 25u);
    std::string warnings;
    for (int line = 1; line <= 10; ++line)
        warnings += "veldorik-check: warning: " + p + " line " + std::to_string(line) +
                    " is longer than 4096 characters; the rest is skipped\n";
    warnings += "veldorik-check: warning: 15 more lines of " + p +
                " are longer than 4096 characters and cut the same way\n";
    EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))), warnings);
}

// Input that never ends a line (a device, a binary file, a stream gone wrong) is refused once a
// line passes 1 MiB, naming the file, and in little memory: the part of a line past its cut is
// skipped, never held. The key file is read up to 64 KiB and no further.
TEST(Cli, EndlessInputIsRefusedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Their own bookkeeping moves the resident size by more than a held line would.
    constexpr long kGrowthKb = 16 * 1024;
#else
    // Holding the 1 MiB of a line that never ends would show as at least that much.
    constexpr long kGrowthKb = 1024;
#endif
    TempDir dir;
    writeFile(dir.file("bad"), "\xFF\n");
    writeFile(dir.file("good"), "a.ru\nb.ru\n");
    writeFile(dir.file("pages"), "a.ru\n" + std::string(2 << 20, 'x'));
    writeFile(dir.file("anchors"), "slon\n" + std::string(2 << 20, '\t') + "\n");
    const std::vector<std::string> quiet = {"--pause-max", "0", "--no-page", "--no-link"};
    const auto start = [&](std::vector<std::string> files, const std::string& stdinFile = {}) {
        std::vector<std::string> args = quiet;
        args.insert(args.end(), files.begin(), files.end());
        Launch how;
        how.inFile = stdinFile;
        return startCli(dir, args, how);
    };
    // What a run that stops at once on its list costs, to measure the others by.
    Process baseline = start({dir.file("bad")});
    ASSERT_EQ(baseline.wait(std::chrono::seconds(60)), 2);

    struct Case {
        std::vector<std::string> files;
        std::string stdinFile;
        std::string says;
    };
    const Case cases[] = {
        {{"/dev/zero"}, "", "/dev/zero line 1 runs past 1 MiB without a line break"},
        {{"-"}, "/dev/zero", "standard input line 1 runs past 1 MiB without a line break"},
        {{dir.file("pages")},
         "",
         dir.file("pages") + " line 2 runs past 1 MiB without a line break"},
        {{dir.file("good"), dir.file("anchors")},
         "",
         dir.file("anchors") + " line 2 runs past 1 MiB without a line break"},
        {{"-", dir.file("anchors")},
         "/dev/null",
         dir.file("anchors") + " line 2 runs past 1 MiB without a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Process p = start(c.files, c.stdinFile);
        EXPECT_EQ(p.wait(std::chrono::seconds(60)), 2);
        EXPECT_EQ(readFile(dir.file("stderr")), "veldorik-check: " + c.says + "\n");
        EXPECT_LT(p.maxRssKb - baseline.maxRssKb, kGrowthKb)
            << p.maxRssKb << " KiB against " << baseline.maxRssKb << " KiB";
    }

    // The key file: its first line is the key, from a file of up to 64 KiB.
    writeFile(dir.file("pages"), "a.ru\n");
    writeFile(dir.file("key-64k"), "key\r\n" + std::string(64 * 1024 - 5, '#'));
    writeFile(dir.file("key-over"), "key\r\n" + std::string(64 * 1024 - 4, '#'));
    struct KeyCase {
        std::string file;
        int status;
        std::string says;
    };
    const KeyCase keys[] = {
        {"/dev/zero", 2, "veldorik-check: the key file /dev/zero is larger than 64 KiB\n"},
        {dir.file("key-over"), 2,
         "veldorik-check: the key file " + dir.file("key-over") + " is larger than 64 KiB\n"},
        {dir.file("key-64k"), 0, ""},
    };
    for (const KeyCase& k : keys) {
        SCOPED_TRACE(k.file);
        std::vector<std::string> args = quiet;
        args.insert(args.end(), {"--engine", "xml", "--api-url", "https://127.0.0.1:9/?q={query}",
                                 "--api-key-file", k.file, dir.file("pages")});
        Process p = startCli(dir, args);
        EXPECT_EQ(p.wait(std::chrono::seconds(60)), k.status);
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_EQ(k.status == 0 ? withoutSummary(err) : err.substr(0, err.find("Try ")), k.says);
        if (k.status != 0) {
            EXPECT_LT(p.maxRssKb - baseline.maxRssKb, kGrowthKb)
                << p.maxRssKb << " KiB against " << baseline.maxRssKb << " KiB";
        }
    }
}

// The first write that fails ends the run there, naming where it was writing.
TEST(Cli, FailedWriteStopsTheRunAtOnce) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\np1.ru\np2.ru\np3.ru\n");
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    struct Case {
        std::vector<std::string> output;
        int fd;
        std::string name;
    };
    const Case cases[] = {{{"-o", "/dev/full"}, -1, "/dev/full"}, {{}, full, "standard output"}};
    for (const Case& c : cases) {
        const std::size_t before = server.requests().size();
        std::vector<std::string> args = {"--search-host", server.hostPort(), "--pause-max", "0",
                                         "--no-link"};
        args.insert(args.end(), c.output.begin(), c.output.end());
        args.push_back(dir.file("pages"));
        Launch how;
        how.outFd = c.fd;
        EXPECT_EQ(startCli(dir, args, how).wait(), 1);
        EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))),
                  "veldorik-check: cannot write " + c.name + ": No space left on device\n");
        EXPECT_EQ(server.requests().size() - before, 1u) << c.name;
    }
    close(full);
}

namespace {

std::string processStatus(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return line;
    return {};
}

}  // namespace

// A run whose output nobody reads is stuck in a write that a stop cannot cut short: the first
// Ctrl+C (or SIGTERM) asks it to stop, and a second ends it at once.
TEST(Cli, SecondInterruptEndsAStuckRun) {
    TempDir dir;
    writeFile(dir.file("pages"), pageList(100000));
    for (const int signal : {SIGINT, SIGTERM}) {
        Launch how;
        how.outPipe = true;
        Process p =
            startCli(dir, {"--pause-max", "0", "--no-page", "--no-link", dir.file("pages")}, how);
        const int capacity = fcntl(p.outputFd(), F_GETPIPE_SZ);
        // Stuck: its main thread waits in a pipe write (where the kernel says so), or the pipe is
        // all but full.
        const auto stuck = [&] {
            int queued = 0;
            EXPECT_EQ(ioctl(p.outputFd(), FIONREAD, &queued), 0);
            const std::string waitsIn = readFile("/proc/" + std::to_string(p.pid) + "/wchan");
            return contains(waitsIn, "pipe_write") || (waitsIn == "0" && queued >= capacity - 4096);
        };
        EXPECT_TRUE(waitUntil(stuck, std::chrono::seconds(60), "the run to be stuck in its write"));
        kill(p.pid, signal);
        // Signals of one kind do not queue: the second is sent once the first has been taken.
        EXPECT_TRUE(waitUntil(
            [&] { return processStatus(p.pid, "ShdPnd:") == "ShdPnd:\t0000000000000000"; },
            std::chrono::seconds(60), "the run to take the first signal"));
        kill(p.pid, signal);
        EXPECT_EQ(p.wait(std::chrono::seconds(30)), 130) << signal;
    }
}

// The reader of standard output goes away (as "| head -n1" does): the checker ends by itself
// with the status a shell shows for SIGPIPE and says nothing, whether or not it was started
// with SIGPIPE ignored.
TEST(Cli, ClosedPipeEndsQuietly) {
    TempDir dir;
    writeFile(dir.file("pages"), pageList(100000));
    for (const bool ignored : {false, true}) {
        Launch how;
        how.outPipe = true;
        how.sigpipeIgnored = ignored;
        Process p = startCli(dir, {"--pause-max", "0", "--no-page", "--no-link", dir.file("pages")}, how);
        const std::optional<std::string> first = p.readLine(std::chrono::seconds(60));
        p.closeOutput();
        EXPECT_EQ(first, "absent0.ru/: страница - не проверялась, ссылка - не проверялась\r");
        EXPECT_EQ(p.wait(std::chrono::seconds(60)), 141) << ignored;
        EXPECT_TRUE(p.exited) << ignored;
        EXPECT_EQ(readFile(dir.file("stderr")), "") << ignored;
    }
}

namespace {

// What a terminal shows for `bytes`, line by line: a carriage return goes back to the start of
// the line, "ESC [ K" erases to its end, and anything else overwrites.
std::vector<std::string> screenLines(std::string_view bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = lines.back();
        if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (bytes.substr(i).starts_with("\033[K")) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size()) line[column] = bytes[i];
            else line.push_back(bytes[i]);
            ++column;
        }
    }
    return lines;
}

}  // namespace

// Rows and the progress bar on one terminal: every row has its line to itself. The bar speaks
// the user's language, as the window's status line does.
TEST(Cli, ProgressBarKeepsOffTheRowsOnATerminal) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\nabsent.ru\nсайт.рф\n");
    struct Case {
        std::vector<std::string> locale;
        std::string bar;
    };
    const Case cases[] = {
        {{}, "[##############################] 3/3 rows"},
        {{"LANG=ru_RU.UTF-8"}, "[##############################] 3 из 3 строк, осталось ≈ 0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(side, 0);
        Launch how;
        how.outFd = side;
        how.errFd = side;
        Process p = startCli(dir,
                             {"--search-host", server.hostPort(), "--pause-max", "0", "--no-link",
                              dir.file("pages")},
                             how, {}, c.locale);
        close(side);
        std::string shown;
        EXPECT_TRUE(
            readToEnd(terminal, shown, std::chrono::seconds(60), "the run on the terminal"));
        close(terminal);
        EXPECT_EQ(p.wait(), 0);
        const std::vector<std::string> lines = screenLines(shown);
        ASSERT_GE(lines.size(), 4u) << shown;
        EXPECT_EQ(lines[0], "present.ru/: страница - есть в индексе, ссылка - не проверялась");
        EXPECT_EQ(lines[1], "absent.ru/: страница - нет в индексе, ссылка - не проверялась");
        EXPECT_EQ(lines[2], "сайт.рф/: страница - есть в индексе, ссылка - не проверялась");
        EXPECT_TRUE(lines[3].starts_with(c.bar)) << lines[3];
    }
}

// A proxy that fails its probe is dropped and the run goes direct, and the user is told which;
// a proxy that works is used without a word.
TEST(Cli, ProxyThatFailsItsProbeIsNamed) {
    ScriptedServer server(searchEngine());
    ScriptedServer deadProxy([](Connection& c) { c.close(); });
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\n");
    struct Case {
        std::string proxy;
        std::string err;
    };
    const Case cases[] = {
        {deadProxy.hostPort(), "veldorik-check: warning: the proxy " + deadProxy.hostPort() +
                                   " failed on the probe page http://" + server.hostPort() +
                                   "/probe; going direct\n"},
        {server.hostPort(), ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-link",
                            "--proxy", c.proxy, "--probe-url",
                            "http://" + server.hostPort() + "/probe", "-o", dir.file("out"),
                            dir.file("pages")}),
                  0);
        EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))), c.err);
        EXPECT_EQ(readFile(dir.file("out")),
                  "present.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    }
}

// The spreadsheet and script formats: every row with its line, page and anchor apart, quoted
// where they must be, and in JSON Lines the evidence of each query sent.
TEST(Cli, CsvAndJsonLinesCarryEachRow) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru/a;b\nabsent.ru\n\n");
    writeFile(dir.file("anchors"), "купить \"слона\"\n\nlone anchor\n");
    const std::vector<std::string> common = {"--search-host", server.hostPort(), "--pause-max", "0",
                                             dir.file("pages"), dir.file("anchors")};
    auto args = common;
    args.insert(args.begin(), {"--format", "csv"});
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("stdout")),
              "\xEF\xBB\xBF"
              "Строка;Страница;Текст ссылки;Страница в Яше;Ссылка в Яше;Ошибка\r\n"
              "1;\"present.ru/a;b\";\"купить \"\"слона\"\"\";есть в индексе;есть в индексе;\r\n"
              "2;absent.ru;;нет в индексе;не проверялась;\r\n"
              "3;;lone anchor;;;\r\n");

    const std::size_t before = server.requests().size();
    args = common;
    args.insert(args.begin(), {"--format", "jsonl"});
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    std::istringstream lines(readFile(dir.file("stdout")));
    std::vector<nlohmann::json> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["line"], 1);
    EXPECT_EQ(rows[0]["page"], "present.ru/a;b");
    EXPECT_EQ(rows[0]["anchor"], "купить \"слона\"");
    EXPECT_EQ(rows[0]["page_verdict"], "есть в индексе");
    EXPECT_EQ(rows[0]["link_verdict"], "есть в индексе");
    EXPECT_TRUE(rows[0]["error"].is_null());
    ASSERT_EQ(rows[0]["queries"].size(), 2u);
    EXPECT_EQ(rows[0]["queries"][0]["query"],
              "http://" + server.hostPort() +
                  "/yandsearch?text=url%3D%22www.present.ru/a;b%22+%7C+url%3D%22present.ru/a;b%22");
    EXPECT_EQ(rows[0]["queries"][0]["http_status"], 200);
    EXPECT_TRUE(rows[0]["queries"][0]["ms"].is_number());
    EXPECT_EQ(rows[1]["page_verdict"], "нет в индексе");
    EXPECT_EQ(rows[1]["queries"].size(), 1u);
    EXPECT_EQ(rows[2]["queries"].size(), 0u);
    EXPECT_EQ(server.requests().size() - before, 3u);
}

// A list line a spreadsheet would run as a formula goes into the CSV file as text, and a resumed
// run still knows that line as done.
TEST(Cli, FormulaShapedLinesStayTextInCsvAndResume) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "=HYPERLINK(\"x\")\n@present.ru\n");
    writeFile(dir.file("anchors"), "-купить\n'+слон\n");
    const std::vector<std::string> args = {
        "--search-host", server.hostPort(), "--pause-max",      "0", "--format", "csv", "-o",
        dir.file("out"), dir.file("pages"), dir.file("anchors")};
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    const std::string written = readFile(dir.file("out"));
    EXPECT_EQ(written,
              "\xEF\xBB\xBF"
              "Строка;Страница;Текст ссылки;Страница в Яше;Ссылка в Яше;Ошибка\r\n"
              "1;\"'=HYPERLINK(\"\"x\"\")\";'-купить;есть в индексе;есть в индексе;\r\n"
              "2;'@present.ru;''+слон;есть в индексе;есть в индексе;\r\n");

    const std::size_t before = server.requests().size();
    auto resumed = args;
    resumed.insert(resumed.begin(), "--resume");
    ASSERT_EQ(runCli(dir, resumed), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(server.requests().size(), before) << "nothing asked again";
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "(2 rows done before)"))
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")), written);
}

// A run killed part way (and a last line torn by the kill) goes on with --resume: every line is
// in the file exactly once, and none that was done is asked again.
TEST(Cli, ResumeGoesOnWhereAKilledRunStopped) {
    for (const std::string format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        std::atomic<bool> stallOn{true};
        ScriptedServer server([&](Connection& c) {
            while (auto head = c.readRequest()) {
                if (stallOn && head->find("p7.ru") != std::string::npos) return c.stall();
                c.send(httpResponse(head->find("absent") != std::string::npos
                                        ? std::string(notFoundMarker())
                                        : std::string("<html>results</html>")));
            }
        });
        TempDir dir;
        writeFile(dir.file("pages"), pageList(12));
        const std::vector<std::string> args = {"--search-host", server.hostPort(), "--pause-max",
                                               "0",        "--no-link",        "--format",
                                               format,     "-o",               dir.file("out"),
                                               dir.file("pages")};
        Process killed = startCli(dir, args);
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 8; },
                              std::chrono::seconds(60), "the request for line 8, never answered"));
        kill(killed.pid, SIGKILL);
        EXPECT_EQ(killed.wait(), 128 + SIGKILL);
        std::string out = readFile(dir.file("out"));
        // As if the kill had come in the middle of writing line 7's row.
        out += format == "csv" ? "7;p7.ru;;есть в" : "{\"line\": 7, \"page\": \"p7";
        writeFile(dir.file("out"), out);

        stallOn = false;
        auto resumed = args;
        resumed.insert(resumed.begin(), "--resume");
        const std::size_t before = server.requests().size();
        ASSERT_EQ(runCli(dir, resumed), 0) << readFile(dir.file("stderr"));
        EXPECT_EQ(server.requests().size() - before, 5u) << "lines 7 to 11 only";
        EXPECT_NE(readFile(dir.file("stderr")).find("5 of 5 rows done"), std::string::npos);
        EXPECT_NE(readFile(dir.file("stderr")).find("(7 rows done before)"), std::string::npos);

        const std::string whole = readFile(dir.file("out"));
        std::vector<std::size_t> seen;
        std::istringstream lines(whole);
        for (std::string line; std::getline(lines, line);) {
            if (format == "csv") {
                if (line.rfind("\xEF\xBB\xBF", 0) == 0) continue;  // the header
                seen.push_back(std::stoul(line.substr(0, line.find(';'))));
            } else {
                seen.push_back(nlohmann::json::parse(line)["line"].get<std::size_t>());
            }
        }
        EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        // The torn record is gone, not glued to the one written after it (a JSON line glued
        // so would not have parsed above).
        EXPECT_EQ(whole.find("есть в7;"), std::string::npos);

        // A second resume of a finished file asks nothing.
        ASSERT_EQ(runCli(dir, resumed), 0);
        EXPECT_EQ(readFile(dir.file("out")), whole);
    }
}

TEST(Cli, ResumeRefusesAFileOfOtherLists) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\nb.ru\n");
    const std::vector<std::string> args = {"--search-host", server.hostPort(), "--pause-max", "0",
                                           "--format", "jsonl", "-o", dir.file("out"),
                                           dir.file("pages")};
    ASSERT_EQ(runCli(dir, args), 0);
    const std::string out = readFile(dir.file("out"));
    writeFile(dir.file("pages"), "a.ru\nother.ru\n");
    auto resumed = args;
    resumed.insert(resumed.begin(), "--resume");
    EXPECT_EQ(runCli(dir, resumed), 2);
    EXPECT_NE(readFile(dir.file("stderr")).find("written for other lists (line 2"),
              std::string::npos)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")), out) << "the file is left as it was";

    writeFile(dir.file("out"), "a.ru: страница - есть в индексе, ссылка - не проверялась\r\n");
    EXPECT_EQ(runCli(dir, resumed), 2);
    EXPECT_NE(readFile(dir.file("stderr")).find("cannot resume"), std::string::npos);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--resume", dir.file("pages")},
          std::vector<std::string>{"--resume", "-o", dir.file("out"), dir.file("pages")}})
        EXPECT_EQ(runCli(dir, bad), 2);
}

// Every run ends with a summary on standard error, however it ends.
TEST(Cli, SummaryAtTheEndOfEveryRun) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    struct Case {
        std::string pages;
        int status;
        std::string summary;
        bool history = true;
    } cases[] = {
        {"present.ru\nabsent.ru\nabsent2.ru\n", 0,
         "veldorik-check: 3 of 3 rows done; pages: 1 in the index, 2 not; links: 1 in the index, "
         "0 not, 0 only in incoming links; 0 rows with errors; 4 requests; since the last check: "
         "no row had an earlier check; 0:00 elapsed\n"},
        {"present.ru\nbroken.ru\nnever.ru\n", 1,
         // The request that failed was sent too.
         "veldorik-check: 1 of 3 rows done; pages: 1 in the index, 0 not; links: 1 in the index, "
         "0 not, 0 only in incoming links; 0 rows with errors; 3 requests; since the last check: "
         "0 rows changed, 0 pages lost, 0 links lost; 0:00 elapsed\n"},
        // Without the history there is nothing to compare with, and no such part.
        {"present.ru\n", 0,
         "veldorik-check: 1 of 1 rows done; pages: 1 in the index, 0 not; links: 1 in the index, "
         "0 not, 0 only in incoming links; 0 rows with errors; 2 requests; 0:00 elapsed\n",
         false},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("pages"), c.pages);
        writeFile(dir.file("anchors"), "слон\n");
        std::vector<std::string> args = {"--search-host", server.hostPort(), "--pause-max", "0",
                                          dir.file("pages"), dir.file("anchors")};
        if (!c.history) args.insert(args.begin(), "--no-history");
        EXPECT_EQ(runCli(dir, args), c.status);
        const std::string err = readFile(dir.file("stderr"));
        ASSERT_GE(err.size(), c.summary.size()) << err;
        // The elapsed time is the one figure that is not the test's to know.
        const std::string last = err.substr(err.size() - c.summary.size());
        EXPECT_EQ(last.substr(0, last.size() - 13), c.summary.substr(0, c.summary.size() - 13));
    }
}
