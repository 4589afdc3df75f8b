/*
 * Works out where a schedule's files and systemd units go, replaces such files whole, finds the
 * checker program and reads back what its last run said. The paths of SchedulePlaces are joined
 * from the two folders schedulePlaces returns, so a caller has to test for an empty folder before
 * using them. Nothing here creates a folder: writePrivateFile needs the target's folder to be
 * there already.
 */
#include "run/ScheduleFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/DataFolder.h"
#include "base/ErrorText.h"
#include "run/Schedule.h"

namespace veldorik {

std::string SchedulePlaces::unit(std::string_view suffix) const {
    return unitsFolder + "/" + kScheduleUnit + "." + std::string(suffix);
}

SchedulePlaces schedulePlaces() {
    SchedulePlaces places;
    const std::string data = dataFolder();
    if (data.empty()) return places;
    places.folder = data + "/schedule";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty XDG_CONFIG_HOME counts as unset. With no absolute HOME either, the data
    // folder is cleared again, so testing `folder` alone tells whether both places are known.
    if (config && config[0] == '/')
        places.unitsFolder = std::string(config) + "/systemd/user";
    else if (home && home[0] == '/')
        places.unitsFolder = std::string(home) + "/.config/systemd/user";
    else
        places.folder.clear();
    return places;
}

bool writePrivateFile(const std::string& path, std::string_view content, std::string& error) {
    const std::filesystem::path target(path);
    // The temporary file shares the target's folder because rename cannot cross file systems; for
    // "key" the pattern is ".key.XXXXXX".
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp makes the file 0600 whatever the umask.
    const int fd = ::mkstemp(temp.data());
    const auto failed = [&](const std::string& what) {
        error = "Cannot write " + path + ": " + what;
        return false;
    };
    if (fd < 0) return failed(systemErrorText(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept before close and unlink, which may change errno.
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return failed(systemErrorText(e));
        }
        written += static_cast<std::size_t>(n);
    }
    // The sync comes before the rename, or a crash could leave the new name on unwritten data.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return failed(systemErrorText(e));
    }
    return true;
}

std::string checkerProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / "veldorik-check";
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    if (::access(VELDORIK_CHECKER_BUILT, X_OK) == 0) return VELDORIK_CHECKER_BUILT;
    return {};
}

std::optional<std::string> lastRunSummary(const std::string& lastRunFile) {
    std::ifstream in(lastRunFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line, last;
    while (std::getline(in, line)) {
        // A terminal's progress bar is drawn over with carriage returns: the text after the last.
        if (const std::size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        if (line.find_first_not_of(" \t") != std::string::npos) last = line;
    }
    // Empty, not nullopt, when the file exists but holds only blank lines.
    return last;
}

}  // namespace veldorik
