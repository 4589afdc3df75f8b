/*
 * Shows what the history of checks holds, without making a history where there is none. The
 * arguments are read into one set of options, the file is opened for reading, and either the lost
 * links or the latest checks go record by record to one output. Whether a write failed is handed
 * back as a bool through every step, and only at the end is it turned into an exit status, with a
 * reader that went away told apart from other failures. Bad arguments end the program during
 * parsing, before the history is touched. The reading of --since and the opening of the history
 * can be called from outside too.
 */
#include "HistoryCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "ExitStatus.h"
#include "LostList.h"
#include "history/HistoryFile.h"
#include "history/HistoryStore.h"
#include "history/VerdictChange.h"
#include "Output.h"
#include "output/HistoryOutput.h"

namespace veldorik::cli {
namespace {

// Passed to every usageError here, so that the message sends the user to "veldorik-check history
// --help"; without it the default argument would name the main command's help.
constexpr std::string_view kCommand = "veldorik-check history";

// Written with fputs, so percent signs need no doubling. The delimiter "help" keeps the
// parenthesis and quote after "DD.MM.YYYY" from ending the string.
const char* const kHistoryHelp =
    R"help(Usage: veldorik-check history [--history FILE] [--changed | --lost] [--since DATE]
                              [--page TEXT] [--format text|csv|jsonl]

Shows the latest check of every page, anchor, mode and acceptor that the history
holds, with the verdicts of its previous check (the last one of an earlier run that
gave a verdict).

Options:
  --history FILE   the history file (default: $XDG_DATA_HOME/Veldorik/history.sqlite3,
                   or ~/.local/share/Veldorik/ when XDG_DATA_HOME is unset)
  --changed        only the checks whose verdicts differ from the previous check's:
                   the losses first, then the gains, then the other changes; in the
                   text form a loss's line begins with "▼ ", a gain's with "▲ ",
                   another change's with "◆ "
  --lost           instead of the checks, the links lost and not dealt with: each
                   loss (a check that lost what its previous check had: the page or
                   the link from the index, the link from its page) until a later
                   check has it all back or it is marked dealt with in the window's
                   monitor, oldest first; in the text form "▼ DONOR → ACCEPTOR
                   «ANCHOR»: WHAT: BEFORE → NOW; с DD.MM.YYYY"
  --since DATE     only the checks made on or after DATE, in UTC: 2026-12-01 or
                   2026-12-01T09:30:00Z
  --page TEXT      only the checks of the page TEXT (the whole address as listed)
  --format FMT     text (default): the results file's line followed by
                   " (раньше: страница - ..., ссылка - ..., DD.MM.YYYY)"; csv: UTF-8 with
                   a byte-order mark, ';' between fields; jsonl: one JSON object a check
                   with its queries and "previous"; a check with the live check (--live)
                   has its "На странице" verdict too (", на странице - ..." in the text,
                   a column of its own and of the previous check's in the CSV,
                   "live_verdict" in JSON Lines)
  -h, --help       show this text

Exit status: 0 shown (nothing when the history is empty or there is none yet); 1 the
history could not be read; 2 bad usage or a file that is not this program's history;
141 the reader of standard output went away.
)help";

struct HistoryOptions {
    // Unset means --history was not given, and historyCommand then takes the default path.
    std::optional<std::string> path;
    // Given whole to the store when checks are shown; with --lost only its page and since are
    // used.
    HistoryStore::Filter filter;
    bool lost = false;
    OutputFormat format = OutputFormat::Text;
};

// Reads the arguments from the second on, as argv[0] is not an option. Returns only for a usable
// command line: --help and every mistake end the program here. An option given twice keeps its
// last value.
HistoryOptions parse(int argc, char** argv) {
    HistoryOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i onto it, so the loop's own step passes over it: for
        // "--page X" at 1 and 2, i becomes 2 here and 3 at the next turn. The value is taken even
        // when it begins with a dash.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value", kCommand);
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            // Acts as soon as it is met: a mistake before it has already ended the program with 2,
            // and arguments after it are not looked at.
            std::fputs(kHistoryHelp, stdout);
            std::exit(kExitDone);
        } else if (arg == "--history") {
            o.path = value();
            // An empty path let through would reach historyCommand and be reported there as a
            // missing home folder.
            if (o.path->empty()) usageError("--history is empty", kCommand);
        } else if (arg == "--changed") {
            o.filter.changedOnly = true;
        } else if (arg == "--lost") {
            o.lost = true;
        } else if (arg == "--since") {
            o.filter.since = sinceOption(value(), kCommand);
        } else if (arg == "--page") {
            o.filter.page = value();
        } else if (arg == "--format") {
            const std::string format = value();
            const std::optional<OutputFormat> named = outputFormatFromName(format);
            if (!named)
                usageError("--format is text, csv or jsonl, not '" + format + "'", kCommand);
            o.format = *named;
        } else {
            usageError(arg.starts_with('-') ? "unknown option " + arg : "unexpected " + arg,
                       kCommand);
        }
    }
    // Tested after the loop so that the order of the two options does not matter. showLosses is
    // not given changedOnly, so the pair would otherwise drop --changed without a word.
    if (o.lost && o.filter.changedOnly) usageError("--lost and --changed cannot go together", kCommand);
    return o;
}

