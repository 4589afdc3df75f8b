#include "history/HistoryMigration.h"

#include "base/ListLine.h"
#include "history/HistoryFile.h"
#include "history/HistoryStore.h"
#include "history/LossRecord.h"
#include "history/Sqlite.h"

namespace veldorik {
namespace {

constexpr int kBusyTimeoutMs = 30'000;

// The step that adds the record of a loss's life: each loss of a link (lost at, back at, dealt
// with at and the user's note; what it took, LossKind bits, and the verdicts before it) and when
// it was told on each channel. A file that had none gets the losses of its checks (deriveLosses).
constexpr std::string_view kLossesStep = R"sql(
CREATE TABLE losses (
    id INTEGER PRIMARY KEY,
    page TEXT NOT NULL,
    anchor TEXT NOT NULL,
    exact INTEGER NOT NULL,
    acceptor TEXT NOT NULL,
    lost_check INTEGER NOT NULL REFERENCES checks(id),
    lost_at TEXT NOT NULL,
    back_check INTEGER REFERENCES checks(id),
    back_at TEXT,
    dealt_at TEXT,
    dealt_note TEXT NOT NULL DEFAULT '',
    kinds INTEGER NOT NULL DEFAULT 0,
    was_at TEXT NOT NULL DEFAULT '',
    was_page TEXT,
    was_link TEXT,
    was_live TEXT
);
CREATE INDEX losses_open ON losses (page, anchor, exact, acceptor) WHERE back_at IS NULL;
CREATE INDEX losses_by_time ON losses (lost_at);
CREATE TABLE loss_told (
    loss INTEGER NOT NULL REFERENCES losses(id) ON DELETE CASCADE,
    channel TEXT NOT NULL,
    told_at TEXT NOT NULL,
    PRIMARY KEY (loss, channel)
);
)sql";

// The schema, one step a version: step i brings a file of version i to version i + 1. A step once
// shipped never changes; a new version adds a step.
constexpr std::string_view kSchemaSteps[HistoryStore::kSchemaVersion] = {
    // 1: runs, their rows and the queries of each.
    R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    started_at TEXT NOT NULL,
    program TEXT NOT NULL,
    backend TEXT NOT NULL,
    exact INTEGER NOT NULL
);
CREATE TABLE checks (
    id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    checked_at TEXT NOT NULL,
    line INTEGER NOT NULL,
    page TEXT NOT NULL,
    anchor TEXT NOT NULL,
    exact INTEGER NOT NULL,
    address TEXT NOT NULL,
    page_state INTEGER NOT NULL,
    page_verdict TEXT NOT NULL,
    link_state INTEGER NOT NULL,
    link_verdict TEXT NOT NULL,
    error TEXT NOT NULL
);
CREATE TABLE queries (
    check_id INTEGER NOT NULL REFERENCES checks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    query TEXT NOT NULL,
    http_status INTEGER NOT NULL,
    request_id TEXT NOT NULL,
    PRIMARY KEY (check_id, position)
);
)sql",
    // 2: a resumed run goes on as the same session as the run it resumes; the API document's
    // reqid beside the answer's x-request-id; the rows found by page, anchor and mode.
    R"sql(
ALTER TABLE runs ADD COLUMN session INTEGER;
UPDATE runs SET session = id;
ALTER TABLE runs ADD COLUMN results_file TEXT;
ALTER TABLE queries ADD COLUMN reqid TEXT NOT NULL DEFAULT '';
CREATE INDEX checks_by_key ON checks (page, anchor, exact, checked_at);
)sql",
    // 3: the live check of the donor page, its state coded as page_state and link_state are.
    R"sql(
ALTER TABLE checks ADD COLUMN live_state INTEGER NOT NULL DEFAULT 0;
ALTER TABLE checks ADD COLUMN live_verdict TEXT NOT NULL DEFAULT '';
)sql",
    // 4: a table's line: its donor as written, its acceptor (part of what makes a check the same
    // check again) and other columns (a JSON array, under the run's other_headers); the live
    // check's link (href, rel space-joined), HTTP status and final address.
    R"sql(
