// A weekly check as the schedule writes it: the checker's arguments from the window's settings
// (taken by the real checker), the systemd user units (checked by systemd-analyze where it is),
// and the crontab line, whose quoting gives the checker exactly its arguments through cron's and
// the shell's reading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "TestSupport.h"
#include "run/Schedule.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The paths are only composed here and no file is written, so a test that hands the run to the
// real checker has to create pages.txt and anchors.txt first. The engine and the remaining options
// keep their defaults, which come out as "--engine html".
ScheduledRun listsRun(const TempDir& dir) {
    ScheduledRun run;
    run.checker = "/usr/bin/veldorik-check";
    run.pages = dir.file("pages.txt");
    run.anchors = dir.file("anchors.txt");
    run.results = dir.file("results.csv");
    return run;
}

// Takes a plain string rather than a TempDir so that the paths can lie in a folder that doesn't
// exist, such as kAwkward. No page or anchor list is set: this run gets its input from the table,
// and a test that clears the table has to supply both lists.
ScheduledRun cloudRun(const std::string& folder) {
    ScheduledRun run;
    run.checker = "/usr/bin/veldorik-check";
    run.search.engine = Engine::Cloud;
    run.search.folderId = "b1gexample";
    run.search.region = "213";
    run.search.retryCodes = {101, 110};
    run.deferred = true;
    run.deferredWait = "2h";
    run.keyFile = folder + "/api-key";
    run.options.quoted = false;
    run.options.useProxy = true;
    run.options.proxyAddress = "127.0.0.1:3128";
    run.live = true;
    // The leading, double and trailing spaces are deliberate input: the text has to come out as
    // exactly two --target arguments, with no empty one between or around them.
    run.sites = " mysite.ru  shop.mysite.ru/catalog ";
    run.robotView = true;
    run.table = folder + "/links.xlsx";
    run.results = folder + "/results.csv";
    run.report = folder + "/report.xlsx";
    run.history = folder + "/history.sqlite3";
    return run;
}

// An awkward folder: spaces, quotes, a percent sign, a dollar, a backslash.
const std::string kAwkward = "/tmp/my links/it's \"100%\" $HOME \\ x";

}  // namespace

TEST(Schedule, TheArgumentsSayWhatTheWindowsSettingsSay) {
    TempDir dir;
    // Whole vectors are compared, so the order counts as well as the content. The two lists come
    // last, as bare arguments without an option name.
    EXPECT_EQ(scheduledArguments(listsRun(dir)),
              (std::vector<std::string>{"--engine", "html", "--fail-on-loss", "--format", "csv",
                                        "-o", dir.file("results.csv"), dir.file("pages.txt"),
                                        dir.file("anchors.txt")}));
    const std::string f = "/home/u/.local/share/Veldorik/schedule";
    EXPECT_EQ(scheduledArguments(cloudRun(f)), (std::vector<std::string>{"--unquoted",
                                                                         "--proxy",
                                                                         "127.0.0.1:3128",
                                                                         "--engine",
                                                                         "cloud",
                                                                         "--api-key-file",
                                                                         f + "/api-key",
                                                                         "--folder-id",
                                                                         "b1gexample",
                                                                         "--search-type",
                                                                         "ru",
                                                                         "--region",
                                                                         "213",
                                                                         "--deferred",
                                                                         "--deferred-wait",
                                                                         "2h",
                                                                         "--retry-codes",
                                                                         "101,110",
                                                                         "--live",
                                                                         "--target",
                                                                         "mysite.ru",
                                                                         "--target",
                                                                         "shop.mysite.ru/catalog",
                                                                         "--robot-view",
                                                                         "--history",
                                                                         f + "/history.sqlite3",
                                                                         "--fail-on-loss",
                                                                         "--format",
                                                                         "csv",
                                                                         "-o",
                                                                         f + "/results.csv",
                                                                         "--report",
                                                                         f + "/report.xlsx",
                                                                         "--links",
                                                                         f + "/links.xlsx"}));
    // The live check alone asks no search service: no back end is named.
    ScheduledRun live = listsRun(dir);
    live.options.pageCheck = live.options.linkCheck = false;
    live.live = true;
    live.sites = "mysite.ru";
    EXPECT_EQ(scheduledArguments(live)[0], "--no-page");
    // With --no-page at index 0 and --live at index 2, only one argument fits between them, which
    // leaves no room for an "--engine" pair.
    EXPECT_EQ(scheduledArguments(live)[2], "--live");
}

