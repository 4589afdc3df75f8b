// veldorik-check never writes over what it reads or keeps: an output that is, by any name, the
// history, the table, a list, a key file or another output is refused before anything is written;
// one output is one run whatever its name; a run refused by any of its checks leaves every file
// as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "CliProcess.h"
#include "TestSupport.h"
#include "output/OutputFileLock.h"

using namespace veldorik::test;
namespace fs = std::filesystem;

namespace {

// Every file of `dir` but the checker's own standard streams, with its bytes; a symbolic link
// as where it leads.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "stdout" || name == "stderr" || name == "stdin") continue;
        files[name] = fs::is_symlink(entry.symlink_status())
                          ? "-> " + fs::read_symlink(entry.path()).string()
                          : readFile(entry.path().string());
    }
    return files;
}

const std::vector<std::string> kDeferred = {
    "--engine", "cloud",      "--api-url",        "http://127.0.0.1:1/v2/web/search", "--folder-id",
    "b1g",      "--deferred", "--operations-url", "http://127.0.0.1:1/operations/",   "--format",
    "csv"};
const std::string kNowhere = "127.0.0.1:1";  // a loopback port nothing listens on
const std::string kKeyEnv = "VELDORIK_API_KEY=AQVN-files-key";

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

}  // namespace

// Each output named as a file the run reads or keeps, by its own name, a symbolic link or a hard
// link: exit 2 naming both, and every file as it was (no history begun, no output made).
TEST(CliFiles, AnOutputThatIsAFileTheRunReadsOrKeepsIsRefused) {
    TempDir dir;
    const auto f = [&](const char* name) { return dir.file(name); };
    writeFile(f("pages.txt"), "a.ru\nb.ru\n");
    writeFile(f("anchors.txt"), "слон\n\n");
    writeFile(f("t.csv"), "Страница;Текст ссылки\nd.ru/p;окна\n");
    writeFile(f("h.db"), "the user's history\n");
    writeFile(f("h.db-wal"), "its write-ahead log\n");
    writeFile(f("key"), "AQVN-files-key\n");
    fs::create_symlink("pages.txt", f("pages-link"));
    fs::create_hard_link(f("anchors.txt"), f("anchors-hard"));
    fs::create_symlink("h.db", f("h-link"));
    fs::create_symlink("later.db", f("dangling"));  // to a history not made yet
    const std::string api = "http://127.0.0.1:1/v2/web/search";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--history", f("h.db"), "-o", f("h.db"), f("pages.txt")},
         "-o and --history name the same file (" + f("h.db") + ")"},
        {{"--history", f("h.db"), "--report", f("h-link"), f("pages.txt")},
         "--report and --history name the same file (" + f("h-link") + ", " + f("h.db") + ")"},
        {{"--history", f("h.db"), "-o", f("h.db-wal"), f("pages.txt")},
         "-o and the history's -wal file name the same file (" + f("h.db-wal") + ")"},
        {{"--history", f("h-link"), "--report", f("h.db-wal"), f("pages.txt")},
         "--report and the history's -wal file name the same file (" + f("h.db-wal") + ")"},
        {{"--history", f("new.db"), "--report", f("new.db-shm"), f("pages.txt")},
         "--report and the history's -shm file name the same file"},
        {{"--history", f("new.db"), "-o", dir.path().string() + "/./new.db", f("pages.txt")},
         "-o and --history name the same file"},
        {{"--history", f("later.db"), "-o", f("dangling"), f("pages.txt")},
         "-o and --history name the same file (" + f("dangling") + ", " + f("later.db") + ")"},
        {{"--no-history", "--links", f("t.csv"), "--report", f("t.csv")},
         "--report and --links name the same file (" + f("t.csv") + ")"},
        {{"--no-history", "--links", f("t.csv"), "-o", f("t.csv")},
         "-o and --links name the same file"},
        {{"--no-history", "-o", f("pages.txt"), f("pages.txt"), f("anchors.txt")},
         "-o and PAGES name the same file (" + f("pages.txt") + ")"},
        {{"--no-history", "-o", f("pages-link"), f("pages.txt")},
         "-o and PAGES name the same file (" + f("pages-link") + ", " + f("pages.txt") + ")"},
        {{"--no-history", "--report", f("anchors-hard"), f("pages.txt"), f("anchors.txt")},
         "--report and ANCHORS name the same file (" + f("anchors-hard") + ", " + f("anchors.txt") +
             ")"},
        {{"--no-history", "--engine", "cloud", "--api-url", api, "--folder-id", "f",
          "--api-key-file", f("key"), "-o", f("key"), f("pages.txt")},
         "-o and --api-key-file name the same file"},
        {{"--no-history", "-o", f("out"), "--report", f("out"), f("pages.txt")},
         "--report and -o name the same file (" + f("out") + ")"},
        {{"report", "--history", f("h.db"), "-o", f("h-link")},
         "-o and --history name the same file (" + f("h-link") + ", " + f("h.db") + ")"},
    };
    const auto before = snapshot(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // Were it not refused, the run would ask nothing but loopback.
        const std::vector<std::string> args =
            c.args[0] == "report" ? c.args : joined({"--search-host", kNowhere}, c.args);
        EXPECT_EQ(runCli(dir, args), 2);
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_TRUE(contains(err, "veldorik-check: " + c.said)) << err;
        EXPECT_EQ(snapshot(dir), before);
    }
}

