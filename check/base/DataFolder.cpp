/*
 * Works out the path of the data folder and makes a given folder private. The two functions share
 * no state: dataFolder only composes a path and creates nothing, and it may return an empty one,
 * which makePrivateFolder reports as an error.
 */
#include "base/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veldorik {

std::string dataFolder() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else {
        std::string home;
        // An unset, empty or relative HOME falls back to the password database's entry for the
        // real user ID.
        if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
        if (home.empty()) return {};
        base = home + "/.local/share";
    }
    return base + "/Veldorik";
}

bool makePrivateFolder(const std::string& folder, std::string& warning, std::string& error) {
    warning.clear();
    struct stat found {};
    // stat follows symbolic links, so a link to a folder is judged by its target's owner and mode.
    if (::stat(folder.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) {
        // Another user's folder is theirs to mind; ours, open to others, shows the history.
        if (found.st_uid != ::geteuid() || (found.st_mode & 077) == 0) return true;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(found.st_mode & 07777));
        if (::chmod(folder.c_str(), 0700) == 0)
            warning = "the folder " + folder + " was open to other users (mode " + mode +
                      "); it is made private (0700)";
        else
            warning = "the folder " + folder + " is open to other users (mode " + mode +
                      ") and cannot be made private: " + std::strerror(errno);
        // A failed chmod still counts as success: the folder exists, and the caller learns of its
        // mode through `warning` alone.
        return true;
    }
    // Searching from index 1 skips the root slash: "/a/b" gives "/a", then, at npos, the whole
    // "/a/b".
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // mkdir's EEXIST is also what a plain file of that name gives, so this last stat decides
    // whether a folder is really there.
    const int made = ::stat(folder.c_str(), &found) != 0 ? errno
                     : S_ISDIR(found.st_mode)              ? 0
                                                           : ENOTDIR;
    if (made != 0) error = "cannot make the folder " + folder + ": " + std::strerror(made);
    return made == 0;
}

}  // namespace veldorik
