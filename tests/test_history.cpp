// The history of checks: a real SQLite file in a temporary folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <filesystem>
#include <vector>

#include "FullDiskVfs.h"
#include "HistoryRows.h"
#include "OldHistory.h"
#include "base/DataFolder.h"
#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "history/VerdictChange.h"
#include "history/Sqlite.h"
#include "search/Verdicts.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// A finished row: its page and anchor, and the page's and the link's cells; a cell that is no
// verdict ("ошибка: ...", "не проверялась") gets the state it stands for.
RowResult row(const std::string& page, const std::string& anchor, const std::string& pageCell,
              const std::string& linkCell, std::size_t line = 1) {
    RowResult r;
    r.line = line;
    r.page = page;
    r.anchor = anchor;
    r.cells = {page + "/" + anchor, pageCell, linkCell};
    const auto state = [](const std::string& cell) {
        if (isVerdict(cell)) return CheckResult::State::Verdict;
        if (cell.rfind("ошибка: ", 0) == 0) return CheckResult::State::RowFailure;
        return CheckResult::State::NotAsked;
    };
    r.pageCheck.state = state(pageCell);
    r.pageCheck.text = pageCell;
    r.linkCheck.state = state(linkCell);
    r.linkCheck.text = linkCell.rfind("ошибка: ", 0) == 0 ? linkCell.substr(15) : linkCell;
    QueryRecord q;
    q.query = "url:" + page;
    q.httpStatus = 200;
    q.requestId = "req-" + page;
    r.pageCheck.queries.push_back(q);
    return r;
}

// The same row with a live check of its page: its verdict, or its failure when `failure` is set.
RowResult withLive(RowResult r, const std::string& verdict, const std::string& failure = {}) {
    LiveReport live;
    live.url = "https://" + r.page + "/";
    live.status = failure.empty() ? 200 : 0;
    live.verdict = failure.empty() ? verdict : std::string();
    live.error = failure;
    r.live = live;
    return r;
}

// A run over a table whose other columns are `headers`.
HistoryRun tableRun(std::vector<std::string> headers, std::string backend = "cloud") {
    return {"veldorik-check", std::move(backend), true, {}, false, std::move(headers)};
}

// The row of a table's line: its donor as written, its acceptor and other columns.
RowResult onTable(RowResult r, const std::string& donor, const std::string& acceptor,
                  std::vector<std::string> others = {}) {
    r.link = LineLink{donor, acceptor, std::move(others), {}};
    return r;
}

const std::string& in() { return statusInIndex(); }
const std::string& out() { return statusNotInIndex(); }

}  // namespace