ALTER TABLE runs ADD COLUMN other_headers TEXT NOT NULL DEFAULT '[]';
ALTER TABLE checks ADD COLUMN donor TEXT NOT NULL DEFAULT '';
ALTER TABLE checks ADD COLUMN acceptor TEXT NOT NULL DEFAULT '';
ALTER TABLE checks ADD COLUMN others TEXT NOT NULL DEFAULT '[]';
ALTER TABLE checks ADD COLUMN live_href TEXT NOT NULL DEFAULT '';
ALTER TABLE checks ADD COLUMN live_rel TEXT NOT NULL DEFAULT '';
ALTER TABLE checks ADD COLUMN live_status INTEGER NOT NULL DEFAULT 0;
ALTER TABLE checks ADD COLUMN live_url TEXT NOT NULL DEFAULT '';
DROP INDEX checks_by_key;
CREATE INDEX checks_by_key ON checks (page, anchor, exact, acceptor, checked_at);
CREATE INDEX checks_by_run ON checks (run_id);
)sql",
    // 5: what robots.txt said of the page the link was found on, and the page as Yandex's robot
    // was shown it: each the JSON the results' live object gives it ('' when there was none).
    R"sql(
ALTER TABLE checks ADD COLUMN live_robots_txt TEXT NOT NULL DEFAULT '';
ALTER TABLE checks ADD COLUMN live_robot_view TEXT NOT NULL DEFAULT '';
)sql",
    // 6: the record of a loss's life, and when each was told.
    kLossesStep,
    // 7: Yandex's copy of the page (the saved copy's time and the document's modtime) and the
    // table's terms of the link (placement, warranty, price, exchange), the copy's disagreement
    // with the live page and a loss's warranty: a row only for the checks that have any of them.
    R"sql(
CREATE TABLE check_terms (
    check_id INTEGER PRIMARY KEY REFERENCES checks(id) ON DELETE CASCADE,
    copy_date TEXT,
    modtime TEXT,
    placed TEXT,
    warranty_until TEXT,
    price TEXT,
    currency TEXT,
    exchange TEXT,
    mismatch TEXT,
    lost_in_warranty INTEGER
);
)sql",
    // 8: the pages, anchors and acceptors of the checks and losses kept under the list rule
    // (base/ListLine.h: a line break or a no-break space becomes a space, by list_line()), as
    // the rows of both front ends are now read and looked up, so that a row's earlier check is
    // found again.
    R"sql(
UPDATE checks SET page = list_line(page), anchor = list_line(anchor),
    acceptor = list_line(acceptor)
WHERE page <> list_line(page) OR anchor <> list_line(anchor) OR acceptor <> list_line(acceptor);
UPDATE losses SET page = list_line(page), anchor = list_line(anchor),
    acceptor = list_line(acceptor)
WHERE page <> list_line(page) OR anchor <> list_line(anchor) OR acceptor <> list_line(acceptor);
)sql",
    // 9: the latest state of every tracked link (page, anchor, mode, acceptor), kept on write by
    // a trigger on checks: its latest check and verdicts, since when its state holds, what kind
    // of state it is (0 fine, 1 lost, 2 failing) and whether the user archived it; filled from
    // the checks already kept.
    R"sql(
CREATE TABLE tracked (
    id INTEGER PRIMARY KEY,
    page TEXT NOT NULL,
    anchor TEXT NOT NULL,
    exact INTEGER NOT NULL,
    acceptor TEXT NOT NULL,
    donor TEXT NOT NULL,
    last_check INTEGER NOT NULL REFERENCES checks(id),
    checked_at TEXT NOT NULL,
    page_verdict TEXT NOT NULL,
    link_verdict TEXT NOT NULL,
    live_verdict TEXT NOT NULL,
    kind INTEGER NOT NULL,
    state TEXT NOT NULL,
    since TEXT NOT NULL,
    archived INTEGER NOT NULL DEFAULT 0,
    UNIQUE (page, anchor, exact, acceptor)
);
CREATE VIEW check_states AS SELECT c.*,
    CASE WHEN c.error <> '' THEN 2
         WHEN (c.page_state = 1 AND c.page_verdict <> 'есть в индексе')
           OR (c.link_state = 1 AND c.link_verdict <> 'есть в индексе')
           OR (c.live_state = 1 AND c.live_verdict <> 'есть'
               AND c.live_verdict NOT LIKE 'есть, но %') THEN 1
         ELSE 0 END AS kind,
    CASE WHEN c.error <> '' THEN '!'
         ELSE c.page_verdict || char(31) || c.link_verdict || char(31) || c.live_verdict
    END AS state
    FROM checks c;
INSERT INTO tracked (page, anchor, exact, acceptor, donor, last_check, checked_at, page_verdict,
    link_verdict, live_verdict, kind, state, since)
SELECT page, anchor, exact, acceptor, donor, id, checked_at, page_verdict, link_verdict,
    live_verdict, kind, state, checked_at FROM check_states WHERE true ORDER BY checked_at, id
