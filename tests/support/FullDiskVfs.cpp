/*
 * Forwards SQLite's file operations to the default VFS while charging written bytes to one shared
 * budget. The constructor copies the default VFS, swaps in its own open function and registers the
 * copy; vfsOpen then gives opened files the wrapper's method table, whose functions reach the
 * underlying file through real(). The budget and both tables are globals, so a second object
 * cannot exist beside the first, and databases opened through the VFS must be closed before it is
 * destroyed.
 */
#include "FullDiskVfs.h"

#include <stdexcept>

namespace veldorik::test {
namespace {

struct Budget {
    // Bytes that may still be written, over the files together. Overwriting is charged like
    // appending, and truncating gives nothing back.
    sqlite3_int64 left = 0;
    bool refused = false;
};
Budget g_budget;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

// A file of ours: the default VFS's file follows it in the same allocation.
struct File {
    // Must stay the first member: SQLite holds a pointer to it, and the casts in both directions
    // rely on the shared address.
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

int fileClose(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int fileRead(sqlite3_file* f, void* to, int amount, sqlite3_int64 offset) {
    return real(f)->pMethods->xRead(real(f), to, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* from, int amount, sqlite3_int64 offset) {
    // A write that does not fit is refused whole and costs nothing: with 100 bytes left, 120 are
    // refused, and a following write of 60 still passes and leaves 40.
    if (amount > g_budget.left) {
        g_budget.refused = true;
        return SQLITE_FULL;
    }
    g_budget.left -= amount;
    return real(f)->pMethods->xWrite(real(f), from, amount, offset);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int fileSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int fileLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int fileUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int fileCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int fileDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}

sqlite3_vfs* root() { return static_cast<sqlite3_vfs*>(g_vfs.pAppData); }

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = reinterpret_cast<File*>(f);
    // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the
    // underlying open has succeeded.
    file->base.pMethods = nullptr;
    const int rc = root()->xOpen(root(), name, file->real(), flags, outFlags);
    // The wrapper has the shared-memory methods (WAL needs them), never memory mapping, so
    // that every write of a page goes through xWrite.
    if (rc == SQLITE_OK && file->real()->pMethods) file->base.pMethods = &g_methods;
    return rc;
}

}  // namespace

FullDiskVfs::FullDiskVfs(sqlite3_int64 budget) {
    // zName doubles as the in-use mark: set below, and cleared by the destructor or a failed
    // registration.
    if (g_vfs.zName) throw std::logic_error("one FullDiskVfs at a time");
    sqlite3_vfs* defaultVfs = sqlite3_vfs_find(nullptr);
    g_budget = {budget, false};
    g_methods = {};
    // Version 2 ends with the xShm methods, so SQLite does not look for the xFetch and xUnfetch of
    // version 3.
    g_methods.iVersion = 2;
    g_methods.xClose = fileClose;
    g_methods.xRead = fileRead;
    g_methods.xWrite = fileWrite;
    g_methods.xTruncate = fileTruncate;
    g_methods.xSync = fileSync;
    g_methods.xFileSize = fileSize;
    g_methods.xLock = fileLock;
    g_methods.xUnlock = fileUnlock;
    g_methods.xCheckReservedLock = fileCheckReservedLock;
    g_methods.xFileControl = fileControl;
    g_methods.xSectorSize = fileSectorSize;
    g_methods.xDeviceCharacteristics = fileDeviceCharacteristics;
    g_methods.xShmMap = fileShmMap;
    g_methods.xShmLock = fileShmLock;
    g_methods.xShmBarrier = fileShmBarrier;
    g_methods.xShmUnmap = fileShmUnmap;
    // Every other call goes to the default VFS as it is: they look at nothing of ours.
    g_vfs = *defaultVfs;
    g_vfs.pNext = nullptr;
    g_vfs.zName = kName;
    // SQLite allocates this many bytes per file, which must hold the wrapper and the default VFS's
    // own file behind it.
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + defaultVfs->szOsFile;
    g_vfs.pAppData = defaultVfs;
    g_vfs.xOpen = vfsOpen;
    // The 0 keeps the default VFS the default, so a connection uses this one only by asking for
    // kName.
    if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) {
        g_vfs = {};
        throw std::runtime_error("cannot register the VFS " + std::string(kName));
    }
}

FullDiskVfs::~FullDiskVfs() {
    sqlite3_vfs_unregister(&g_vfs);
    g_vfs = {};
}

bool FullDiskVfs::refused() const { return g_budget.refused; }

}  // namespace veldorik::test
