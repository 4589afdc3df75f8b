#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "CheckRun.h"
#include "ResultsFile.h"

namespace veldorik {
class StopFlag;
}

namespace veldorik::cli {

// Where the result lines go: a file descriptor and the name messages give it.
class OutputFile {
public:
    // Standard output.
    OutputFile();
    // FILE, created or emptied; check ok().
    explicit OutputFile(const std::string& path);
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

// The grid a command-line run fills: each row is written as a line of the results file as soon
// as it is done, and then forgotten, so that memory stays the same however long the list.
// Draws the progress bar on standard error when asked, keeping it off the lines of the rows
// when both share a terminal. The first failed write asks `stop` to end the run.
class RowWriter final : public ResultsGrid, public Progress {
public:
    RowWriter(OutputFile& out, bool cp1251, bool showProgress, StopFlag& stop);

    int rowCount() const override { return m_rowCount; }
    void setRowCount(int rows) override { m_rowCount = rows; }
    void setCell(int column, int row, const std::string& text) override;
    void rowDone(int row) override;
    void setRange(int, int maximum) override { m_total = maximum + 1; }
    void setPosition(int) override {}

    // Ends the progress bar's line.
    void finish();
    bool writeFailed() const { return m_out.error() != 0; }
    // The list line (1-based) the run was at when it ended: the row begun and not done, else
    // the one after the last done.
    int currentLine() const { return m_row > m_lastDone ? m_row : m_lastDone + 1; }

private:
    void draw();
    void clearBar();

    OutputFile& m_out;
    bool m_cp1251;
    bool m_showProgress;
    bool m_outIsTerminal;
    StopFlag& m_stop;
    bool m_drawn = false;
    int m_rowCount = kInitialRowCount;
    int m_row = 0;  // the row the cells belong to
    int m_lastDone = 0;
    ResultRow m_cells;
    int m_total = 0;
    std::chrono::steady_clock::time_point m_started;
};

}  // namespace veldorik::cli