TEST(History, IsoTimesAreReadAndWrittenInUtc) {
    EXPECT_EQ(isoUtc(day(0)), "2026-12-01T09:30:00Z");
    const struct {
        const char* text;
        const char* read;  // nullptr: refused
    } cases[] = {
        {"2026-12-01", "2026-12-01T00:00:00Z"},
        {"2026-12-01T09:30:00Z", "2026-12-01T09:30:00Z"},
        {"2999-01-01", "2999-01-01T00:00:00Z"},
        {"2026-02-30", nullptr},
        {"2026-12-1", nullptr},
        {"01.12.2026", nullptr},
        {"2026-12-01T09:30:00", nullptr},
        {"2026-12-01 junk", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto read = parseIsoUtc(c.text);
        if (c.read) EXPECT_EQ(read, std::optional<std::string>(c.read)) << c.text;
        else EXPECT_FALSE(read) << c.text;
    }
}

TEST(History, DefaultFileIsInTheUsersDataFolder) {
    TempDir dir;
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keptData = savedData ? savedData : "", keptHome = savedHome ? savedHome : "";
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    EXPECT_EQ(HistoryStore::defaultPath(), dir.file("data") + "/Veldorik/history.sqlite3");
    {
        HistoryStore store(HistoryStore::defaultPath(), true);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("data/Veldorik").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is the user's alone";
    }
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(HistoryStore::defaultPath(), dir.file(".local/share/Veldorik/history.sqlite3"));
    setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored, as the standard says
    EXPECT_EQ(HistoryStore::defaultPath(), dir.file(".local/share/Veldorik/history.sqlite3"));
    if (savedData) setenv("XDG_DATA_HOME", keptData.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    if (savedHome) setenv("HOME", keptHome.c_str(), 1);
    else unsetenv("HOME");
}

// The data folder is the user's alone: made 0700 with every folder above it that was missing;
// one found open to others is closed, and the caller told; one that cannot be made says why.
TEST(History, TheDataFolderIsPrivate) {
    struct Case {
        const char* name;
        const char* existing;  // made before, with `mode`; nullptr: none
        mode_t mode;
        const char* folder;    // then made private
        bool warned;
    };
    const Case cases[] = {
        {"missing, with the folders above it", nullptr, 0, "a/b/Veldorik", false},
        {"found open to all", "Veldorik", 0755, "Veldorik", true},
        {"found open to the group", "Veldorik", 0750, "Veldorik", true},
        {"found private", "Veldorik", 0700, "Veldorik", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.existing) {
            ASSERT_EQ(::mkdir(dir.file(c.existing).c_str(), c.mode), 0);
            ASSERT_EQ(::chmod(dir.file(c.existing).c_str(), c.mode), 0);  // whatever the umask
        }
        std::string warning, error;
        ASSERT_TRUE(makePrivateFolder(dir.file(c.folder), warning, error)) << error;
        for (std::string made = c.folder; !made.empty();
             made = made.find('/') == std::string::npos ? "" : made.substr(0, made.rfind('/'))) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.file(made).c_str(), &st), 0) << made;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
        }
        if (c.warned) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
            EXPECT_EQ(warning, "the folder " + dir.file(c.folder) + " was open to other users (mode " +
                                   mode + "); it is made private (0700)");
        } else {
            EXPECT_EQ(warning, "");
        }
    }
    TempDir dir;
    writeFile(dir.file("file"), "");
    std::string warning, error;
    EXPECT_FALSE(makePrivateFolder(dir.file("file/Veldorik"), warning, error));
    EXPECT_EQ(error, "cannot make the folder " + dir.file("file/Veldorik") + ": Not a directory");
}

// A file that is not our history is refused with its name, and left exactly as it was.
TEST(History, ForeignFilesAreRefusedAndLeftByteForByte) {
    TempDir dir;
    const auto makeSqlite = [&](const std::string& name, const std::string& sql) {
        sqlite::Database db(dir.file(name), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.exec(sql);
        return dir.file(name);
    };
    writeFile(dir.file("notes.txt"), "page list, not a database\n");
    writeFile(dir.file("empty"), "");
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {dir.file("notes.txt"), "it is not an SQLite database"},
        {dir.file("empty"), "it is empty"},
        {makeSqlite("firefox.sqlite", "PRAGMA application_id = 1234; CREATE TABLE moz_places "
                                      "(id INTEGER PRIMARY KEY, url TEXT); "
                                      "INSERT INTO moz_places (url) VALUES ('https://a.ru/');"),
         "another program's SQLite database (application id 0x000004D2)"},
        {makeSqlite("plain.sqlite", "CREATE TABLE checks (page TEXT); "
                                    "INSERT INTO checks VALUES ('a.ru');"),
         "without Veldorik's application id"},
        {makeSqlite("newer.sqlite", "PRAGMA application_id = " +
                                        std::to_string(HistoryStore::kApplicationId) +
                                        "; PRAGMA user_version = 99; CREATE TABLE future (x);"),
         "written by a newer Veldorik (history version 99"},
        {dir.path().string(), "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const bool isFile = c.path != dir.path().string();
        const std::string before = isFile ? readFile(c.path) : "";
        try {
            HistoryStore store(c.path);
            ADD_FAILURE() << "opened";
        } catch (const HistoryError& e) {
            EXPECT_TRUE(e.foreign());
            EXPECT_NE(std::string(e.what()).find(c.path + " is not a Veldorik history"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        if (isFile) {
            EXPECT_EQ(readFile(c.path), before) << "the file is left byte for byte";
        }
    }
}

// A file of the first schema, as the first version of the history wrote it, is brought up to
// date, and its checks count as earlier checks.
TEST(History, FirstSchemaIsMigrated) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    writeOldHistory(path, R"sql(
CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, program TEXT NOT NULL,
    backend TEXT NOT NULL, exact INTEGER NOT NULL);
CREATE TABLE checks (id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, checked_at TEXT NOT NULL,
    line INTEGER NOT NULL, page TEXT NOT NULL, anchor TEXT NOT NULL, exact INTEGER NOT NULL,
    address TEXT NOT NULL, page_state INTEGER NOT NULL, page_verdict TEXT NOT NULL,
    link_state INTEGER NOT NULL, link_verdict TEXT NOT NULL, error TEXT NOT NULL);
CREATE TABLE queries (check_id INTEGER NOT NULL REFERENCES checks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL, query TEXT NOT NULL, http_status INTEGER NOT NULL,
    request_id TEXT NOT NULL, PRIMARY KEY (check_id, position));
PRAGMA user_version = 1;
INSERT INTO runs VALUES (1, '2026-12-01T09:00:00Z', 'veldorik', 'html', 1);
INSERT INTO checks VALUES (1, 1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a.ru/слон',
    1, 'есть в индексе', 1, 'есть в индексе', '');
INSERT INTO queries VALUES (1, 0, 'url:a.ru', 200, '');
)sql");
    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    store.beginRun(checkerRun());
    const auto previous = store.keep(row("a.ru", "слон", out(), out()), day(7));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->checkedAt, "2026-12-01T09:30:00Z");
    EXPECT_EQ(previous->pageVerdict, in());
    const VerdictChange change = compareVerdicts(*previous, out(), out());
    EXPECT_TRUE(change.changed && change.pageLost && change.linkLost);
    const auto latest = store.latest({});
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].backend, "cloud");
}

