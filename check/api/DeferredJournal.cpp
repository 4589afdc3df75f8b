#include "api/DeferredJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/ErrorText.h"

namespace veldorik {
namespace {

std::string errnoText() { return systemErrorText(errno); }

// Writes all of `text` to `fd`; false on an error.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Cuts what follows the last line break of the file open as `fd` (a line a crash cut short, or
// the whole file when it has none) and puts the cut on the disk; false on an error.
bool cutTornLine(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return false;
    char buf[4096];
    off_t end = size;  // the file is whole up to here
    while (end > 0) {
        const off_t from = end > off_t(sizeof buf) ? end - off_t(sizeof buf) : 0;
        const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(end - from), from);
        if (n < 0 && errno == EINTR) continue;
        if (n != end - from) return false;
        const char* last = static_cast<const char*>(::memrchr(buf, '\n', static_cast<std::size_t>(n)));
        if (last) {
            end = from + (last - buf) + 1;
            break;
        }
        end = from;
    }
    if (end == size) return true;
    return ::ftruncate(fd, end) == 0 && ::fdatasync(fd) == 0;
}

// The line that ends a request's operation: over with an error, or given up after a wait.
std::string endedLine(const std::string& request, std::optional<std::chrono::seconds> givenUp) {
    nlohmann::json line{{"request", request}, {"ended", true}};
    if (givenUp) line["given_up_after"] = givenUp->count();
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DeferredJournal::DeferredJournal(std::string path) : m_path(std::move(path)) {}

bool DeferredJournal::load(std::string& error) {
    std::lock_guard lock(m_mutex);
    std::ifstream in(m_path, std::ios::binary);
    if (!in) return true;
    std::string line;
    while (std::getline(in, line)) {
        // A last line without its line break was cut short by a crash while it was written:
        // its query was never told its operation, and is submitted again. The line goes before
        // the next one is appended.
        if (in.eof()) break;
        if (line.empty()) continue;
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.contains("version") && entry["version"].is_number_integer()) {
            if (entry["version"].get<long long>() > kVersion) {
                error = m_path + " is a journal of a later version of this program";
                return false;
            }
            continue;
        }
        if (entry.is_object() && entry.contains("request") && entry["request"].is_string() &&
            entry.contains("ended") && entry["ended"] == true) {
            const std::string request = entry["request"].get<std::string>();
            m_entries.erase(request);
            if (entry.contains("given_up_after") && entry["given_up_after"].is_number_integer())
                m_givenUp[request] = std::chrono::seconds(entry["given_up_after"].get<long long>());
            continue;
        }
        if (!entry.is_object() || !entry.contains("request") || !entry["request"].is_string() ||
            !entry.contains("operation") || !entry["operation"].is_string() ||
            !entry.contains("submitted") || !entry["submitted"].is_number_integer()) {
            error = m_path + " is not a journal of deferred queries";
            return false;
        }
        // An operation submitted again is written after the one it replaces.
        m_entries[entry["request"].get<std::string>()] = {
            entry["operation"].get<std::string>(),
            SystemTime(std::chrono::seconds(entry["submitted"].get<long long>()))};
    }
    if (in.bad()) {
        error = "cannot read " + m_path;
        return false;
    }
    return true;
}

std::optional<std::string> DeferredJournal::pending(
    const std::string& request, SystemTime now,
    const std::function<void(const std::string&)>& onExpired, SystemTime* submitted) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(request);
    if (it == m_entries.end()) return std::nullopt;
    if (now - it->second.submitted < kOperationsKept) {
        if (submitted) *submitted = it->second.submitted;
        return it->second.operationId;
    }
    const std::string id = it->second.operationId;
    m_entries.erase(it);
    if (onExpired) onExpired(id);
    return std::nullopt;
}

bool DeferredJournal::add(const std::string& request, const std::string& operationId,
                          SystemTime submitted, std::string& error) {
    std::lock_guard lock(m_mutex);
    m_entries[request] = {operationId, submitted};
    std::string line;
    if (!m_versioned) {
        // A journal this run begins says its version first; one an earlier run began (of this
        // version or the first, which had no such line) is appended to as it is.
        struct stat st {};
        if (::stat(m_path.c_str(), &st) != 0 || st.st_size == 0)
            line = nlohmann::json{{"version", kVersion}}.dump() + "\n";
        m_versioned = true;
    }
    line +=
        nlohmann::json{{"request", request},
                       {"operation", operationId},
                       {"submitted", std::chrono::duration_cast<std::chrono::seconds>(
                                         submitted.time_since_epoch())
                                         .count()}}
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
    return append(line, error);
}

void DeferredJournal::endLater(const std::string& request,
                               std::optional<std::chrono::seconds> givenUpAfter) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(request);
    if (givenUpAfter) m_givenUp[request] = *givenUpAfter;
    m_unwritten += endedLine(request, givenUpAfter);
}

bool DeferredJournal::flush(std::string& error) {
    std::lock_guard lock(m_mutex);
    if (m_unwritten.empty()) return true;
    return append({}, error);
}

// One line more, on the disk before this returns: the file's data, and the folder's entry
// when the file is new. A line a crash cut short is cut off first, so that the new line begins
// one of its own.
bool DeferredJournal::append(const std::string& newLine, std::string& error) {
    // Lines kept by endLater go first: a query ended, then submitted again, is pending.
    const std::string line = m_unwritten + newLine;
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + m_path + ": " + errnoText();
        return false;
    }
    const bool whole = m_tailCut || cutTornLine(fd);
    if (whole) m_tailCut = true;
    const bool written = whole && writeAll(fd, line) && ::fdatasync(fd) == 0;
    const std::string why = written ? "" : errnoText();
    ::close(fd);
    if (!written) {
        error = "cannot write " + m_path + ": " + why;
        return false;
    }
    m_unwritten.clear();
    if (!m_folderSynced) {
        const int folder = ::open(folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        m_folderSynced = true;
    }
    return true;
}

bool DeferredJournal::end(const std::string& request, std::string& error,
                          std::optional<std::chrono::seconds> givenUpAfter) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(request);
    if (givenUpAfter) m_givenUp[request] = *givenUpAfter;
    return append(endedLine(request, givenUpAfter), error);
}

std::optional<std::chrono::seconds> DeferredJournal::givenUp(const std::string& request) {
    std::lock_guard lock(m_mutex);
    const auto it = m_givenUp.find(request);
    if (it == m_givenUp.end()) return std::nullopt;
    return it->second;
}

void DeferredJournal::remove() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_givenUp.clear();
    m_folderSynced = false;
    m_tailCut = false;
    m_versioned = false;
    m_unwritten.clear();
    ::unlink(m_path.c_str());
}

}  // namespace veldorik
