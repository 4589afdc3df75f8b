#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace veldorik {

// The deferred queries a run has paid for and not yet collected, kept in a file beside its
// results (one JSON object a line: the query, its operation's id, when it was submitted), so
// that a run stopped while it waits collects them later instead of paying again. Each operation
// is appended as a line and on the disk (fdatasync, and the folder synced once for the new file)
// before the run waits for it; a query submitted again gets a line of its own, the last one
// counts. A last line a crash cut short is no operation, and is cut off before the next line
// is appended. An operation done with an error is marked ended by a line of its own (its query
// has no result to collect); one given up, not done in the time the run waited, is marked
// ended with that time ("given_up_after", in seconds). A journal begun by this version says so on
// its first line; one without that line (the first version's) is read the same. Safe to use from
// several threads.
class DeferredJournal {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    // The service keeps an operation's result this long.
    static constexpr std::chrono::hours kOperationsKept{12};
    // The form of the lines this version writes.
    static constexpr int kVersion = 2;

    explicit DeferredJournal(std::string path);

    // Reads the operations an earlier run left; false (and `error` said) when the file is there
    // but cannot be read. No file: none.
    bool load(std::string& error);
    // The operation submitted earlier for this request body, when the service still keeps it.
    // One older is forgotten, and `onExpired` told of it. `submitted`, when given, gets the
    // moment the operation was submitted.
    std::optional<std::string> pending(const std::string& request, SystemTime now,
                                       const std::function<void(const std::string&)>& onExpired,
                                       SystemTime* submitted = nullptr);
    // How long an earlier run waited for this request's operation before it gave it up; none
    // when it did not.
    std::optional<std::chrono::seconds> givenUp(const std::string& request);
    // A submitted operation; false (and `error` said) when the file could not be written.
    bool add(const std::string& request, const std::string& operationId, SystemTime submitted,
             std::string& error);
    // The request's operation is over without a result (done with an error): it is no longer
    // pending. False (and `error` said) when the file could not be written.
    // `givenUpAfter`: the operation was not done that long after its submission and the run
    // gave it up; it was paid for, and is never submitted again (see givenUp).
    bool end(const std::string& request, std::string& error,
             std::optional<std::chrono::seconds> givenUpAfter = std::nullopt);
    // The same without writing: the line is written ahead of the next one appended (so that
    // the file keeps the order), or by `flush`; several of them with one sync of the disk.
    void endLater(const std::string& request,
                  std::optional<std::chrono::seconds> givenUpAfter = std::nullopt);
    // Writes the lines endLater kept; false (and `error` said) when they could not be written.
    bool flush(std::string& error);
    // The run is complete: the file goes.
    void remove();

    const std::string& path() const { return m_path; }

private:
    struct Entry {
        std::string operationId;
        SystemTime submitted;
    };
    bool append(const std::string& newLine, std::string& error);  // with m_mutex held

    std::string m_path;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;  // by the request's body
    std::map<std::string, std::chrono::seconds> m_givenUp;  // by the request's body
    bool m_folderSynced = false;  // the folder's entry of the file is on the disk
    bool m_tailCut = false;       // the file ends with a line break: no torn line is left
    bool m_versioned = false;     // the file has its version line, or needs none
    std::string m_unwritten;      // lines endLater kept, to go ahead of the next one
};

}  // namespace veldorik