// The real checker takes them: a run with nothing to ask ends at once, 0.
TEST(Schedule, TheCheckerTakesTheArguments) {
    TempDir dir;
    writeFile(dir.file("pages.txt"), "site.ru\n");
    writeFile(dir.file("anchors.txt"), "слон\n");
    ScheduledRun run = listsRun(dir);
    // With both checks off and no live check, the checker has nothing to fetch, so the test needs
    // no network.
    run.options.pageCheck = run.options.linkCheck = false;
    run.history = dir.file("h.sqlite3");
    std::vector<std::string> args = scheduledArguments(run);
    EXPECT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("results.csv")));

    ScheduledRun cloud = cloudRun(dir.path().string());
    // From here the run loses whatever would reach outside the folder or need a file that isn't
    // there: both checks, the proxy, the live check and links.xlsx. The lists written above take
    // the table's place.
    cloud.options.pageCheck = cloud.options.linkCheck = false;
    cloud.options.useProxy = false;
    cloud.live = false;
    cloud.table.clear();
    cloud.pages = dir.file("pages.txt");
    cloud.anchors = dir.file("anchors.txt");
    writeFile(cloud.keyFile, "AQVN-schedule-key\n");
    EXPECT_EQ(runCli(dir, scheduledArguments(cloud)), 0) << readFile(dir.file("stderr"));
}

