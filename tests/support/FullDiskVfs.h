#pragma once

#include <sqlite3.h>

namespace veldorik::test {

// An SQLite VFS over the default one whose files together take `budget` bytes of writes, then
// fail every write with SQLITE_FULL, as a full disk does (after SQLite's own test VFSes).
// Registered under kName for as long as the object lives; one at a time.
class FullDiskVfs {
public:
    static constexpr const char* kName = "veldorik-full-disk";

    explicit FullDiskVfs(sqlite3_int64 budget);
    ~FullDiskVfs();
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    // Whether some write was refused.
    bool refused() const;
};

}  // namespace veldorik::test
