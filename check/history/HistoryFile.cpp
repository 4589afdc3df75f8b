#include "history/HistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Ascii.h"
#include "base/DataFolder.h"
#include "base/ErrorText.h"
#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"

namespace veldorik {
namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes what was written to `path` (a file or a folder) to the disk; errno on a failure.
int syncToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// A new history's file, under a name of its own until it is whole: removed with everything
// SQLite made beside it unless it was given its name.
class TemporaryHistory {
public:
    explicit TemporaryHistory(const std::string& path) : m_name(path + ".new-XXXXXX") {
        const int fd = ::mkstemp(m_name.data());
        if (fd < 0) throw historyFailed(path, "cannot create it: " + systemErrorText(errno));
        ::close(fd);
    }
    ~TemporaryHistory() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((m_name + suffix).c_str());
    }
    TemporaryHistory(const TemporaryHistory&) = delete;
    TemporaryHistory& operator=(const TemporaryHistory&) = delete;
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

}  // namespace

HistoryError historyFailed(const std::string& path, const std::string& why) {
    return HistoryError(false, "the history " + path + ": " + why);
}

HistoryError notAHistory(const std::string& path, const std::string& why) {
    return HistoryError(true, path + " is not a Veldorik history: " + why +
                                  "; it is left as it is (name another file with --history)");
}

std::string HistoryStore::defaultPath() {
    const std::string folder = dataFolder();
    return folder.empty() ? folder : folder + "/history.sqlite3";
}

// Makes the folders of `path` that are missing, private to the user.
void makeFolders(const std::string& path) {
    std::string warning, error;  // one open to others is told of where the program starts
    if (!makePrivateFolder(path.substr(0, path.rfind('/')), warning, error))
        throw historyFailed(path, error);
}

void createHistoryFile(const std::string& path, const std::string& vfs) {
    const TemporaryHistory temporary(path);
    try {
        {
            sqlite::Database db(temporary.name(), SQLITE_OPEN_READWRITE, vfs);
            db.exec("PRAGMA application_id = " + std::to_string(HistoryStore::kApplicationId));
            db.exec("PRAGMA journal_mode = WAL");
            db.exec("BEGIN");
            runSchemaSteps(db, 0);
            db.exec("COMMIT");
            // The schema into the file itself: linked in while it is still in the log beside
            // it, the file would be read without it (malformed) once the log is gone.
            db.checkpoint();
        }
        if (const int error = syncToDisk(temporary.name()))
            throw historyFailed(path, "cannot create it: " + systemErrorText(error));
    } catch (const sqlite::Error& e) {
        throw historyFailed(path, std::string("cannot create it: ") + e.what());
    }
    if (::link(temporary.name().c_str(), path.c_str()) != 0 && errno != EEXIST)
        throw historyFailed(path, "cannot create it: " + systemErrorText(errno));
    // The new name on the disk too; a folder that cannot be synced keeps it all the same.
    syncToDisk(folderOf(path));
}

void checkHeader(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw historyFailed(path, systemErrorText(errno));
    if (!S_ISREG(st.st_mode)) throw notAHistory(path, "it is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw historyFailed(path, systemErrorText(errno));
    unsigned char header[100] = {};
    std::size_t got = 0;
    while (got < sizeof header) {
        const ssize_t n = ::read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    static constexpr char kMagic[] = "SQLite format 3";  // and its terminating zero
    if (got < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        throw notAHistory(path, got == 0 ? "it is empty" : "it is not an SQLite database");
    const std::uint32_t id = bigEndian32(header + 68);
    if (id == 0)
        throw notAHistory(path, "it is an SQLite database without Veldorik's application id "
                                "(another program's)");
    if (id != HistoryStore::kApplicationId) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", id);
        throw notAHistory(path,
                          std::string("it is another program's SQLite database (application id ") +
                              hex + ")");
    }
}

bool canWriteFolderOf(const std::string& path) {
    return ::access(folderOf(path).c_str(), W_OK | X_OK) == 0;
}

std::string snapshotUri(const std::string& path) {
    // A path is written as it is but for the bytes a URI gives a meaning; an absolute one after
    // an empty authority, so that "//host" stays a path.
    const std::string escaped = percentEncodeWhere(
        path, [](unsigned char c) { return c == '%' || c == '?' || c == '#' || c < 0x20; });
    return (path.starts_with('/') ? "file://" : "file:") + escaped + "?immutable=1";
}

}  // namespace veldorik