// The previous check is the last one of an earlier run that gave a verdict: a failed check is
// skipped, and neither a second line of the same run nor a resumed run hides a loss.
TEST(History, PreviousCheckIsTheLastVerdictOfAnEarlierRun) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    store.beginRun(checkerRun());
    EXPECT_FALSE(store.keep(row("a.ru", "слон", in(), in()), day(0))) << "nothing before";
    store.keep(row("b.ru", "", in(), statusNotChecked()), day(0));

    store.beginRun(checkerRun());
    auto previous = store.keep(row("a.ru", "слон", "ошибка: код 2", "ошибка: код 2"), day(1));
    ASSERT_TRUE(previous);
    EXPECT_FALSE(compareVerdicts(*previous, "ошибка: код 2", "ошибка: код 2").changed)
        << "a failed check is no change";

    // A week later: the page is gone, and the list has it on two lines.
    store.beginRun(checkerRun(dir.file("out.jsonl")));
    for (std::size_t line : {1u, 2u}) {
        previous = store.keep(row("a.ru", "слон", out(), out(), line), day(7));
        ASSERT_TRUE(previous);
        EXPECT_EQ(previous->checkedAt, "2026-12-01T09:30:00Z") << "line " << line;
        const VerdictChange change = compareVerdicts(*previous, out(), out());
        EXPECT_TRUE(change.pageLost && change.linkLost) << "line " << line;
    }
    // The run was stopped and is resumed: its rows asked again still compare with the week before.
    store.beginRun(checkerRun(dir.file("out.jsonl"), true));
    previous = store.keep(row("a.ru", "слон", out(), out(), 2), day(7));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->pageVerdict, in());
    // Another mode is another check.
    store.beginRun({"veldorik", "html", false, {}, false, {}});
    EXPECT_FALSE(store.keep(row("a.ru", "слон", out(), out()), day(8)));
    // A link not asked is no verdict to lose.
    store.beginRun(checkerRun());
    previous = store.keep(row("b.ru", "", out(), statusNotChecked()), day(9));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->linkVerdict, std::nullopt);
    const VerdictChange change = compareVerdicts(*previous, out(), statusNotChecked());
    EXPECT_TRUE(change.pageLost);
    EXPECT_FALSE(change.linkLost);
}