TEST(Schedule, TheUnitsAreValidAndQuoteEverything) {
    ScheduledRun run = cloudRun(kAwkward);
    const std::optional<std::string> service = scheduleService(run, kAwkward + "/last-run.txt");
    ASSERT_TRUE(service);
    // Inside a quoted argument of the command, a double quote and a backslash each gain a
    // backslash, while "%" and "$" are doubled, because systemd would otherwise expand them as a
    // specifier and a variable. The apostrophe needs nothing inside double quotes.
    EXPECT_NE(
        service->find(R"("--api-key-file" "/tmp/my links/it's \"100%%\" $$HOME \\ x/api-key")"),
        std::string::npos)
        << *service;
    // The log path follows other rules than the command: it runs unquoted to the end of the line,
    // and only "%" is doubled. The dollar, the quotes and the single backslash stay as they are,
    // since variables are not expanded in this setting.
    EXPECT_NE(service->find(
                  "StandardError=truncate:/tmp/my links/it's \"100%%\" $HOME \\ x/last-run.txt"),
              std::string::npos)
        << *service;
    // Makes systemd count exit status 3 as success, so such a run doesn't leave the unit failed.
    // The line breaks on both sides of the text make sure it is a line of its own.
    EXPECT_NE(service->find("\nSuccessExitStatus=3\n"), std::string::npos) << *service;
    // The three numbers are the day, hour and minute. Days count from 1 for Monday, so 3 gives Wed
    // and 7 gives Sun, and hour and minute are padded to two digits: 7 and 5 become 07:05.
    EXPECT_NE(scheduleTimer({3, 7, 5}).find("OnCalendar=Wed *-*-* 07:05:00\n"), std::string::npos);
    EXPECT_NE(scheduleTimer({7, 23, 59}).find("OnCalendar=Sun *-*-* 23:59:00\n"),
              std::string::npos);
    // A line break can be in no unit file's line: no unit, rather than another command.
    run.table = "/tmp/a\nExecStartPost=/bin/rm -rf /";
    EXPECT_FALSE(scheduleService(run, "/tmp/last"));
    EXPECT_FALSE(scheduleCronLine(run, {}, "/tmp/last"));

    // The skip returns from the test, so a check that doesn't need systemd-analyze belongs above
    // this line or it won't run on machines without the tool.
    if (std::system("command -v systemd-analyze >/dev/null") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (the package systemd)";
    TempDir dir;
    ::mkdir(dir.file("runtime").c_str(), 0700);
    ScheduledRun plain = cloudRun(dir.path().string());
    // The verification also looks for the program the service starts, so the path has to be that
    // of a real executable, not the made-up one from cloudRun.
    plain.checker = VELDORIK_CHECK_PROGRAM;
    // The service and the timer share the stem veldorik-schedule because a timer that names no
    // unit starts the service of its own name.
    writeFile(dir.file("veldorik-schedule.service"), *scheduleService(plain, dir.file("last")));
    writeFile(dir.file("veldorik-schedule.timer"), scheduleTimer({1, 6, 0}));
    // The runtime and home folders are pointed into the temporary folder, which keeps the user's
    // own units out of the result. Paths stand in single quotes for the shell, which works as long
    // as none contains an apostrophe, as kAwkward does.
    const std::string verify =
        "XDG_RUNTIME_DIR='" + dir.file("runtime") + "' HOME='" + dir.path().string() +
        "' systemd-analyze --user --man=no verify '" + dir.file("veldorik-schedule.timer") + "' '" +
        dir.file("veldorik-schedule.service") + "' >'" + dir.file("said") + "' 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << readFile(dir.file("said"));
    // The exit status isn't enough, since systemd-analyze can print warnings, about an unknown
    // setting for example, and still return 0. Any output fails the test.
    EXPECT_EQ(readFile(dir.file("said")), "");
}

// What cron does to a line (its '%' unescaped, the line given to /bin/sh) ends in the program's
// arguments as scheduledArguments gave them.
TEST(Schedule, TheCronLineGivesTheCheckerExactlyItsArguments) {
    TempDir dir;
    const std::string fake = dir.file("checker");
    writeFile(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    ::chmod(fake.c_str(), 0700);
    ScheduledRun run = cloudRun(kAwkward);
    run.checker = fake;
    const std::optional<std::string> line = scheduleCronLine(run, {1, 6, 30}, dir.file("last"));
    ASSERT_TRUE(line);
    ASSERT_EQ(line->rfind("30 6 * * 1  ", 0), 0u) << *line;
    // The prefix checked above is 12 characters long: "30 6 * * 1" is 10, plus two spaces. The
    // offset depends on the time chosen, so minute 5 instead of 30 would make it 11.
    std::string command = line->substr(12);
    // cron: "\%" is a '%'; a bare '%' would end the command (there is none).
    std::string unescaped;
    for (std::size_t i = 0; i < command.size(); ++i) {
        // Only a backslash directly before "%" is dropped, so 100\% becomes 100%. Other
        // backslashes are passed on untouched, because they belong to the shell's quoting.
        if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '%') {
            unescaped += '%';
            ++i;
            continue;
        }
        ASSERT_NE(command[i], '%') << "a bare % in " << command;
        unescaped += command[i];
    }
    const std::string script = dir.file("line.sh");
    writeFile(script, unescaped + " >'" + dir.file("args") + "'\n");
    ASSERT_EQ(std::system(("/bin/sh '" + script + "'").c_str()), 0);
    std::string expected;
    // The expected text comes from the same run, so this test covers the quoting alone. Whether
    // the arguments are the right ones is checked by comparing them with fixed lists in the first
    // test.
    for (const std::string& arg : scheduledArguments(run)) expected += arg + "\n";
    EXPECT_EQ(readFile(dir.file("args")), expected);
}

// A table whose columns the user named in the window is checked with them: each goes as
// --column before the table, and the real checker reads the table with them, where without
// them it refuses it for want of a donors' column.
TEST(Schedule, ATablesNamedColumnsGoWithIt) {
    TempDir dir;
    writeFile(dir.file("links.csv"), "URL статьи;Анкор;Площадка\nhttps://d.ru/p;окна;sape\n");
    // listsRun still names the page and anchor lists, though neither file is written here. Once a
    // table is set, the arguments end with --links and the table instead of the two lists.
    ScheduledRun run = listsRun(dir);
    run.options.pageCheck = run.options.linkCheck = false;
    run.history = dir.file("h.sqlite3");
    run.table = dir.file("links.csv");
    // Establishes that the table is refused without the names, so that the later success can be
    // put down to run.columns.
    ASSERT_EQ(runCli(dir, scheduledArguments(run)), 2) << "no donors' column without a name";
    // Each entry is the checker's own word for a column, an equals sign, then the heading exactly
    // as it stands in the table's first line.
    run.columns = {"donor=URL статьи", "exchange=Площадка"};
    const std::vector<std::string> args = scheduledArguments(run);
    // The last six arguments are two --column pairs and the --links pair, which pins the names to
    // the place directly before the table.
    const std::vector<std::string> tail(args.end() - 6, args.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"--column", "donor=URL статьи", "--column",
                                        "exchange=Площадка", "--links", dir.file("links.csv")}));
    EXPECT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    // Exit status 0 shows that the options were accepted; the donor's address in the results shows
    // that the row was read through the named column.
    EXPECT_NE(readFile(dir.file("results.csv")).find("d.ru/p"), std::string::npos);
}
