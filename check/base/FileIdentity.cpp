/*
 * Turns path names into identities and full paths that agree when the names reach the same file,
 * by asking the file system and not by comparing text. Both lookups pass through lastLink, so a
 * link to a file not yet made and that file's own name come out alike.
 */
#include "base/FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace veldorik {

namespace fs = std::filesystem;

fs::path lastLink(fs::path path) {
    std::error_code error;
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(path, error))) break;
        const fs::path target = fs::read_symlink(path, error);
        if (error) break;
        // A relative target counts from the link's own folder: /a/l pointing to ../b/f becomes
        // /a/../b/f.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

SeenFile seeFile(const std::string& path) {
    SeenFile seen;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        seen.identity = {st.st_dev, st.st_ino, {}};
        seen.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                    : S_ISDIR(st.st_mode) ? FileKind::Folder
                                          : FileKind::Stream;
        return seen;
    }
    // stat follows links, so ENOENT also covers a link to nothing; after other errors the kind
    // stays Unknown.
    if (errno != ENOENT) return seen;
    std::error_code error;
    const fs::path last = lastLink(fs::absolute(path, error));
    if (error) return seen;
    const fs::path folder = last.parent_path();
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return seen;
    seen.kind = FileKind::Missing;
    seen.identity = {st.st_dev, st.st_ino, last.filename().string()};
    return seen;
}

std::string resolvedPath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path;
    const fs::path resolved = fs::weakly_canonical(lastLink(absolute), error);
    return error ? absolute.string() : resolved.string();
}

}  // namespace veldorik
