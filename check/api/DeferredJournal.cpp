#include "api/DeferredJournal.h"

#include <fcntl.h>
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
        if (line.empty()) continue;
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("request") || !entry["request"].is_string() ||
            !entry.contains("operation") || !entry["operation"].is_string() ||
            !entry.contains("submitted") || !entry["submitted"].is_number_integer()) {
            // A last line without its line break was cut short by a crash while it was written:
            // its query was never told its operation, and is submitted again.
            if (in.eof()) break;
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
    const std::function<void(const std::string&)>& onExpired) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(request);
    if (it == m_entries.end()) return std::nullopt;
    if (now - it->second.submitted < kOperationsKept) return it->second.operationId;
    const std::string id = it->second.operationId;
    m_entries.erase(it);
    if (onExpired) onExpired(id);
    return std::nullopt;
}

bool DeferredJournal::add(const std::string& request, const std::string& operationId,
                          SystemTime submitted, std::string& error) {
    std::lock_guard lock(m_mutex);
    m_entries[request] = {operationId, submitted};
    const std::string line =
        nlohmann::json{{"request", request},
                       {"operation", operationId},
                       {"submitted", std::chrono::duration_cast<std::chrono::seconds>(
                                         submitted.time_since_epoch())
                                         .count()}}
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
    return append(line, error);
}

// One line more, on the disk before this returns: the file's data, and the folder's entry
// when the file is new.
bool DeferredJournal::append(const std::string& line, std::string& error) {
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + m_path + ": " + errnoText();
        return false;
    }
    const bool written = writeAll(fd, line) && ::fdatasync(fd) == 0;
    const std::string why = written ? "" : errnoText();
    ::close(fd);
    if (!written) {
        error = "cannot write " + m_path + ": " + why;
        return false;
    }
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

void DeferredJournal::remove() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_folderSynced = false;
    ::unlink(m_path.c_str());
}

}  // namespace veldorik
