#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/CheckRun.h"
#include "output/ResultsFile.h"
#include "output/RowOutput.h"

namespace veldorik {
class StopFlag;
}

namespace veldorik::cli {

// Where the result lines go: a file descriptor and the name messages give it.
class OutputFile {
public:
    // Standard output.
    OutputFile();
    // FILE, created or emptied; check ok(). With `keepBytes`, FILE keeps its first keepBytes
    // bytes (what an earlier run wrote in whole) and what is written goes after them.
    explicit OutputFile(const std::string& path,
                        std::optional<std::uint64_t> keepBytes = std::nullopt);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& name() const { return m_name; }
    // Writes all of `bytes`; false (with error() set to the errno) when the system refuses.
    bool write(std::string_view bytes);
    int error() const { return m_error; }

private:
    int m_fd;
    bool m_owned;
    std::string m_name;
    int m_error = 0;
};

// How the rows are written.
struct RowFormat {
    OutputFormat format = OutputFormat::Text;
    bool cp1251 = false;     // text format: the results file's own encoding, else UTF-8
    bool htmlQueries = true;  // the queries are result-page URLs in Windows-1251
};

// The grid a command-line run fills: each row is written as soon as it is done (a line of the
// results file, a CSV record or a JSON line), counted for the summary, and then forgotten, so
// that memory stays the same however long the list. Draws the progress bar on standard error
// when asked, keeping it off the lines of the rows when both share a terminal. The first failed
// write asks `stop` to end the run.
class RowWriter final : public ResultsGrid, public Progress {
public:
    // `pages` and `anchors` are the run's lists; `lineNumbers`, when given, the list line
    // (counted from 1) of each of the run's rows, for a run over part of the lists.
    RowWriter(OutputFile& out, RowFormat format, const LineSource& pages,
              const LineSource& anchors, const std::vector<std::size_t>* lineNumbers,
              bool showProgress, StopFlag& stop);

    int rowCount() const override { return m_rowCount; }
    void setRowCount(int rows) override { m_rowCount = rows; }
    void setCell(int column, int row, const std::string& text) override;
    void queryDone(int row, int column, const QueryRecord& record) override;
    void rowDone(int row) override;
    void setRange(int, int maximum) override { m_total = maximum + 1; }
    void setPosition(int) override {}

    // Writes what comes before the first row (the CSV header).
    void begin();
    // Ends the progress bar's line.
    void finish();
    const RunSummary& summary() const { return m_summary; }
    bool writeFailed() const { return m_out.error() != 0; }
    // The list line (1-based) the run was at when it ended: the row begun and not done, else
    // the one after the last done.
    int currentLine() const {
        return static_cast<int>(lineOf(m_row > m_lastDone ? m_row : m_lastDone + 1));
    }

private:
    void draw();
    void clearBar();
    void toRow(int row);
    std::size_t lineOf(int row) const;
    RowReport report(int row) const;
    std::string record(const RowReport& report) const;

    OutputFile& m_out;
    RowFormat m_format;
    const LineSource& m_pages;
    const LineSource& m_anchors;
    const std::vector<std::size_t>* m_lineNumbers;
    bool m_showProgress;
    bool m_outIsTerminal;
    StopFlag& m_stop;
    bool m_drawn = false;
    int m_rowCount = kInitialRowCount;
    int m_row = 0;  // the row the cells belong to
    int m_lastDone = 0;
    ResultRow m_cells;
    std::vector<QueryRecord> m_queries;
    RunSummary m_summary;
    int m_total = 0;
    std::chrono::steady_clock::time_point m_started;
};

}  // namespace veldorik::cli