// The latest check of each page, anchor and mode, with its previous check, and the filters.
TEST(History, LatestChecksWithTheirPreviousOnes) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    store.beginRun(checkerRun());
    store.keep(row("a.ru", "слон", in(), in()), day(0));
    store.keep(row("b.ru", "кит", in(), out(), 2), day(0));
    store.beginRun(checkerRun());
    store.keep(row("a.ru", "слон", in(), out()), day(7));
    store.keep(row("b.ru", "кит", in(), out(), 2), day(7));
    store.keep(row("c.ru", "", out(), statusNotChecked(), 3), day(7));

    const auto all = store.latest({});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].page, "a.ru");
    EXPECT_EQ(all[0].checkedAt, "2026-12-08T09:30:00Z");
    EXPECT_EQ(all[0].cells[2], out());
    ASSERT_TRUE(all[0].previous);
    EXPECT_EQ(all[0].previous->linkVerdict, in());
    ASSERT_EQ(all[0].queries.size(), 1u);
    EXPECT_EQ(all[0].queries[0].requestId, "req-a.ru");
    EXPECT_FALSE(all[2].previous);

    const auto changed = store.latest({.changedOnly = true});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].page, "a.ru");
    EXPECT_EQ(store.latest({.page = "b.ru"}).size(), 1u);
    EXPECT_EQ(store.latest({.page = "b"}).size(), 0u) << "the page is matched whole";
    EXPECT_EQ(store.latest({.since = "2026-12-08T09:30:00Z"}).size(), 3u);
    EXPECT_EQ(store.latest({.since = "2026-12-09T00:00:00Z"}).size(), 0u);

    // One row's checks, newest first, for the window's dialog; then the history emptied.
    const auto checks = store.checksOf("a.ru", "слон", true);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].cells[2], out());
    EXPECT_EQ(checks[1].cells[2], in());
    EXPECT_TRUE(store.checksOf("a.ru", "слон", false).empty());
    store.clear();
    EXPECT_TRUE(store.latest({}).empty());
    store.beginRun(checkerRun());
    EXPECT_FALSE(store.keep(row("a.ru", "слон", in(), in()), day(9))) << "nothing before now";
}

// Two programs writing at once (the window and a cron run) each keep every row; even the file's
// creation may happen at once.
TEST(History, TwoWritersAtOnce) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    constexpr int kRows = 150;
    const auto writer = [&](const std::string& prefix, std::string& failure) {
        try {
            HistoryStore store(path);
            store.beginRun(checkerRun());
            for (int i = 0; i < kRows; ++i)
                store.keep(row(prefix + std::to_string(i) + ".ru", "слон", in(), in()), day(0));
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    std::string failureA, failureB;
    std::thread a(writer, "a", std::ref(failureA)), b(writer, "b", std::ref(failureB));
    a.join();
    b.join();
    EXPECT_EQ(failureA, "");
    EXPECT_EQ(failureB, "");
    HistoryStore store(path);
    EXPECT_EQ(store.latest({}).size(), 2u * kRows);
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A new history on a full disk: whatever write the disk refuses, from the first byte to past the
// whole schema and its checkpoint, the failure says so and leaves nothing behind (no history
// file, no temporary file, no log), and the next program, with room on the disk, makes a history
// that works.
TEST(History, NewHistoryOnAFullDisk) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    bool made = false;
    sqlite3_int64 budget = 0;
    for (; !made && budget <= 1 << 20; budget += 1000) {
        SCOPED_TRACE("a disk with room for " + std::to_string(budget) + " bytes");
        {
            FullDiskVfs disk(budget);
            try {
                HistoryStore store(path, {.makeFolder = false, .snapshot = false,
                                          .vfs = FullDiskVfs::kName});
                made = true;
                EXPECT_FALSE(disk.refused());
            } catch (const HistoryError& e) {
                EXPECT_TRUE(disk.refused()) << e.what();
                EXPECT_FALSE(e.foreign());
                EXPECT_EQ(std::string(e.what()),
                          "the history " + path + ": cannot create it: database or disk is full");
            }
        }
        if (made) break;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
        {
            HistoryStore store(path);
            store.beginRun(checkerRun());
            store.keep(row("a.ru", "слон", in(), in()), day(0));
            EXPECT_EQ(store.latest({}).size(), 1u);
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"history.sqlite3"});
        std::filesystem::remove(path);
    }
    ASSERT_TRUE(made) << "no budget up to 1 MiB was enough for a new history";
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"history.sqlite3"});
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    HistoryStore store(path);
    store.beginRun(checkerRun());
    store.keep(row("a.ru", "слон", in(), in()), day(0));
    EXPECT_EQ(store.latest({}).size(), 1u);
}

// A file of the second schema (the last one before the live check) is brought up to date: its
// checks stay earlier checks, without a live verdict, and a live verdict is kept from now on.
TEST(History, SecondSchemaIsMigrated) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    writeOldHistory(path, R"sql(
CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, program TEXT NOT NULL,
    backend TEXT NOT NULL, exact INTEGER NOT NULL, session INTEGER, results_file TEXT);
