/*
 * Turns finished rows into bytes on a descriptor and keeps a progress bar on standard error out of
 * their way. A row enters through rowDone, goes to m_finisher, which was given this object as its
 * sink, and is written by show, which picks the record's form from the format. OutputFile keeps
 * the first write error, and a refused write also requests the stop flag. m_drawn tells whether a
 * bar stands on the terminal line, so that messages and rows can clear it first. setRange has to
 * come before progress for a bar to appear, and finish closes its line.
 */
#include "Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/StopFlag.h"
#include "base/Text.h"
#include "report/ReportWriter.h"
#include "Speech.h"

namespace veldorik::cli {
OutputFile::OutputFile() : m_fd(STDOUT_FILENO), m_owned(false), m_name("standard output") {}

// With keepBytes the file is opened without O_TRUNC, since truncating at open would drop the
// earlier records before the cut below could keep them.
OutputFile::OutputFile(const std::string& path, std::optional<std::uint64_t> keepBytes)
    : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (keepBytes ? 0 : O_TRUNC), 0666)),
      m_owned(true),
      m_name(path) {
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // A torn last record of the earlier run goes; the new records follow the whole ones.
    if (keepBytes && (::ftruncate(m_fd, static_cast<off_t>(*keepBytes)) != 0 ||
                      ::lseek(m_fd, 0, SEEK_END) < 0)) {
        // errno is saved before close, which may overwrite it.
        m_error = errno;
        ::close(m_fd);
        // A descriptor of -1 makes ok() false and keeps the destructor from closing a number the
        // system may have given out again.
        m_fd = -1;
    }
}

OutputFile::~OutputFile() {
    if (m_owned && m_fd >= 0) ::close(m_fd);
}

bool OutputFile::write(std::string_view bytes) {
    // The first error is final: writing on after a refused write would put new records behind a
    // torn one.
    if (m_error != 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so EIO is recorded to keep error() from reading as
        // success.
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        // The system may take part of the bytes: if 60 of 100 are taken, the loop goes round again
        // with the last 40.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

RowWriter::RowWriter(OutputFile& out, RowFormat format, bool showProgress, StopFlag& stop,
                     HistoryStore* history)
    : m_out(out),
      m_format(format),
      m_showProgress(showProgress),
      m_outIsTerminal(isatty(out.fd()) == 1),
      m_stop(stop),
      m_finisher(*this, m_summary, {history, &stop, false}),
      m_started(std::chrono::steady_clock::now()) {}

void RowWriter::setRange(int, int maximum) {
    // maximum is the highest row index, not a count: 9 means 10 rows.
    m_total = maximum + 1;
    m_finisher.setAll(static_cast<std::size_t>(m_total));
}

void RowWriter::setReport(ReportWriter* report) {
    m_report = report;
    m_finisher.setReportRows(report != nullptr);
}

std::string RowWriter::historyFailure() const {
    const std::optional<KeepFailure>& failure = m_finisher.failure();
    if (!failure) return {};
    return "line " + std::to_string(failure->line) + " was not kept: " + failure->what;
}

// Returns the bytes to write, or an empty string for a row the output leaves out. Only the
// Windows-1251 text path can fill `lost`.
std::string RowWriter::record(const RowResult& row, const RowReport& report,
                              std::string& lost) const {
    switch (m_format.format) {
        case OutputFormat::Csv: return checkerCsvRecord(report, m_format.live);
        case OutputFormat::Jsonl: return jsonlRecord(report);
        case OutputFormat::Text: break;
    }
    // The results file leaves out a row with nothing in its first cell.
    if (row.cells[0].empty()) return {};
    std::string line = resultLine(row.cells);
    if (row.live) line += ", на странице - " + row.liveCell();
    if (!m_format.cp1251) return line + "\r\n";
    const Cp1251Text converted = toCp1251(line);
    if (!converted.lost.empty())
        lost = saidLine("veldorik-check: warning: line " + std::to_string(row.line) + ": " +
                        converted.lostList() +
                        " cannot be written in Windows-1251 and stand as '?'") +
               "\n";
    return converted.text + "\r\n";
}

void RowWriter::begin() {
    if (m_format.format == OutputFormat::Csv && !m_out.write(checkerCsvHeader(m_format.live)))
        m_stop.request();
}

// The report gets its row before the record is made, so a row that text output leaves out still
// reaches the workbook.
void RowWriter::show(const FinishedRow& row) {
    if (m_report && row.reportRow) m_report->add(*row.reportRow);
    std::string lost;
    if (const std::string bytes = record(row.row, row.report, lost); !bytes.empty()) {
        // The bar is cleared when the row lands on a terminal or a warning is about to be printed.
        // Otherwise it stays, and the next draw overwrites it.
        if (m_outIsTerminal || !lost.empty()) clearBar();
        writeToStderr(lost);
        if (!m_out.write(bytes)) m_stop.request();
    }
    // The count goes up on every failure, though only the first prints: after four failures,
    // finish reports three more.
    if (!row.evidenceFailure.empty() && m_evidenceFailures++ == 0) {
        // The first failure is told, after its row; the others are counted at the end.
        clearBar();
        writeToStderr(saidLine("veldorik-check: warning: the evidence of line " +
                               std::to_string(row.row.line) +
                               " was not kept: " + row.evidenceFailure) +
                      "\n");
    }
}

void RowWriter::progress(std::size_t done, std::size_t) {
    m_rowsDone = static_cast<int>(done);
    draw();
}

void RowWriter::finish() {
    if (m_drawn) writeToStderr("\n");
    m_drawn = false;
    if (m_evidenceFailures > 1)
        writeToStderr(saidLine("veldorik-check: warning: the evidence of " +
                               std::to_string(m_evidenceFailures - 1) +
                               " more lines was not kept") +
                      "\n");
}

void RowWriter::clearBar() {
    // Carriage return goes to the line's start and the escape sequence erases from there to its
    // end.
    if (m_drawn) writeToStderr("\r\033[K");
    m_drawn = false;
}

void RowWriter::draw() {
    if (!m_showProgress || m_total <= 0) return;
    constexpr int width = 30;
    const int done = m_rowsDone;
    // The product is widened to long long because 30 * done would overflow an int beyond about 71
    // million rows. With 3 of 10 rows done, 9 cells are filled and 21 are dots.
    const int filled = static_cast<int>(static_cast<long long>(width) * done / m_total);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    // The average time per finished row times the rows left: 3 of 10 rows in 30 seconds gives 70
    // seconds, shown as 1:10. With no row done there is no average, so 0 is shown.
    const long left = done > 0 ? static_cast<long>(elapsed / done * (m_total - done)) : 0;
    char buf[160];
    // The window's words in Russian: "3 из 10, осталось ≈ 1:05".
    const bool russian = language() == Language::Russian;
    std::snprintf(buf, sizeof buf,
                  russian ? "\r[%s%s] %d из %d строк, осталось ≈ %ld:%02ld "
                          : "\r[%s%s] %d/%d rows, %ld:%02ld left ",
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done, m_total,
                  left / 60, left % 60);
    writeToStderr(buf);
    m_drawn = true;
}

}  // namespace veldorik::cli