// The null device may stand for both outputs: devices are written in place, never compared.
TEST(CliFiles, DevicesAreWrittenInPlaceAndNeverCompared) {
    TempDir dir;
    writeFile(dir.file("pages.txt"), "127.0.0.1:1/p\n");
    Process run = startCli(
        dir, {"--no-history", "--live", "--no-page", "--no-link", "--target", "x.ru", "--format",
              "csv", "-o", "/dev/null", "--report", "/dev/null", dir.file("pages.txt")});
    // The row's page cannot be fetched: a row with an error, not a refusal.
    EXPECT_EQ(run.wait(), 3) << readFile(dir.file("stderr"));
    EXPECT_FALSE(contains(readFile(dir.file("stderr")), "the same file"));
}

// A deferred run refused because the output's journal holds paid operations leaves the output's
// rows and the history as they were, by whatever name the output is given: the journal is the
// output's own, beside its resolved path.
TEST(CliFiles, ARefusedDeferredStartWritesNothing) {
    TempDir dir;
    writeFile(dir.file("pages.txt"), "a.ru\n");
    const std::string paid = "line,page,anchor\n1,a.ru,,\"есть\"\n";
    writeFile(dir.file("out.csv"), paid);
    writeFile(dir.file("out.csv.pending"), "");
    fs::create_symlink("out.csv", dir.file("link.csv"));
    for (const char* name : {"out.csv", "link.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runCli(dir,
                         joined(kDeferred, {"--history", dir.file("h.db"), "-o", dir.file(name),
                                            dir.file("pages.txt")}),
                         {}, {kKeyEnv}),
                  2);
        EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                             "veldorik-check: " + dir.file("out.csv.pending") +
                                 " holds deferred queries an earlier run paid for"))
            << readFile(dir.file("stderr"));
        EXPECT_EQ(readFile(dir.file("out.csv")), paid);
        EXPECT_FALSE(fs::exists(dir.file("h.db"))) << "no run begun in the history";
        EXPECT_FALSE(fs::exists(dir.file("out.csv.lock")));
    }
}

// One output, one run: while a run holds the output, a run on a symbolic or a hard link to it is
// refused, naming the holder, and writes nothing (a hard link's holder is kept beside the name
// the holder gave, which the refused run cannot know). A run refused after the lock leaves no
// output behind that it made.
TEST(CliFiles, TwoNamesOfOneOutputAreOneRun) {
    TempDir dir;
    writeFile(dir.file("pages.txt"), "a.ru\n");
    writeFile(dir.file("out.csv"), "rows of a run\n");
    fs::create_symlink("out.csv", dir.file("link.csv"));
    fs::create_hard_link(dir.file("out.csv"), dir.file("hard.csv"));
    {
        const veldorik::OutputFileLock held(dir.file("out.csv"));
        ASSERT_EQ(held.state(), veldorik::OutputFileLock::State::Held) << held.error();
        EXPECT_EQ(readFile(dir.file("out.csv.lock")), std::to_string(::getpid()) + "\n");
        for (const char* name : {"out.csv", "link.csv", "hard.csv"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(runCli(dir, {"--search-host", kNowhere, "--no-history", "--format", "csv",
                                   "-o", dir.file(name), dir.file("pages.txt")}),
                      2);
            const bool hard = std::string(name) == "hard.csv";
            EXPECT_EQ(
                readFile(dir.file("stderr")),
                "veldorik-check: " + dir.file(name) + " is being written by another run (process " +
                    (hard ? "unknown" : std::to_string(::getpid())) + ", which holds " +
                    dir.file(hard ? "hard.csv.lock" : "out.csv.lock") + "); wait for it to end\n");
            EXPECT_EQ(readFile(dir.file("out.csv")), "rows of a run\n");
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("out.csv.lock")));

    // Refused once the lock is held (the table cannot be read): the output it made goes.
    EXPECT_EQ(runCli(dir, {"--no-history", "-o", dir.file("new.csv"), "--links",
                           dir.file("missing.csv")}),
              2);
    EXPECT_FALSE(fs::exists(dir.file("new.csv")));
    EXPECT_FALSE(fs::exists(dir.file("new.csv.lock")));
}