// The mark of a changed check's line in the text form: what a user looks for first.
std::string_view changeMark(Change change) {
    // Change::None would fall to the default mark too, so showChecks leaves this call out for it.
    switch (change) {
        case Change::Lost:
            return "▼ ";
        case Change::Gained:
            return "▲ ";
        default:
            return "◆ ";
    }
}

// Writes the checks `options` asks for from `store` to `out`; false when a write failed. Each
// check is written as it is read, so the memory stays the same whatever the history's size:
// with --changed the history is read once for each kind of change, losses first.
bool showChecks(HistoryStore& store, const HistoryOptions& options, OutputFile& out) {
    // The CSV's columns depend on whether any check shown had the live check: a first reading
    // that stops at the first such check tells.
    bool liveColumns = false;
    if (options.format == OutputFormat::Csv) {
        // The callback returns true to read on and false to stop. At the first check with a live
        // verdict liveColumns stays true; when none has one, the reading goes to the end and it
        // stays false.
        store.latest(options.filter, [&](const HistoryCheck& check) {
            liveColumns = historyHasLive(check);
            return !liveColumns;
        });
        // Written before any record, so a filter that matches nothing still gives a table with its
        // columns.
        if (!out.write(historyCsvHeader(liveColumns))) return false;
    }
    // Tells a reading stopped by a failed write from one that reached its end. Once false it stays
    // so, because show then returns false and is not called again.
    bool written = true;
    const auto show = [&](const HistoryCheck& check, Change change) {
        switch (options.format) {
            case OutputFormat::Text:
                written = out.write(change == Change::None
                                        ? historyTextLine(check)
                                        : std::string(changeMark(change)) + historyTextLine(check));
                break;
            case OutputFormat::Csv:
                // Takes the same liveColumns as the header, so a check without a live verdict
                // still has as many fields as the header when another check has one.
                written = out.write(historyCsvRecord(check, liveColumns));
                break;
            case OutputFormat::Jsonl:
                written = out.write(historyJsonlRecord(check));
                break;
        }
        return written;
    };
    if (!options.filter.changedOnly) {
        store.latest(options.filter,
                     [&](const HistoryCheck& check) { return show(check, Change::None); });
        return written;
    }
    // One reading for each kind puts the groups in order without holding checks in memory: for
    // checks stored as gain, loss, other, the first reading writes the loss, the second the gain,
    // the third the other. In CSV the reading for the header comes on top.
    for (const Change kind : {Change::Lost, Change::Gained, Change::Other}) {
        store.latest(options.filter, [&](const HistoryCheck& check) {
            // A check without a previous one counts as None, which is none of the three kinds, so
            // no reading shows it.
            const Change change = check.previous ? rowChange(*check.previous, check.cells[1],
                                                             check.cells[2], check.liveCell)
                                                 : Change::None;
            // A check of another kind returns true, so the reading goes on past it; only a failed
            // write stops it.
            return change != kind || show(check, change);
        });
        // Without this the next kind would be read and written after a failure, and a later write
        // that worked would set written back to true.
        if (!written) return false;
    }
    return true;
}

}  // namespace