CREATE TABLE checks (id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, checked_at TEXT NOT NULL,
    line INTEGER NOT NULL, page TEXT NOT NULL, anchor TEXT NOT NULL, exact INTEGER NOT NULL,
    address TEXT NOT NULL, page_state INTEGER NOT NULL, page_verdict TEXT NOT NULL,
    link_state INTEGER NOT NULL, link_verdict TEXT NOT NULL, error TEXT NOT NULL);
CREATE TABLE queries (check_id INTEGER NOT NULL REFERENCES checks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL, query TEXT NOT NULL, http_status INTEGER NOT NULL,
    request_id TEXT NOT NULL, reqid TEXT NOT NULL DEFAULT '', PRIMARY KEY (check_id, position));
CREATE INDEX checks_by_key ON checks (page, anchor, exact, checked_at);
PRAGMA user_version = 2;
INSERT INTO runs VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'cloud', 1, 1, NULL);
INSERT INTO checks VALUES (1, 1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a.ru/слон',
    1, 'есть в индексе', 1, 'есть в индексе', '');
INSERT INTO queries VALUES (1, 0, 'url:a.ru', 200, 'x-1', 'r-1');
)sql");
    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    const auto old = store.latest({});
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].liveCell, "");
    ASSERT_EQ(old[0].queries.size(), 1u);
    EXPECT_EQ(old[0].queries[0].reqid, "r-1");

    store.beginRun(checkerRun());
    auto previous = store.keep(withLive(row("a.ru", "слон", in(), in()), "есть"), day(7));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->checkedAt, "2026-12-01T09:30:00Z");
    EXPECT_EQ(previous->liveVerdict, std::nullopt) << "the old check had no live verdict";
    EXPECT_FALSE(compareVerdicts(*previous, in(), in(), "есть").changed);

    store.beginRun(checkerRun());
    previous = store.keep(withLive(row("a.ru", "слон", in(), in()), "нет ссылки"), day(8));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->liveVerdict, "есть");
    EXPECT_TRUE(compareVerdicts(*previous, in(), in(), "нет ссылки").liveLost);
    const auto latest = store.latest({.changedOnly = true});
    ASSERT_EQ(latest.size(), 1u) << "a live verdict alone is a change";
    EXPECT_EQ(latest[0].liveCell, "нет ссылки");
    ASSERT_TRUE(latest[0].previous);
    EXPECT_EQ(latest[0].previous->liveVerdict, "есть");
}

// What a live verdict against the previous one is: a link gone from its page (or its page gone)
// is a loss; a link still there but no longer counted, or one come back, is a change.
TEST(History, LiveVerdictChanges) {
    struct Case {
        std::optional<std::string> before;
        std::string now;
        bool changed, lost;
    };
    const Case cases[] = {
        {"есть", "есть", false, false},
        {"есть", "нет ссылки", true, true},
        {"есть", "другой текст ссылки", true, true},
        {"есть", "нет страницы (HTTP 404)", true, true},
        {"есть, но nofollow", "нет страницы (HTTP 410)", true, true},
        {"есть, но в noindex", "нет ссылки", true, true},
        {"есть", "есть, но nofollow", true, false},
        {"есть, но nofollow", "есть, но nofollow, в noindex", true, false},
        {"есть, но nofollow", "есть", true, false},
        {"нет ссылки", "есть", true, false},
        {"нет ссылки", "нет страницы (HTTP 404)", true, false},
        {"есть", "ошибка: HTTP 500", false, false},  // a failure is no verdict
        {"есть", "", false, false},                  // not checked live this time
        {std::nullopt, "нет ссылки", false, false},  // nothing to compare with
        // A link moved to another page of the acceptor's site is lost; a row without a target
        // to look for has no verdict, then or now.
        {"есть", "ссылка на другую страницу", true, true},
        {"есть, но nofollow", "ссылка на другую страницу", true, true},
        {"ссылка на другую страницу", "есть", true, false},
        {"нет ссылки", "ссылка на другую страницу", true, false},
        {"ссылка на другую страницу", "ссылка на другую страницу", false, false},
        {"есть", "не проверялась", false, false},
        {"не проверялась", "нет ссылки", false, false},
        {"не проверялась", "есть", false, false},
    };
    for (const Case& c : cases) {
        PreviousCheck previous{"2026-12-01T09:30:00Z", in(), in(), c.before};
        const VerdictChange change = compareVerdicts(previous, in(), in(), c.now);
        EXPECT_EQ(change.changed, c.changed) << c.before.value_or("-") << " -> " << c.now;
        EXPECT_EQ(change.liveLost, c.lost) << c.before.value_or("-") << " -> " << c.now;
        EXPECT_FALSE(change.pageLost || change.linkLost);
    }
}

