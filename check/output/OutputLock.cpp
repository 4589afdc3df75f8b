#include "output/OutputLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace veldorik {
namespace {

// The process id a lock file holds; 0 when it holds none (yet).
pid_t holderOf(int fd) {
    char text[32];
    ssize_t n;
    do n = ::pread(fd, text, sizeof text - 1, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    long pid = 0;
    const auto [end, ec] = std::from_chars(text, text + n, pid);
    return ec == std::errc() && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done,
                                   static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

OutputLock::OutputLock(const std::string& output) : m_path(output + ".lock") {
    struct stat seen {};
    if (::stat(output.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
        m_state = State::NotAFile;
        return;
    }
    const auto fail = [&](const char* what) {
        m_error = std::string(what) + " " + m_path + ": " + std::strerror(errno);
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_state = State::Failed;
    };
    // A holder that ends removes the file it held: a lock taken on a file no longer at the path
    // locks nothing, and is taken again on the path's new file.
    for (;;) {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            fail("cannot write");
            return;
        }
        int locked;
        do locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno != EWOULDBLOCK) {
                fail("cannot lock");
                return;
            }
            // The holder writes its id right after it locks: give it a moment to.
            m_holder = holderOf(m_fd);
            for (int i = 0; i < 20 && m_holder == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                m_holder = holderOf(m_fd);
            }
            ::close(m_fd);
            m_fd = -1;
            m_state = State::Taken;
            return;
        }
        struct stat held {}, named {};
        if (::fstat(m_fd, &held) == 0 && ::stat(m_path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            break;
        ::close(m_fd);
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_fd, 0) != 0 || !writeAll(m_fd, pid)) {
        fail("cannot write");
        return;
    }
    m_state = State::Held;
}

OutputLock::~OutputLock() { release(); }

OutputLock::OutputLock(OutputLock&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_state(other.m_state),
      m_holder(other.m_holder),
      m_error(std::move(other.m_error)) {}

OutputLock& OutputLock::operator=(OutputLock&& other) noexcept {
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_state = other.m_state;
        m_holder = other.m_holder;
        m_error = std::move(other.m_error);
    }
    return *this;
}

void OutputLock::release() {
    if (m_fd < 0) return;
    // Removed while still held: a run that opens the path after this makes a new file.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace veldorik
