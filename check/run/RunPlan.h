#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "output/OutputFileLock.h"
#include "output/OutputLock.h"

namespace veldorik {

class DeferredJournal;

// A file a run reads, keeps or writes, with the name a message gives its part ("-o",
// "--history", "PAGES") and the path it was given as.
struct RunFile {
    std::string role;
    std::string path;
};

// What a run is to read and write, as its options name it.
struct RunRequest {
    // Read or kept: the lists or the table, the key and token files.
    std::vector<RunFile> reads;
    // The history the run keeps its rows in; its -wal and -shm files are compared too.
    std::optional<RunFile> history;
    std::string walRole = "the history's -wal file", shmRole = "the history's -shm file";
    // Every regular file the run writes (-o, --report, ...), in the order messages name them.
    std::vector<RunFile> writes;
    // -o FILE: the run holds its lock, and a deferred run's journal is named after it.
    std::optional<std::string> output;
    bool deferred = false;
    bool resume = false;  // a deferred run goes on with the operations its journal holds
    // A deferred run's journal named by the front end (the window's, after its lists) in place
    // of -o FILE's: locked for the run, so that one run of it goes at a time, and read when it is
    // there (an earlier run's queries, to be collected).
    std::optional<std::string> journal;
    // The history is looked at too: a file there that is no history of checks refuses the run.
    bool checkHistory = false;
};

// A run every check has let go ahead, nothing of it written yet: the output's lock held and a
// deferred run's journal read. A run refused after this (by a check of the front end's own)
// drops it, and the output the lock made goes with it.
struct PreparedRun {
    std::unique_ptr<OutputFileLock> lock;      // with -o FILE
    std::shared_ptr<DeferredJournal> journal;  // of a deferred run
    std::unique_ptr<OutputLock> journalLock;   // of RunRequest::journal
    bool journalFound = false;                 // an earlier run's journal was read
    // The front end's journal is older than the service keeps answers: it is not read, and is
    // to go once the run starts.
    bool journalExpired = false;
    // The run begins writing: from now on what it made stays.
    void begin() {
        if (lock) lock->keep();
    }
};

// Why a run cannot go ahead; nothing was asked or written. `text` says it in a sentence, as the
// checker does; a front end with words of its own says it from `why` and the details.
struct RunRefusal {
    enum class Why {
        SameFile,       // two of the run's files are one
        OutputTaken,    // another run writes the output (`holder`)
        JournalLeft,    // an earlier run's journal is there, and the run does not resume
        JournalUnread,  // the journal cannot be read (`error`)
        JournalTaken,   // another run holds the journal (`holder`)
        History,        // the file at the history's path is no history (`foreign`), or unreadable
        Failed,         // a lock or folder failed (`error`)
        Other,
    };
    Why why = Why::Other;
    std::string text;
    std::string path;  // the file it is about
    long holder = 0;   // the process that holds it; 0 when unknown
    std::string error;
    bool foreign = false;  // the history's file is another program's
};
std::ostream& operator<<(std::ostream& out, const RunRefusal& refusal);

// The checks that can refuse a run before anything is written or asked, in their order: the
// files' identities, the output's lock, the deferred journal (its lock, whether an earlier run
// left it, whether it reads), the history's file. Only a lock file is made.
std::variant<PreparedRun, RunRefusal> prepareRun(const RunRequest& request);

// A file the run would write that is one file with another of the run (`other`).
struct SameFile {
    RunFile written;
    RunFile other;
};
// The first such pair: as sameFileRefusal, for a front end that says it in its own words.
std::optional<SameFile> sameFileIn(const RunRequest& request);

// The first written file that is one file with another file of the run (a link or a hard link
// included): "-o and --history name the same file (out, h.db)". Devices and FIFOs are written
// in place and never compared.
std::optional<RunRefusal> sameFileRefusal(const RunRequest& request);

// What keeps a report from being written at `path`, seen before the run: a folder that is not
// there or cannot be written, or a folder at the name. `role` names the option.
std::optional<RunRefusal> reportPathRefusal(const std::string& role, const std::string& path);

// Whether the journal at `path` was last written longer ago than the service keeps operations:
// the answers to its queries are gone.
bool journalExpired(const std::string& path);

// FILE.pending of the output's resolved path: found by every name of the output.
std::string journalPathFor(const std::string& output);

}  // namespace veldorik