// A loss, a gain or another change, for each kind of verdict: the one decision the grid colours,
// the history's --changed and the summary's losses all read. A row's change agrees with it cell
// by cell.
TEST(History, VerdictChangeOfEachKind) {
    const std::string out = statusNotInIndex(), links = statusLinksOnly();
    struct Case {
        VerdictKind kind;
        std::optional<std::string> before;
        std::string now;
        Change change;
    };
    const Case cases[] = {
        {VerdictKind::Index, in(), in(), Change::None},
        {VerdictKind::Index, in(), out, Change::Lost},
        {VerdictKind::Index, in(), links, Change::Lost},
        {VerdictKind::Index, out, in(), Change::Gained},
        {VerdictKind::Index, links, in(), Change::Gained},
        {VerdictKind::Index, out, links, Change::Other},
        {VerdictKind::Index, in(), rowFailureCell("код 2"), Change::None},
        {VerdictKind::Index, in(), statusNotChecked(), Change::None},
        {VerdictKind::Index, in(), statusStopped(), Change::None},
        {VerdictKind::Index, std::nullopt, out, Change::None},
        {VerdictKind::Live, "есть", "нет ссылки", Change::Lost},
        {VerdictKind::Live, "есть, но nofollow", "нет страницы (HTTP 404)", Change::Lost},
        {VerdictKind::Live, "нет ссылки", "есть", Change::Gained},
        {VerdictKind::Live, "другой текст ссылки", "есть, но nofollow", Change::Gained},
        {VerdictKind::Live, "есть", "есть, но nofollow", Change::Other},
        {VerdictKind::Live, "нет ссылки", "другой текст ссылки", Change::Other},
        {VerdictKind::Live, "есть", "есть", Change::None},
        {VerdictKind::Live, "есть", "ошибка: HTTP 500", Change::None},
        {VerdictKind::Live, "есть", "", Change::None},
        {VerdictKind::Live, std::nullopt, "есть", Change::None},
        {VerdictKind::Live, "есть", "ссылка на другую страницу", Change::Lost},
        {VerdictKind::Live, "ссылка на другую страницу", "есть, но ugc", Change::Gained},
        {VerdictKind::Live, "другой текст ссылки", "ссылка на другую страницу", Change::Other},
        {VerdictKind::Live, "есть", statusNotChecked(), Change::None},
        {VerdictKind::Live, statusNotChecked(), "нет ссылки", Change::None},
    };
    for (const Case& c : cases) {
        const std::string what = c.before.value_or("-") + " -> " + c.now;
        EXPECT_EQ(verdictChange(c.kind, c.before, c.now), c.change) << what;
        PreviousCheck previous{"2026-12-01T09:30:00Z", std::nullopt, std::nullopt, std::nullopt};
        VerdictChange row;
        if (c.kind == VerdictKind::Index) {
            previous.linkVerdict = c.before;
            row = compareVerdicts(previous, in(), c.now);
        } else {
            previous.liveVerdict = c.before;
            row = compareVerdicts(previous, in(), in(), c.now);
        }
        EXPECT_EQ(row.changed, c.change != Change::None) << what;
        EXPECT_EQ(row.linkLost || row.liveLost, c.change == Change::Lost) << what;
    }
}

// A live check that failed is no verdict to compare with; a live-only run (the index not asked)
// still has a previous check.
TEST(History, LiveOnlyChecksAndFailures) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    const std::string none = statusNotChecked();
    store.beginRun(checkerRun());
    store.keep(withLive(row("a.ru", "слон", none, none), "есть, но nofollow"), day(0));
    store.beginRun(checkerRun());
    auto previous =
        store.keep(withLive(row("a.ru", "слон", none, none), "", "HTTP 503"), day(1));
    ASSERT_TRUE(previous) << "a live verdict alone makes an earlier check";
    EXPECT_EQ(previous->pageVerdict, std::nullopt);
    EXPECT_EQ(previous->liveVerdict, "есть, но nofollow");
    store.beginRun(checkerRun());
    previous = store.keep(withLive(row("a.ru", "слон", none, none), "другой текст ссылки"), day(2));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->checkedAt, "2026-12-01T09:30:00Z") << "the failed check is skipped";
    const auto checks = store.checksOf("a.ru", "слон", true);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[1].liveCell, "ошибка: HTTP 503");
    EXPECT_EQ(checks[1].error, "HTTP 503");
}

