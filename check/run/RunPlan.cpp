/*
 * Decides whether a run may start, and gathers the locks and the journal it holds while it works.
 * The files' identities are compared before any lock is taken; then the output is locked, a
 * deferred run's journal is read, and the history's file is looked at. The first refusal ends the
 * sequence, and the locks already gathered go with the discarded PreparedRun. A refusal carries
 * its details beside its sentence, so a front end can word its own message.
 */
#include "run/RunPlan.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>

#include "api/DeferredJournal.h"
#include "base/ErrorText.h"
#include "base/FileIdentity.h"
#include "history/HistoryFile.h"
#include "history/HistoryTypes.h"

namespace veldorik {
namespace {

struct Seen {
    std::string role, path;
    SeenFile seen;
};

// The path is looked at before it is moved into the result; the other way round, seeFile would get
// a moved-from string.
Seen see(std::string role, std::string path) {
    SeenFile seen = seeFile(path);
    return {std::move(role), std::move(path), std::move(seen)};
}

// A missing file takes part too, so that two names for an output not yet made can be matched
// before the run makes it.
bool comparable(const SeenFile& seen) {
    return seen.kind == FileKind::Regular || seen.kind == FileKind::Missing;
}

SameFile sameFile(const Seen& written, const Seen& other) {
    return {{written.role, written.path}, {other.role, other.path}};
}

RunRefusal refusal(RunRefusal::Why why, std::string text, std::string path = {}) {
    RunRefusal refused;
    refused.why = why;
    refused.text = std::move(text);
    refused.path = std::move(path);
    return refused;
}

// Held and NotAFile both let the run go on, and the lock object travels in the PreparedRun so that
// it lasts as long as the run does. In the other states it is destroyed on return, after its
// holder or error has been copied into the refusal.
std::variant<PreparedRun, RunRefusal> lockOutput(const std::string& output) {
    PreparedRun run;
    run.lock = std::make_unique<OutputFileLock>(output);
    switch (run.lock->state()) {
        case OutputFileLock::State::Held:
        case OutputFileLock::State::NotAFile:
            return run;
        case OutputFileLock::State::Taken: {
            RunRefusal refused = refusal(
                RunRefusal::Why::OutputTaken,
                output + " is being written by another run (process " +
                    (run.lock->holder() > 0 ? std::to_string(run.lock->holder()) : "unknown") +
                    ", which holds " + run.lock->pidPath() + "); wait for it to end",
                output);
            refused.holder = run.lock->holder();
            return refused;
        }
        case OutputFileLock::State::Failed:
            break;
    }
    RunRefusal refused = refusal(RunRefusal::Why::Failed, run.lock->error(), output);
    refused.error = run.lock->error();
    return refused;
}

// The front end's own journal, locked: one run of it at a time.
std::optional<RunRefusal> lockJournal(const std::string& path, PreparedRun& run) {
    // The refusal is filled in beforehand but returned only for Taken and Failed. The lock moves
    // into `run` last, so a refused one is dropped here.
    auto lock = std::make_unique<OutputLock>(path);
    RunRefusal refused;
    refused.path = path;
    refused.holder = lock->holder();
    refused.error = lock->error();
    switch (lock->state()) {
        case OutputLock::State::Taken:
            refused.why = RunRefusal::Why::JournalTaken;
            refused.text = path + " is being collected by another run (process " +
                           (lock->holder() > 0 ? std::to_string(lock->holder()) : "unknown") +
                           "); wait for it to end";
            return refused;
        case OutputLock::State::Failed:
            refused.why = RunRefusal::Why::Failed;
            refused.text = lock->error();
            return refused;
        case OutputLock::State::Held:
        case OutputLock::State::NotAFile:
            break;
    }
    run.journalLock = std::move(lock);
    return std::nullopt;
}

// The deferred run's journal: refused when an earlier run left one that is not to be resumed, or
// one that does not read.
std::optional<RunRefusal> readJournal(const RunRequest& request, PreparedRun& run) {
    // One of the two paths is present, since prepareRun calls this only with an output or a
    // journal. The front end's own journal wins when both are given.
    const std::string path =
        request.journal ? *request.journal : journalPathFor(*request.output);
    if (request.journal)
        if (std::optional<RunRefusal> refused = lockJournal(path, run)) return refused;
    // Made after the lock is held, so that another run taking the same lock cannot change the file
    // between the look for it and the load.
    run.journal = std::make_shared<DeferredJournal>(path);
    std::error_code ignored;
    run.journalFound = std::filesystem::exists(path, ignored);
    // An expired journal is no refusal: the run goes ahead with the journal object unloaded and
    // both flags set. The age counts only for the front end's own journal; one named after the
    // output goes through the resume test below, however old it is.
    if (request.journal && run.journalFound && journalExpired(path)) {
        run.journalExpired = true;
        return std::nullopt;
    }
    if (!request.resume && !request.journal && run.journalFound)
        return refusal(RunRefusal::Why::JournalLeft,
                       path +
                           " holds deferred queries an earlier run paid for: collect them with "
                           "--resume, or remove the file",
                       path);
    std::string error;
    // A first deferred run comes here too, with no file at the path, and goes ahead only if load
    // returns true for that.
    if (run.journal->load(error)) return std::nullopt;
    RunRefusal refused = refusal(RunRefusal::Why::JournalUnread, error, path);
    refused.error = error;
    return refused;
}

// A file at the history's path that is no history of checks; a path with no file yet is made
// the history when the run begins.
std::optional<RunRefusal> historyRefusal(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return std::nullopt;
    try {
        checkHeader(path);
    } catch (const HistoryError& e) {
        RunRefusal refused = refusal(RunRefusal::Why::History, e.what(), path);
        refused.error = e.what();
        refused.foreign = e.foreign();
        return refused;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SameFile> sameFileIn(const RunRequest& request) {
    std::vector<Seen> written, kept;
    for (const RunFile& file : request.writes) written.push_back(see(file.role, file.path));
    // A "-" among the files read is not a path to compare, so it is left out.
    for (const RunFile& file : request.reads)
        if (file.path != "-") kept.push_back(see(file.role, file.path));
    if (request.history) {
        const RunFile& h = *request.history;
        kept.push_back(see(h.role, h.path));
        // SQLite names them after the name given, or after the file a link leads to.
        for (const std::string& base : {h.path, resolvedPath(h.path)}) {
            // Both spellings are needed when the history is given through a link: /a/h.db leading
            // to /b/h.db yields /a/h.db-wal and /b/h.db-wal. Without a link the same names may be
            // listed twice, which does not change the result.
            kept.push_back(see(request.walRole, base + "-wal"));
            kept.push_back(see(request.shmRole, base + "-shm"));
        }
    }
    // With written files A, B and C the order is A with B, A with C, A with the kept files, then B
    // with C, and so on. Of two written files the later is reported as `written`. Kept files are
    // not compared with each other, so one list read under two roles is no refusal.
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (!comparable(written[i].seen)) continue;
        for (std::size_t j = i + 1; j < written.size(); ++j)
            if (comparable(written[j].seen) && written[i].seen.identity == written[j].seen.identity)
                return sameFile(written[j], written[i]);
        for (const Seen& other : kept)
            if (comparable(other.seen) && written[i].seen.identity == other.seen.identity)
                return sameFile(written[i], other);
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const RunRefusal& refusal) {
    return out << refusal.text;
}

std::optional<RunRefusal> sameFileRefusal(const RunRequest& request) {
    const std::optional<SameFile> same = sameFileIn(request);
    if (!same) return std::nullopt;
    std::string text = same->written.role + " and " + same->other.role + " name the same file (" +
                       same->written.path;
    // The second path is added only when it is spelled differently; otherwise the message would
    // show one name twice.
    if (same->other.path != same->written.path) text += ", " + same->other.path;
    return refusal(RunRefusal::Why::SameFile, text + ")", same->written.path);
}

std::optional<RunRefusal> reportPathRefusal(const std::string& role, const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A bare name such as "out.html" has an empty parent path; made absolute, its parent is the
    // current folder, which can be tested.
    const fs::path path = fs::absolute(given, error);
    const fs::path folder = path.parent_path();
    if (!fs::is_directory(folder, error))
        return refusal(RunRefusal::Why::Other,
                       role + " " + given + ": the folder " + folder.string() + " is not there",
                       given);
    if (::access(folder.c_str(), W_OK) != 0)
        return refusal(RunRefusal::Why::Other,
                       role + " " + given + ": the folder " + folder.string() +
                           " cannot be written: " + systemErrorText(errno),
                       given);
    // With an error code instead of an exception, a report that does not exist yet simply gives
    // false and passes.
    if (fs::is_directory(path, error))
        return refusal(RunRefusal::Why::Other, role + " " + given + " is a folder", given);
    return std::nullopt;
}

bool journalExpired(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(path, error);
    // A time that cannot be read, as for a missing file, counts as not expired. So does an age
    // exactly equal to the limit.
    return !error && fs::file_time_type::clock::now() - written > DeferredJournal::kOperationsKept;
}

std::string journalPathFor(const std::string& output) { return resolvedPath(output) + ".pending"; }

std::variant<PreparedRun, RunRefusal> prepareRun(const RunRequest& request) {
    if (std::optional<RunRefusal> same = sameFileRefusal(request)) return *same;
    PreparedRun run;
    if (request.output) {
        auto locked = lockOutput(*request.output);
        if (auto* refused = std::get_if<RunRefusal>(&locked)) return *refused;
        // This replaces the whole PreparedRun, so it has to come before readJournal, whose
        // journal, lock and flags it would otherwise wipe out.
        run = std::move(std::get<PreparedRun>(locked));
    }
    if (request.deferred && (request.output || request.journal))
        if (std::optional<RunRefusal> refused = readJournal(request, run)) return *refused;
    if (request.checkHistory && request.history)
        if (std::optional<RunRefusal> refused = historyRefusal(request.history->path))
            return *refused;
    return run;
}

}  // namespace veldorik
