/*
 * Holds an flock on the output file for as long as the object lives, and keeps a separate pid file
 * that only serves to name the holder. The constructor opens the output, tries the lock once and
 * writes the id after it succeeds; a run that is refused reads that id instead. An open descriptor
 * means the lock is held, so moves hand it over and release() acts only on an object that has one.
 */
#include "output/OutputFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <utility>

#include "base/ErrorText.h"
#include "base/FileIdentity.h"

namespace veldorik {
namespace {

// The process id a pid file holds; 0 when it holds none (yet).
pid_t holderIn(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // At most 31 bytes are read, and the number ends at the first character that is no digit:
    // "4321\n" gives 4321.
    char text[32];
    ssize_t n;
    do n = ::read(fd, text, sizeof text - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return 0;
    long pid = 0;
    const auto [end, ec] = std::from_chars(text, text + n, pid);
    return ec == std::errc() && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Writes the holder's id; a folder where it cannot be written keeps the lock all the same.
void writePid(const std::string& path) {
    // O_TRUNC drops an id left by a run that crashed, so a shorter new one leaves no old digits
    // behind it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string pid = std::to_string(::getpid()) + "\n";
    ssize_t n;
    do n = ::write(fd, pid.data(), pid.size());
    while (n < 0 && errno == EINTR);
    ::close(fd);
}

}  // namespace

OutputFileLock::OutputFileLock(const std::string& output)
    : m_output(output), m_pidPath(resolvedPath(output) + ".lock") {
    struct stat seen {};
    // Checked before the open, because opening a pipe for writing can block until it has a reader.
    // A file that does not exist yet passes on to be made.
    if (::stat(output.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
        m_state = State::NotAFile;
        return;
    }
    // O_EXCL tells whether this run made the file, which release() needs to know. An existing file
    // is then opened without O_TRUNC, as another run may be writing it.
    m_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    m_made = m_fd >= 0;
    if (m_fd < 0 && errno == EEXIST) m_fd = ::open(output.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) {
        // The state is still Failed, its initial value, so only the reason is set.
        m_error = "cannot write " + output + ": " + systemErrorText(errno);
        return;
    }
    int locked;
    do locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (error != EWOULDBLOCK) {
            m_error = "cannot lock " + output + ": " + systemErrorText(error);
            return;
        }
        // The holder writes its id right after it locks: give it a moment to.
        m_holder = holderIn(m_pidPath);
        // Up to 20 more reads 10 ms apart, about 200 ms in all; after that the holder stays 0.
        for (int i = 0; i < 20 && m_holder == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_holder = holderIn(m_pidPath);
        }
        m_state = State::Taken;
        return;
    }
    writePid(m_pidPath);
    m_state = State::Held;
}

OutputFileLock::~OutputFileLock() { release(); }

OutputFileLock::OutputFileLock(OutputFileLock&& other) noexcept
    : m_output(std::move(other.m_output)),
      m_pidPath(std::move(other.m_pidPath)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_state(other.m_state),
      m_holder(other.m_holder),
      m_error(std::move(other.m_error)),
      m_made(other.m_made),
      m_keep(other.m_keep) {}

OutputFileLock& OutputFileLock::operator=(OutputFileLock&& other) noexcept {
    if (this != &other) {
        // Lets go of this object's own lock first, or its descriptor would be overwritten and stay
        // open.
        release();
        m_output = std::move(other.m_output);
        m_pidPath = std::move(other.m_pidPath);
        m_fd = std::exchange(other.m_fd, -1);
        m_state = other.m_state;
        m_holder = other.m_holder;
        m_error = std::move(other.m_error);
        m_made = other.m_made;
        m_keep = other.m_keep;
    }
    return *this;
}

void OutputFileLock::release() {
    // Makes a second call harmless, and keeps a refused run from removing the holder's pid file.
    if (m_fd < 0) return;
    // Both go while the lock is still held: a run that takes it next writes its own id.
    ::unlink(m_pidPath.c_str());
    if (m_made && !m_keep) ::unlink(m_output.c_str());
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace veldorik