// A file of the third schema, made by that version's own steps and holding what its keep()
// wrote, is brought up to date: its checks are those of lists (no acceptor), still earlier checks
// of the same lines, and never of a table's line with an acceptor.
TEST(History, ThirdSchemaIsMigrated) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    writeSchemaOf(path, 3, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'html', 1, NULL, 1);
INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, live_state, live_verdict)
    VALUES (1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a.ru/слон', 1, 'есть в индексе',
    1, 'есть в индексе', '', 1, 'есть');
INSERT INTO queries (check_id, position, query, http_status, request_id, reqid)
    VALUES (1, 0, 'url:a.ru', 200, 'x-1', '');
)sql");
    ASSERT_EQ(schemaVersion(path), 3);

    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    const auto old = store.latest({});
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].acceptor, "");
    EXPECT_EQ(old[0].donor, "");
    EXPECT_TRUE(old[0].others.empty());
    EXPECT_EQ(old[0].status, 0);
    EXPECT_EQ(old[0].line, 1u);
    EXPECT_EQ(old[0].liveCell, "есть");
    ASSERT_EQ(store.runHeads(std::nullopt).size(), 1u);
    EXPECT_TRUE(store.runHeads(std::nullopt)[0].otherHeaders.empty());

    store.beginRun(tableRun({"Цена"}));
    EXPECT_FALSE(store.keep(onTable(withLive(row("a.ru", "слон", in(), in()), "есть"),
                                    "https://a.ru", "mysite.ru/shop", {"500"}),
                            day(7)))
        << "a line with an acceptor is another check";
    const auto previous =
        store.keep(withLive(row("a.ru", "слон", in(), in()), "нет ссылки"), day(7));
    ASSERT_TRUE(previous) << "a list's line has the old check as its previous one";
    EXPECT_EQ(previous->checkedAt, "2026-12-01T09:30:00Z");
    EXPECT_EQ(previous->liveVerdict, "есть");
    EXPECT_EQ(store.latest({}).size(), 2u);
}

// A table's line keeps its acceptor, other columns and the live check's details; its previous
// check is that of the same page, anchor, mode and acceptor, and the latest checks are one per
// acceptor.
TEST(History, TheAcceptorIsPartOfTheCheck) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    const auto live = [](RowResult r, const std::string& verdict, const std::string& href) {
        r = withLive(std::move(r), verdict);
        r.live->href = href;
        r.live->rel = {"nofollow", "sponsored"};
        r.live->status = 203;
        r.live->url = "https://" + r.page + "/final";
        return r;
    };
    store.beginRun(tableRun({"Цена", "Биржа"}));
    store.keep(onTable(live(row("d.ru/p", "окна", in(), in(), 2), "есть", "https://my.ru/shop"),
                       "https://www.d.ru/p", "my.ru/shop", {"500", "=1+1"}),
               day(0));
    store.keep(onTable(live(row("d.ru/p", "окна", in(), in(), 3), "есть", "https://my.ru/"),
                       "d.ru/p", "my.ru/", {"700", ""}),
               day(0));
    store.keep(row("d.ru/p", "окна", in(), out(), 1), day(0));  // a list's line, no acceptor

    store.beginRun(tableRun({"Дата"}, "xml"));
    auto previous = store.keep(onTable(live(row("d.ru/p", "окна", in(), in(), 2),
                                            "ссылка на другую страницу", "https://my.ru/other"),
                                       "d.ru/p", "my.ru/shop", {"2026-11-02"}),
                               day(7));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->liveVerdict, "есть");
    EXPECT_EQ(previous->linkVerdict, in()) << "not the list line's verdict";
    previous = store.keep(row("d.ru/p", "окна", in(), in(), 1), day(7));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->linkVerdict, out()) << "a list's line compares with a list's line";
    EXPECT_EQ(previous->liveVerdict, std::nullopt);

    const auto latest = store.latest({});
    ASSERT_EQ(latest.size(), 3u) << "one a page, anchor, mode and acceptor";
    EXPECT_EQ(latest[0].acceptor, "");
    EXPECT_EQ(latest[1].acceptor, "my.ru/");
    EXPECT_EQ(latest[2].acceptor, "my.ru/shop");
    const HistoryCheck& shop = latest[2];
    EXPECT_EQ(shop.checkedAt, "2026-12-08T09:30:00Z");
    EXPECT_EQ(shop.line, 2u);
    EXPECT_EQ(shop.backend, "xml");
    EXPECT_EQ(shop.donor, "d.ru/p");
    EXPECT_EQ(shop.otherHeaders, (std::vector<std::string>{"Дата"}));
    EXPECT_EQ(shop.others, (std::vector<std::string>{"2026-11-02"}));
    EXPECT_EQ(shop.href, "https://my.ru/other");
    EXPECT_EQ(shop.rel, "nofollow sponsored");
    EXPECT_EQ(shop.status, 203);
    EXPECT_EQ(shop.finalAddress, "https://d.ru/p/final");
    ASSERT_TRUE(shop.previous);
    EXPECT_EQ(shop.previous->liveVerdict, "есть");
    const HistoryCheck& site = latest[1];
    EXPECT_EQ(site.donor, "d.ru/p");
    EXPECT_EQ(site.otherHeaders, (std::vector<std::string>{"Цена", "Биржа"}));
    EXPECT_EQ(site.others, (std::vector<std::string>{"700", ""}));
    EXPECT_FALSE(site.previous);
    EXPECT_EQ(latest[0].status, 0) << "no live check";
    EXPECT_EQ(latest[0].href, "");

    EXPECT_EQ(store.checksOf("d.ru/p", "окна", true, "my.ru/shop").size(), 2u);
    EXPECT_EQ(store.checksOf("d.ru/p", "окна", true, "my.ru/").size(), 1u);
    EXPECT_EQ(store.checksOf("d.ru/p", "окна", true).size(), 2u);

    const auto heads = store.runHeads(std::nullopt);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].otherHeaders, (std::vector<std::string>{"Цена", "Биржа"}));
    EXPECT_EQ(heads[1].backend, "xml");
    EXPECT_EQ(store.runHeads("2026-12-05").size(), 1u);
}

