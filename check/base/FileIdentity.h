#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace veldorik {

// What a name stands for on the disk: a file's device and inode once symbolic links are
// followed, so that a link, a hard link and the name itself are one file; for a file not yet
// there, its folder's device and inode and its own name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // of a file not yet there; empty for one that is
    bool operator==(const FileIdentity&) const = default;
};

enum class FileKind {
    Regular,  // a file that is there
    Missing,  // not there yet: its folder is
    Stream,   // a device, a FIFO or a socket: written in place, never compared
    Folder,
    Unknown  // neither it nor its folder can be seen
};

struct SeenFile {
    FileKind kind = FileKind::Unknown;
    FileIdentity identity;  // of Regular, Missing and Folder
};

// Looks at `path` without opening or making anything.
SeenFile seeFile(const std::string& path);

// The last name of a chain of symbolic links that ends at nothing (a link to a file not yet
// made), or `path` itself; a chain that never ends stops after 40 links.
std::filesystem::path lastLink(std::filesystem::path path);

// The absolute path `path` leads to, every symbolic link followed; of a file not yet there (a
// link to one included), its folder's resolved path and its name. What two names of one file
// share, so that what is kept beside a file is found by either name.
std::string resolvedPath(const std::string& path);

}  // namespace veldorik