ON CONFLICT (page, anchor, exact, acceptor) DO UPDATE SET donor = excluded.donor,
    last_check = excluded.last_check, checked_at = excluded.checked_at,
    page_verdict = excluded.page_verdict, link_verdict = excluded.link_verdict,
    live_verdict = excluded.live_verdict, kind = excluded.kind,
    since = CASE WHEN tracked.state = excluded.state THEN tracked.since ELSE excluded.since END,
    state = excluded.state;
CREATE TRIGGER tracked_on_check AFTER INSERT ON checks BEGIN
INSERT INTO tracked (page, anchor, exact, acceptor, donor, last_check, checked_at, page_verdict,
    link_verdict, live_verdict, kind, state, since)
SELECT page, anchor, exact, acceptor, donor, id, checked_at, page_verdict, link_verdict,
    live_verdict, kind, state, checked_at FROM check_states WHERE id = new.id
ON CONFLICT (page, anchor, exact, acceptor) DO UPDATE SET donor = excluded.donor,
    last_check = excluded.last_check, checked_at = excluded.checked_at,
    page_verdict = excluded.page_verdict, link_verdict = excluded.link_verdict,
    live_verdict = excluded.live_verdict, kind = excluded.kind,
    since = CASE WHEN tracked.state = excluded.state THEN tracked.since ELSE excluded.since END,
    state = excluded.state
    WHERE excluded.checked_at >= tracked.checked_at;
END;
CREATE INDEX tracked_by_checked ON tracked (checked_at);
)sql",
    // 10: the page as the browser engine rendered it: the JSON the results' live object gives
    // its render note ('' without rendering).
    R"sql(
ALTER TABLE checks ADD COLUMN live_render TEXT NOT NULL DEFAULT '';
)sql",
    // 11: the files a check left beside it, by kind ('evidence': the page of a lost link as
    // fetched), so that a screenshot can join them.
    R"sql(
CREATE TABLE check_files (
    check_id INTEGER NOT NULL REFERENCES checks(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    path TEXT NOT NULL,
    PRIMARY KEY (check_id, kind, path)
) WITHOUT ROWID;
)sql",
};

}  // namespace

void applySettings(sqlite::Database& db) {
    sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
    // In WAL mode a committed row survives a killed or crashed program without a disk flush at
    // every row (which would cost more than a row's own work on a fast list); a power loss may
    // take the rows since the last checkpoint.
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("PRAGMA foreign_keys = ON");
}

int userVersion(sqlite::Database& db) {
    sqlite::Statement s = db.prepare("PRAGMA user_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

namespace {

// list_line(text): the text as one line of a list (listLine), for the schema's steps.
void listLineFunction(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const std::string line =
        listLine({text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))});
    sqlite3_result_text(context, line.data(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
}

}  // namespace

void runSchemaSteps(sqlite::Database& db, int from, int to) {
    sqlite3_create_function(db.handle(), "list_line", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, listLineFunction, nullptr, nullptr);
    for (int v = from; v < to; ++v) {
        const std::string_view step = kSchemaSteps[static_cast<std::size_t>(v)];
        db.exec(step);
        if (step.data() == kLossesStep.data()) deriveLosses(db, {});
    }
    db.exec("PRAGMA user_version = " + std::to_string(to));
}

int versionWithLosses() {
    int version = 0;
    for (const std::string_view step : kSchemaSteps) {
        ++version;
        if (step.data() == kLossesStep.data()) return version;
    }
    return 0;
}

void runSchemaSteps(sqlite::Database& db, int from) {
    runSchemaSteps(db, from, HistoryStore::kSchemaVersion);
}

void migrate(sqlite::Database& db, const std::string& path) {
    const auto tooNew = [&](int version) {
        return notAHistory(path, "it was written by a newer Veldorik (history version " +
                                     std::to_string(version) + "; this one knows up to " +
                                     std::to_string(HistoryStore::kSchemaVersion) + ")");
    };
    const int version = userVersion(db);
    if (version > HistoryStore::kSchemaVersion) throw tooNew(version);
    if (version == HistoryStore::kSchemaVersion) return;
    sqlite::Transaction transaction(db);
    // Another writer may have brought it up to date meanwhile.
    const int now = userVersion(db);
    if (now > HistoryStore::kSchemaVersion) throw tooNew(now);
    if (now < HistoryStore::kSchemaVersion) runSchemaSteps(db, now);
    transaction.commit();
}

}  // namespace veldorik