// Reads the value of --since for the command named in `command`, whose help a mistake points to.
// Returns the time as parseIsoUtc gives it, not the text as typed.
std::string sinceOption(const std::string& text, std::string_view command) {
    const std::optional<std::string> since = parseIsoUtc(text);
    if (!since)
        usageError("--since wants a date such as 2026-12-01 or 2026-12-01T09:30:00Z, not '" +
                       text + "'",
                   command);
    // usageError does not return, so since holds a value here.
    return *since;
}

// The caller owns the store. A HistoryError thrown while opening is not caught here;
// historyCommand has its try around this call.
std::unique_ptr<HistoryStore> openHistoryToRead(const std::string& path) {
    HistoryStore::Opening opening;
    // SQLite cannot read a history in WAL mode where it may not make the log's index beside it:
    // there it is read as the file holds it, without locks.
    opening.snapshot = !canWriteFolderOf(path);
    // The warning goes to standard error, so the records on standard output can still be read by
    // another program.
    if (opening.snapshot)
        std::cerr << "veldorik-check: warning: cannot write in the folder of " << path
                  << ": the history is read as a snapshot of the file, without what a program "
                     "writing it now has not yet put there\n";
    return std::make_unique<HistoryStore>(path, opening);
}

// Returns 0, 1, 2 or 141 for the caller to end with, though parse and usageError may end the
// program before that.
int historyCommand(int argc, char** argv) {
    const HistoryOptions options = parse(argc, argv);
    const std::string path = options.path.value_or(HistoryStore::defaultPath());
    if (path.empty())
        usageError("no home folder for the history; name a file with --history FILE", kCommand);

    OutputFile out;
    bool written = true;
    struct stat st {};
    // Only ENOENT means there is no history yet, and that covers a missing folder as well. Any
    // other failure, such as a folder that may not be searched, goes on to the opening, so that it
    // is reported as an error and not as an empty history. errno is looked at only when stat has
    // failed.
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
        try {
            const std::unique_ptr<HistoryStore> opened = openHistoryToRead(path);
            written = options.lost ? showLosses(*opened, options.format, options.filter.page,
                                                options.filter.since, out)
                                   : showChecks(*opened, options, out);
        } catch (const HistoryError& e) {
            std::cerr << "veldorik-check: " << e.what() << "\n";
            // Records read before the error may already have been written; the status is what
            // tells that the output is incomplete. A file that is another program's counts as bad
            // usage, 2, and any other trouble with the history as a failure, 1.
            return e.foreign() ? kExitUsage : kExitFailed;
        }
    } else {
        // Nothing is made for a look: there is no history yet.
        std::cerr << "veldorik-check: there is no history in " << path << " yet\n";
        // For text and JSON Lines the first half is true and nothing is written. CSV still gets
        // its header, without live columns as there are no checks, and written then holds whether
        // that write worked. A missing history therefore ends with 0.
        written = options.format != OutputFormat::Csv ||
                  out.write(options.lost ? lostCsvHeader() : historyCsvHeader(false));
    }
    if (written) return kExitDone;
    // Comes before the message because a reader such as "head" that has had enough is no error to
    // report. The write gives EPIPE only where SIGPIPE has not already ended the process.
    if (out.error() == EPIPE) return kExitClosedPipe;
    std::cerr << "veldorik-check: cannot write " << out.name() << "\n";
    return kExitFailed;
}

}  // namespace veldorik::cli