// The runs for "История": oldest first, each counted by the last check of each of its lines (a
// resumed run is one with the run it goes on with), those with checks since a date.
TEST(History, RunsWithWhatEachFound) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    const std::string none = statusNotChecked();
    EXPECT_TRUE(store.runs(std::nullopt).empty());

    store.beginRun(checkerRun(dir.file("out.jsonl")));
    store.keep(withLive(row("a.ru", "слон", in(), in(), 1), "есть"), day(0));
    store.keep(withLive(row("b.ru", "кит", in(), out(), 2), "есть, но nofollow"), day(0));
    store.keep(withLive(row("c.ru", "кот", "ошибка: код 2", none, 3), "нет ссылки"), day(0));
    // Resumed: line 3 asked again, line 4 new.
    store.beginRun(checkerRun(dir.file("out.jsonl"), true));
    store.keep(withLive(row("c.ru", "кот", in(), in(), 3), "", "HTTP 503"), day(1));
    store.keep(row("d.ru", "пёс", out(), none, 4), day(1));

    store.beginRun(checkerRun());
    store.keep(row("a.ru", "слон", in(), statusLinksOnly(), 1), day(7));
    store.beginRun(checkerRun());  // a run that kept nothing

    const auto all = store.runs(std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].lines, 4u);
    EXPECT_EQ(all[0].pagesIndexed, 3u);
    EXPECT_EQ(all[0].linksIndexed, 2u);
    EXPECT_EQ(all[0].liveFound, 2u) << "a failed live check asked again counts as failed";
    EXPECT_EQ(all[1].lines, 1u);
    EXPECT_EQ(all[1].pagesIndexed, 1u);
    EXPECT_EQ(all[1].linksIndexed, 0u);
    EXPECT_EQ(all[1].liveFound, 0u);
    EXPECT_LE(all[0].when, all[1].when);
    EXPECT_LE(std::abs(all[1].when - std::time(nullptr)), 600) << "when the run began";

    const auto since = store.runs("2026-12-02");
    ASSERT_EQ(since.size(), 2u) << "the resumed session has checks since then";
    EXPECT_EQ(since[0].lines, 4u) << "counted whole";
    EXPECT_EQ(store.runs("2026-12-08").size(), 1u);
    EXPECT_TRUE(store.runs("2026-12-09").empty());
}
