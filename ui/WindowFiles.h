#pragma once

#include <QString>
#include <optional>
#include <string>

namespace veldorik {

// What the window reads and keeps, which a file it writes must never be.
struct WindowFiles {
    std::string history;  // the history of checks (empty: none kept)
    std::string table;    // the table of links open in the lists (empty: none)
};

// Why the window will not write `written`: it is, by this name, a symbolic or a hard link, the
// history of checks or its -wal or -shm file, the table of links or the settings file. A device
// is never refused. nullopt when it may be written.
std::optional<QString> overwriteRefusal(const std::string& written, const WindowFiles& files);

}  // namespace veldorik
