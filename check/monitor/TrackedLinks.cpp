/*
 * Reads the history's tracked links for the monitor and changes only their archived flag. A
 * LinkFilter becomes a Selection, SQL text plus the values it binds; count and rows put their own
 * SELECT in front, and linkOf turns result rows into TrackedLink. The constructor must first
 * register fold_case, which text filters call, and find out whether the losses table exists, which
 * decides the joins. Database errors leave the methods as historyFailed with the file's path.
 */
#include "monitor/TrackedLinks.h"

#include "history/HistoryFile.h"
#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "live/Words.h"
#include "monitor/FoldedText.h"

namespace veldorik {
namespace {

// Each column's value in SQL, in LinkColumn's order; the note is the open loss's.
constexpr std::array<std::string_view, kLinkColumns> kColumnSql = {
    "CASE WHEN t.donor <> '' THEN t.donor ELSE t.page END",
    "t.acceptor",
    "t.anchor",
    "t.page_verdict",
    "t.link_verdict",
    "t.live_verdict",
    "t.since",
    "t.checked_at",
    "CAST(ct.price AS REAL)",
    "COALESCE(ct.placed, '')",
    "COALESCE(ct.warranty_until, '')",
    "COALESCE(ct.exchange, '')",
    "COALESCE(l.dealt_note, '')",
};

// linkOf reads these columns by position, 0 for t.id to 22 for ct.exchange, so a column added or
// moved here must be changed there too. The names l and ct need both joins in the query.
constexpr std::string_view kRowColumns =
    "SELECT t.id, t.page, t.anchor, t.exact, t.acceptor, t.donor, t.last_check, t.checked_at, "
    "t.since, t.page_verdict, t.link_verdict, t.live_verdict, t.kind, t.archived, l.id, l.lost_at, "
    "l.dealt_at, l.dealt_note, ct.placed, ct.warranty_until, ct.price, ct.currency, ct.exchange";

// The terms of each link's latest check.
constexpr std::string_view kTermsJoin = "LEFT JOIN check_terms ct ON ct.check_id = t.last_check ";

// The text `part` as a LIKE pattern that finds it anywhere.
std::string containing(const std::string& part) {
    // Wraps the text in % and puts a backslash before LIKE's own signs, so they match literally:
    // 5%_a becomes %5\%\_a%. The query must say ESCAPE '\' for this to work. Going byte by byte is
    // fine for UTF-8, whose multibyte characters hold no ASCII bytes.
    std::string pattern = "%";
    for (char c : part) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// What a query of the tracked links is made of: its FROM and WHERE, and the texts it binds.
struct Selection {
    std::string sql;
    // The value at index i belongs to the parameter numbered i + 1.
    std::vector<std::string> values;
};

// The open loss of each link; none from a history without the record of losses.
std::string_view lossJoin(bool losses) {
    return losses ? "LEFT JOIN losses l ON l.page = t.page AND l.anchor = t.anchor AND "
                    "l.exact = t.exact AND l.acceptor = t.acceptor AND l.back_at IS NULL "
                  : "LEFT JOIN (SELECT NULL AS id, NULL AS lost_at, NULL AS dealt_at, "
                    "NULL AS dealt_note) l ON 0 ";
}

// Whether `filter` looks at the open loss of a link (else a count needs no join).
bool looksAtLosses(const LinkFilter& filter) {
    // Sorting by the note is not considered, since only count leaves joins out and it has no
    // order.
    return filter.quick == QuickFilter::OpenLosses ||
           !filter.text[static_cast<std::size_t>(LinkColumn::Note)].empty();
}

// Whether `filter` looks at the terms of a link.
bool looksAtTerms(const LinkFilter& filter) {
    if (filter.quick == QuickFilter::Warranty) return true;
    // These are the columns whose SQL in kColumnSql refers to ct; another column read from the
    // terms must be added here, or a count filtered by it would name a table that is not joined.
    for (LinkColumn c : {LinkColumn::Price, LinkColumn::Placed, LinkColumn::Warranty,
                         LinkColumn::Exchange})
        if (!filter.text[static_cast<std::size_t>(c)].empty()) return true;
    return false;
}

// Builds the part of the query after the column list. `joined` must stay true when the caller
// selects or sorts by columns of l or ct, as rows does; count passes false and gets only the joins
// its conditions use.
Selection selectionOf(const LinkFilter& filter, bool losses, bool joined = true) {
    Selection s;
    s.sql = " FROM tracked t ";
    if (joined || looksAtLosses(filter)) s.sql += lossJoin(losses);
    if (joined || looksAtTerms(filter)) s.sql += kTermsJoin;
    s.sql += filter.quick == QuickFilter::Archived ? "WHERE t.archived = 1" : "WHERE t.archived = 0";
    // Keeps a text for binding and returns its placeholder: the first call gives ?1, the second
    // ?2. Typed text thus never becomes part of the SQL itself.
    const auto value = [&](std::string text) {
        s.values.push_back(std::move(text));
        return "?" + std::to_string(s.values.size());
    };
    // Filters on several columns must all match. Price is compared as the text of a REAL, so 1500
    // is searched as 1500.0. A NULL price matches no pattern, which drops links without terms once
    // that column is filtered.
    for (std::size_t i = 0; i < kLinkColumns; ++i) {
        if (filter.text[i].empty()) continue;
        // Both sides folded as the live check folds text, so that "СЛОН" finds "слон".
        s.sql += " AND fold_case(" + std::string(kColumnSql[i]) + ") LIKE " +
                 value(containing(foldCase(filter.text[i]))) + " ESCAPE '\\'";
    }
    if (filter.acceptor) s.sql += " AND t.acceptor = " + value(*filter.acceptor);
    switch (filter.quick) {
        case QuickFilter::OpenLosses:
            // A history without the losses table cannot tell which losses were dealt with, so each
            // link whose latest check is a loss (kind 1) counts as open.
            s.sql += losses ? " AND l.id IS NOT NULL AND l.dealt_at IS NULL" : " AND t.kind = 1";
            break;
        case QuickFilter::Lost: s.sql += " AND t.kind = 1"; break;
        case QuickFilter::Failing: s.sql += " AND t.kind = 2"; break;
        case QuickFilter::Stale: {
            // Both times are ISO text of one fixed shape, so comparing them as strings compares
            // them in time. With now at 2027-01-31T12:00:00Z and 30 days, the limit is
            // 2027-01-01T12:00:00Z, and a link checked exactly then is not stale yet.
            const std::string now = value(filter.now.empty() ? "now" : filter.now);
            s.sql += " AND t.checked_at < strftime('%Y-%m-%dT%H:%M:%SZ', " + now + ", " +
                     value("-" + std::to_string(filter.staleDays) + " days") + ")";
            break;
        }
        case QuickFilter::Warranty:
            // date() cuts the time of day off, so a warranty ending today still holds all day. A
            // link without terms has NULL here and is left out.
            s.sql += " AND ct.warranty_until >= date(" +
                     value(filter.now.empty() ? "now" : filter.now) + ")";
            break;
        case QuickFilter::All:
        case QuickFilter::Archived: break;
    }
    return s;
}

sqlite::Statement prepared(sqlite::Database& db, const std::string& sql,
                           const std::vector<std::string>& values) {
    sqlite::Statement s = db.prepare(sql);
    // SQLite numbers parameters from 1, hence i + 1, matching the placeholders selectionOf gave
    // out.
    for (std::size_t i = 0; i < values.size(); ++i) s.bind(static_cast<int>(i + 1), values[i]);
    return s;
}

// Expects a statement standing on a row selected with kRowColumns.
TrackedLink linkOf(const sqlite::Statement& s) {
    TrackedLink link;
    link.id = s.integer(0);
    link.page = s.text(1);
    link.anchor = s.text(2);
    link.exact = s.integer(3) != 0;
    link.acceptor = s.text(4);
    link.donor = s.text(5);
    link.lastCheck = s.integer(6);
    link.checkedAt = s.text(7);
    link.since = s.text(8);
    link.verdicts = {s.text(9), s.text(10), s.text(11)};
    link.kind = static_cast<LinkKind>(s.integer(12));
    link.archived = s.integer(13) != 0;
    // A NULL l.id means that the join found no open loss; `loss` then stays empty, which callers
    // use to tell the two apart.
    if (!s.isNull(14)) link.loss = s.integer(14);
    link.lostAt = s.optionalText(15);
    link.dealtAt = s.optionalText(16);
    // From here on a NULL, from a link with no open loss or no terms, becomes an empty string.
    link.dealtNote = s.optionalText(17).value_or("");
    link.placed = s.optionalText(18).value_or("");
    link.warrantyUntil = s.optionalText(19).value_or("");
    link.price = s.optionalText(20).value_or("");
    link.currency = s.optionalText(21).value_or("");
    link.exchange = s.optionalText(22).value_or("");
    return link;
}

}  // namespace

TrackedLinks::TrackedLinks(const std::string& path, bool readOnly) : m_path(path) {
    try {
        // Neither mode asks SQLite to create the file, so a wrong path fails instead of leaving an
        // empty database behind.
        m_db = std::make_unique<sqlite::Database>(
            path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
        if (!readOnly) applySettings(*m_db);
        // A reader scans more than it reads again: a small cache of pages is as fast, and the
        // window's memory stays that of the rows it shows.
        if (readOnly) m_db->exec("PRAGMA cache_size = -256");
        // Waits up to 30 seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(m_db->handle(), 30'000);
        // SQL functions belong to one connection, so this has to be done for each newly opened
        // database before a filter with text runs.
        addFoldCase(*m_db);
        if (userVersion(*m_db) < HistoryStore::kSchemaVersion)
            throw historyFailed(m_path, "it is of an older version");
        sqlite::Statement s = m_db->prepare(
            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'losses'");
        // Looked up once; a losses table added later by another connection is not noticed by this
        // object.
        m_losses = s.step();
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

// Defined here because the header only declares sqlite::Database, and unique_ptr needs the full
// type to delete it.
TrackedLinks::~TrackedLinks() = default;

std::size_t TrackedLinks::total() {
    try {
        sqlite::Statement s = m_db->prepare("SELECT count(*) FROM tracked WHERE archived = 0");
        return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

std::size_t TrackedLinks::count(const LinkFilter& filter) {
    try {
        // Passing false skips the joins that the filter does not need, since a count reads no
        // columns of theirs.
        const Selection selection = selectionOf(filter, m_losses, false);
        sqlite::Statement s =
            prepared(*m_db, "SELECT count(*)" + selection.sql, selection.values);
        return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

std::vector<TrackedLink> TrackedLinks::rows(const LinkFilter& filter, std::size_t offset,
                                            std::size_t limit) {
    std::vector<TrackedLink> found;
    try {
        const Selection selection = selectionOf(filter, m_losses);
        const std::string order = filter.descending ? " DESC" : "";
        // The sort column comes from the fixed table, indexed by the enum, because a column name
        // cannot be bound as a value.
        const std::string by =
            filter.sorted ? std::string(kColumnSql[static_cast<std::size_t>(filter.sort)]) + order + ", "
                          : std::string();
        // The id at the end settles ties, so blocks read at successive offsets neither repeat nor
        // skip rows while the data stays the same. Offset 200 with limit 100 gives the 201st to
        // the 300th link. `descending` turns the id's order too, and works without a sort column.
        const std::string sql = std::string(kRowColumns) + selection.sql +
                                " ORDER BY " + by + "t.id" + order + " LIMIT " +
                                std::to_string(limit) + " OFFSET " + std::to_string(offset);
        sqlite::Statement s = prepared(*m_db, sql, selection.values);
        while (s.step()) found.push_back(linkOf(s));
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

// Looks the link up whether it is archived or not; an unknown id gives nullopt.
std::optional<TrackedLink> TrackedLinks::link(std::int64_t id) {
    try {
        const std::string sql = std::string(kRowColumns) + " FROM tracked t " +
                                std::string(lossJoin(m_losses)) + std::string(kTermsJoin) +
                                "WHERE t.id = ?1";
        sqlite::Statement s = m_db->prepare(sql);
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return linkOf(s);
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

std::vector<AcceptorCounts> TrackedLinks::acceptors() {
    std::vector<AcceptorCounts> found;
    try {
        // Gives up to one row per acceptor and kind. The loop below relies on the order by
        // acceptor, which puts rows of the same name next to each other.
        sqlite::Statement s = m_db->prepare(
            "SELECT acceptor, kind, count(*) FROM tracked WHERE archived = 0 "
            "GROUP BY acceptor, kind ORDER BY acceptor, kind");
        while (s.step()) {
            // A new name starts a new entry with zero counts, so a kind without a row stays 0.
            // Rows (a, 0, 5) and (a, 1, 2) become one entry with 5 fine, 2 lost and 0 failing.
            if (found.empty() || found.back().acceptor != s.text(0))
                found.push_back({s.text(0), 0, 0, 0});
            const auto n = static_cast<std::size_t>(s.integer(2));
            switch (static_cast<LinkKind>(s.integer(1))) {
                case LinkKind::Fine: found.back().fine = n; break;
                case LinkKind::Lost: found.back().lost = n; break;
                case LinkKind::Failing: found.back().failing = n; break;
            }
        }
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

std::vector<LinkCheck> TrackedLinks::checksOf(std::int64_t id) {
    std::vector<LinkCheck> found;
    try {
        // The id only finds the link; its checks are matched by page, anchor, mode and acceptor
        // together. Checks of the same time follow their own ids. An unknown id gives an empty
        // list.
        sqlite::Statement s = m_db->prepare(
            "SELECT c.id, c.checked_at, c.page_verdict, c.link_verdict, c.live_verdict, c.error, "
            "c.kind FROM tracked t JOIN check_states c ON c.page = t.page AND "
            "c.anchor = t.anchor AND c.exact = t.exact AND c.acceptor = t.acceptor "
            "WHERE t.id = ?1 ORDER BY c.checked_at, c.id");
        s.bind(1, id);
        while (s.step())
            found.push_back({s.integer(0), s.text(1), {s.text(2), s.text(3), s.text(4)}, s.text(5),
                             static_cast<LinkKind>(s.integer(6))});
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

std::vector<AcceptorDay> TrackedLinks::acceptorDays(const std::string& acceptor) {
    std::vector<AcceptorDay> found;
    try {
        // The first ten characters of the ISO time are the day. The comparison kind = 1 yields 1
        // or 0, so its sum counts the losses. Days without checks get no entry, and archived links
        // are not left out.
        sqlite::Statement s = m_db->prepare(
            "SELECT substr(checked_at, 1, 10) AS day, count(*), sum(kind = 1) FROM check_states "
            "WHERE acceptor = ?1 GROUP BY day ORDER BY day");
        s.bind(1, acceptor);
        while (s.step())
            found.push_back({s.text(0), static_cast<std::size_t>(s.integer(1)),
                             static_cast<std::size_t>(s.integer(2))});
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

void TrackedLinks::setArchived(const std::vector<std::int64_t>& ids, bool archived) {
    try {
        // One transaction spans the whole list, so the changes take effect together at the commit
        // instead of one by one. An id that is not in the table changes nothing.
        sqlite::Transaction transaction(*m_db);
        sqlite::Statement s = m_db->prepare("UPDATE tracked SET archived = ?1 WHERE id = ?2");
        for (std::int64_t id : ids) {
            // The flag is widened to an integer to be stored as 0 or 1, the values that the
            // filters compare with.
            s.bind(1, std::int64_t{archived}).bind(2, id);
            s.run();
        }
        transaction.commit();
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

}  // namespace veldorik
