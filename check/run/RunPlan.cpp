#include "run/RunPlan.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "api/DeferredJournal.h"
#include "base/ErrorText.h"
#include "base/FileIdentity.h"

namespace veldorik {
namespace {

struct Seen {
    std::string role, path;
    SeenFile seen;
};

Seen see(std::string role, std::string path) {
    SeenFile seen = seeFile(path);
    return {std::move(role), std::move(path), std::move(seen)};
}

bool comparable(const SeenFile& seen) {
    return seen.kind == FileKind::Regular || seen.kind == FileKind::Missing;
}

SameFile sameFile(const Seen& written, const Seen& other) {
    return {{written.role, written.path}, {other.role, other.path}};
}

std::variant<PreparedRun, RunRefusal> lockOutput(const std::string& output) {
    PreparedRun run;
    run.lock = std::make_unique<OutputFileLock>(output);
    switch (run.lock->state()) {
        case OutputFileLock::State::Held:
        case OutputFileLock::State::NotAFile:
            return run;
        case OutputFileLock::State::Taken:
            return output + " is being written by another run (process " +
                   (run.lock->holder() > 0 ? std::to_string(run.lock->holder()) : "unknown") +
                   ", which holds " + run.lock->pidPath() + "); wait for it to end";
        case OutputFileLock::State::Failed:
            break;
    }
    return run.lock->error();
}

}  // namespace

std::optional<SameFile> sameFileIn(const RunRequest& request) {
    std::vector<Seen> written, kept;
    for (const RunFile& file : request.writes) written.push_back(see(file.role, file.path));
    for (const RunFile& file : request.reads)
        if (file.path != "-") kept.push_back(see(file.role, file.path));
    if (request.history) {
        const RunFile& h = *request.history;
        kept.push_back(see(h.role, h.path));
        // SQLite names them after the name given, or after the file a link leads to.
        for (const std::string& base : {h.path, resolvedPath(h.path)}) {
            kept.push_back(see(request.walRole, base + "-wal"));
            kept.push_back(see(request.shmRole, base + "-shm"));
        }
    }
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

std::optional<RunRefusal> sameFileRefusal(const RunRequest& request) {
    const std::optional<SameFile> same = sameFileIn(request);
    if (!same) return std::nullopt;
    std::string text = same->written.role + " and " + same->other.role + " name the same file (" +
                       same->written.path;
    if (same->other.path != same->written.path) text += ", " + same->other.path;
    return text + ")";
}

std::optional<RunRefusal> reportPathRefusal(const std::string& role, const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = fs::absolute(given, error);
    const fs::path folder = path.parent_path();
    if (!fs::is_directory(folder, error))
        return role + " " + given + ": the folder " + folder.string() + " is not there";
    if (::access(folder.c_str(), W_OK) != 0)
        return role + " " + given + ": the folder " + folder.string() +
               " cannot be written: " + systemErrorText(errno);
    if (fs::is_directory(path, error)) return role + " " + given + " is a folder";
    return std::nullopt;
}

std::string journalPathFor(const std::string& output) { return resolvedPath(output) + ".pending"; }

std::variant<PreparedRun, RunRefusal> prepareRun(const RunRequest& request) {
    if (std::optional<RunRefusal> same = sameFileRefusal(request)) return *same;
    PreparedRun run;
    if (request.output) {
        auto locked = lockOutput(*request.output);
        if (auto* refused = std::get_if<RunRefusal>(&locked)) return *refused;
        run = std::move(std::get<PreparedRun>(locked));
    }
    if (request.deferred && request.output) {
        run.journal = std::make_shared<DeferredJournal>(journalPathFor(*request.output));
        std::error_code ignored;
        if (!request.resume && std::filesystem::exists(run.journal->path(), ignored))
            return run.journal->path() +
                   " holds deferred queries an earlier run paid for: collect them with "
                   "--resume, or remove the file";
        std::string error;
        if (!run.journal->load(error)) return error;
    }
    return run;
}

}  // namespace veldorik
