/*
 * Writes a report beside its target and swaps it in with a rename. open() makes the temporary
 * file, the workbook is then written to it, and commit() syncs it, sets its mode and renames it.
 * m_made tells drop() and the destructor whether a temporary file is still there to unlink.
 */
#include "report/ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "base/FileIdentity.h"

namespace veldorik {
namespace {

namespace fs = std::filesystem;

std::string temporaryName(const std::string& target) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    // The array is 62 characters and a closing null, 63 bytes in all; the range includes its upper
    // end, so 61 is the last character's index.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    const fs::path at = target;
    std::string name = "." + at.filename().string() + ".";
    for (int i = 0; i < 6; ++i) name.push_back(letters[pick(random)]);
    return (at.parent_path() / name).string();
}

int syncFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // A folder's sync is not every file system's to give.
    return rc == EINVAL && (flags & O_DIRECTORY) ? 0 : rc;
}

}  // namespace

ReportFile::ReportFile(const std::string& path) : m_target(lastLink(path).string()) {
    struct stat st {};
    // A target that does not exist yet fails stat() and so takes the temporary-file path.
    m_inPlace = ::stat(m_target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    m_written = m_inPlace ? path : temporaryName(m_target);
}

ReportFile::~ReportFile() { drop(); }

int ReportFile::open() {
    if (m_inPlace) return 0;
    // O_EXCL turns a name already taken into an error, so no other file is overwritten here or
    // unlinked by drop().
    const int fd = ::open(m_written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    m_made = true;
    ::close(fd);
    return 0;
}

int ReportFile::commit() {
    if (m_inPlace) return 0;
    if (const int error = syncFile(m_written, O_RDONLY); error != 0) return error;
    // The new file's mode: that of the file it replaces, or that of a plain create.
    struct stat existing {};
    if (::stat(m_target.c_str(), &existing) == 0 &&
        ::chmod(m_written.c_str(), existing.st_mode & 07777) != 0)
        return errno;
    if (::rename(m_written.c_str(), m_target.c_str()) != 0) return errno;
    // The temporary name is gone after the rename, so drop() has nothing left to unlink.
    m_made = false;
    // The rename is a change to the folder, which needs a sync of its own to outlast a crash.
    const std::string folder = fs::path(m_target).parent_path().string();
    return syncFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

void ReportFile::drop() {
    if (m_made) ::unlink(m_written.c_str());
    m_made = false;
}

}  // namespace veldorik
