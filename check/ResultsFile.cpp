/*
 * Turns grid rows into CP1251 text lines and saves text by replacing the target file in one step.
 * Content goes to a temporary file beside the target, which takes the target's name only after its
 * data is written, synced and closed. A failure before that leaves the old file as it was, and
 * errors come back as message text, with nullopt for success.
 */
#include "ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Text.h"

namespace veldorik {
namespace {

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the error of the close itself (0 if none).
    int close() {
        const int rc = ::close(m_fd);
        // Cleared even when the close fails, so the destructor doesn't close the same number
        // again.
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// The Windows error code that the same failure gives there; it picks the message. Other errors
// keep this platform's number.
std::optional<int> windowsCode(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST: return 5;
        case ETXTBSY:
        case EBUSY: return 32;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 101;
        default: return std::nullopt;
    }
}

}  // namespace

std::string resultLine(const ResultRow& row) {
    // Converted once, on the first call. The cells are joined as they are, so they must already be
    // in CP1251.
    static const std::string page = utf8ToCp1251(": страница - ");
    static const std::string link = utf8ToCp1251(", ссылка - ");
    return row[0] + page + row[1] + link + row[2];
}

std::string resultsFileText(const std::vector<ResultRow>& rows) {
    std::string text;
    for (const ResultRow& row : rows) {
        // A row with an empty first cell gives no line at all.
        if (row[0].empty()) continue;
        text.append(resultLine(row)).append("\r\n");
    }
    return text;
}

// Goes from errno to code to text: ENOSPC gives 101, then "Disk full".
std::string ioErrorMessage(int errnoValue) {
    const std::optional<int> code = windowsCode(errnoValue);
    if (!code) return "I/O error " + std::to_string(errnoValue);
    switch (*code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 100: return "Read beyond end of file";
        case 101: return "Disk full";
        case 106: return "Invalid numeric input";
        default: return "I/O error " + std::to_string(*code);
    }
}

std::optional<std::string> writeFileReplacing(const std::string& path, std::string_view content) {
    if (path.empty() || path.back() == '/') return ioErrorMessage(ENOENT);
    // The new file's permissions: those of the file it replaces, or the usual ones.
    mode_t mode = 0666;
    struct stat existing{};
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    if (replacing) {
        if (S_ISDIR(existing.st_mode)) return ioErrorMessage(EISDIR);
        mode = existing.st_mode & 07777;
    } else {
        // umask() can be read only by setting it, so the old value is put back at once. A mask of
        // 022 turns 0666 into 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    // Kept in the target's own directory, because rename() can't cross file systems. mkstemp()
    // overwrites the X's in place, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return ioErrorMessage(errno);
    // The error number is taken as an argument before unlink() can change errno.
    const auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return ioErrorMessage(err);
    };
    const char* data = content.data();
    std::size_t left = content.size();
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkstemp() creates the file with mode 0600, so the wanted permissions are set here. The sync
    // comes before the rename, so that the new name doesn't get ahead of the data.
    if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return fail(errno);
    if (const int err = fd.close(); err != 0) return fail(err);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    return std::nullopt;
}

}  // namespace veldorik
