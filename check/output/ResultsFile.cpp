#include "output/ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "base/Text.h"

namespace veldorik {
namespace {

// Closes the new file on every way out of a save, a failed one included.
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

// Creates a new file beside `path` for the new content. Its permissions are those of a plain
// create (0666 less the umask, or what a default ACL says), applied by the kernel: asking for
// the umask would mean changing it, for every thread of the process.
int createTemp(const std::string& path, std::string& temp) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + ".";
        for (int i = 0; i < 6; ++i) temp.push_back(letters[pick(random)]);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

// The file a save lands in: a symbolic link is followed, however many links deep, to the file
// it names, so that the link stays a link and the file behind it gets the new content (a
// rename onto the link itself would put a plain file in its place). A name that is no link is
// its own target; false, with errno set, for a chain of links that never ends.
bool followLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        // Unreadable (or changing under us): the save goes to the name as given and says why.
        if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return true;
        std::string next(buffer.data(), static_cast<std::size_t>(n));
        // A relative link is read from the folder the link is in.
        if (next.front() != '/') {
            const std::size_t slash = target.rfind('/');
            if (slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        }
        target = std::move(next);
    }
    errno = ELOOP;
    return false;
}

}  // namespace

std::string resultLine(const ResultRow& row) {
    return row[0] + ": страница - " + row[1] + ", ссылка - " + row[2];
}

ResultsFileText resultsFileText(const std::vector<ResultRow>& rows) {
    ResultsFileText file;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][0].empty()) continue;
        const Cp1251Text line = toCp1251(resultLine(rows[i]));
        file.bytes.append(line.text).append("\r\n");
        if (!line.lost.empty()) file.lostRows.push_back(i + 1);
    }
    return file;
}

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

std::optional<std::string> writeFileReplacing(const std::string& named, std::string_view content) {
    if (named.empty() || named.back() == '/') return ioErrorMessage(ENOENT);
    std::string path;
    if (!followLinks(named, path)) return ioErrorMessage(errno);
    // The new file's permissions: those of the file it replaces, or those of a plain create.
    struct stat existing{};
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) return ioErrorMessage(EISDIR);

    std::string temp;
    Fd fd(createTemp(path, temp));
    if (fd.get() < 0) return ioErrorMessage(errno);
    const auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return ioErrorMessage(err);
    };
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (replacing && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (const int err = fd.close(); err != 0) return fail(err);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    return std::nullopt;
}

}  // namespace veldorik
