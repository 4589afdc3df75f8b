/*
 * Gathers added lines in memory, writes them in blocks to an unlinked temporary file, and reads
 * them back by number. add notes the offset of every kMarkEvery-th line; line first flushes what
 * is pending, picks a starting point from the marks or the last reading, and walks forward with
 * readAt. Both take the mutex; open, flush and readAt take no lock and rely on their caller
 * holding it.
 */
#include "base/LineSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "base/ErrorText.h"

namespace veldorik {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;

[[noreturn]] void fail(const std::string& what, int error) {
    throw std::runtime_error("cannot keep the lines in a temporary file: " + what + ": " +
                             systemErrorText(error));
}

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

}  // namespace

LineSpool::~LineSpool() {
    if (m_fd >= 0) ::close(m_fd);
}

void LineSpool::open() const {
    if (m_fd >= 0) return;
    const std::string folder = temporaryFolder();
    m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0) return;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/veldorik-lines-XXXXXX";
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) fail(folder, errno);
    ::unlink(name.c_str());
}

// m_written and m_pending change after the whole write has succeeded, so a failure leaves them as
// they were and a later flush writes the same bytes at the same offset.
void LineSpool::flush() const {
    if (m_pending.empty()) return;
    open();
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t put = ::pwrite(m_fd, m_pending.data() + done, m_pending.size() - done,
                                     static_cast<off_t>(m_written + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail(temporaryFolder(), put < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(put);
    }
    m_written += m_pending.size();
    m_pending.clear();
}

void LineSpool::add(std::string_view line) {
    const std::lock_guard lock(m_mutex);
    open();  // at the first line: a file that cannot be made fails the reading, not the run
    if (m_count % kMarkEvery == 0) m_marks.push_back(m_written + m_pending.size());
    m_pending.append(line);
    m_pending.push_back('\n');
    ++m_count;
    m_bytes += line.size();
    if (m_pending.size() >= kBlockBytes) flush();
}

std::uint64_t LineSpool::readAt(std::uint64_t offset, std::string& line) const {
    line.clear();
    for (;;) {
        // Bytes in the file do not change once written, so a kept block serves for offsets inside
        // it; past its end, even when it was a short one, the file is read again.
        if (offset < m_blockStart || offset >= m_blockStart + m_block.size()) {
            m_block.resize(kBlockBytes);
            ssize_t got;
            do got = ::pread(m_fd, m_block.data(), kBlockBytes, static_cast<off_t>(offset));
            while (got < 0 && errno == EINTR);
            if (got < 0) fail(temporaryFolder(), errno);
            m_block.resize(static_cast<std::size_t>(got));
            m_blockStart = offset;
            if (got == 0) return offset;  // the file ended early: nothing more to read
        }
        const std::size_t from = static_cast<std::size_t>(offset - m_blockStart);
        const std::size_t end = m_block.find('\n', from);
        if (end != std::string::npos) {
            line.append(m_block, from, end - from);
            return m_blockStart + end + 1;
        }
        line.append(m_block, from, std::string::npos);
        offset = m_blockStart + m_block.size();
    }
}

std::string LineSpool::line(std::size_t i) const {
    const std::lock_guard lock(m_mutex);
    if (i >= m_count) return {};
    flush();
    // From the last line read when it is before this one and no further than a mark is.
    if (i < m_nextLine || i - m_nextLine >= kMarkEvery) {
        m_nextLine = i / kMarkEvery * kMarkEvery;
        m_nextOffset = m_marks[i / kMarkEvery];
    }
    std::string text;
    while (m_nextLine <= i) {
        m_nextOffset = readAt(m_nextOffset, text);
        ++m_nextLine;
    }
    return text;
}

}  // namespace veldorik
