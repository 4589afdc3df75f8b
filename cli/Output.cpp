#include "Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "StopFlag.h"
#include "Text.h"

namespace veldorik::cli {
namespace {

// Writes to standard error, where nothing can be done about a failure.
void toStderr(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

OutputFile::OutputFile() : m_fd(STDOUT_FILENO), m_owned(false), m_name("standard output") {}

OutputFile::OutputFile(const std::string& path)
    : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      m_owned(true),
      m_name(path) {
    if (m_fd < 0) m_error = errno;
}

OutputFile::~OutputFile() {
    if (m_owned && m_fd >= 0) ::close(m_fd);
}

bool OutputFile::write(std::string_view bytes) {
    if (m_error != 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

RowWriter::RowWriter(OutputFile& out, bool cp1251, bool showProgress, StopFlag& stop)
    : m_out(out),
      m_cp1251(cp1251),
      m_showProgress(showProgress),
      m_outIsTerminal(isatty(out.fd()) == 1),
      m_stop(stop),
      m_started(std::chrono::steady_clock::now()) {}

void RowWriter::setCell(int column, int row, const std::string& text) {
    if (row != m_row) {
        m_row = row;
        m_cells = {};
    }
    m_cells.at(static_cast<std::size_t>(column)) = text;
}

void RowWriter::rowDone(int row) {
    if (row == m_row && !m_cells[0].empty()) {
        std::string line = resultLine(m_cells);
        if (!m_cp1251) line = cp1251ToUtf8(line);
        line += "\r\n";
        if (m_outIsTerminal) clearBar();
        if (!m_out.write(line)) m_stop.request();
    }
    m_cells = {};
    m_lastDone = row;
    draw();
}

void RowWriter::finish() {
    if (m_drawn) toStderr("\n");
    m_drawn = false;
}

void RowWriter::clearBar() {
    if (m_drawn) toStderr("\r\033[K");
    m_drawn = false;
}

void RowWriter::draw() {
    if (!m_showProgress || m_total <= 0) return;
    constexpr int width = 30;
    const int done = m_lastDone;
    const int filled = static_cast<int>(static_cast<long long>(width) * done / m_total);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    const long left = done > 0 ? static_cast<long>(elapsed / done * (m_total - done)) : 0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "\r[%s%s] %d/%d rows, %ld:%02ld left ",
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done, m_total,
                  left / 60, left % 60);
    toStderr(buf);
    m_drawn = true;
}

}  // namespace veldorik::cli
