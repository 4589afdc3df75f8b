#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/Evidence.h"
#include "run/CheckRun.h"
#include "run/RowFinisher.h"
#include "run/RowSink.h"
#include "output/ResultsFile.h"
#include "output/RowOutput.h"

namespace veldorik {
class HistoryStore;
class ReportWriter;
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
    bool cp1251 = false;  // text format: the results file's own encoding, else UTF-8
    bool live = false;    // the run makes the live check: its cell is written too
};

// The grid a command-line run fills: each finished row (RowFinisher: kept in the history, then
// counted for the summary) is written at once (a line of the results file, a CSV record or a JSON
// line), and then forgotten, so that memory stays the same however long the list. Draws the
// progress bar on standard error when asked, keeping it off the lines of the rows when both
// share a terminal. The first failed write, to the output or to the history, asks `stop` to end
// the run.
class RowWriter final : public ResultsGrid, public Progress, public RowSink {
public:
    RowWriter(OutputFile& out, RowFormat format, bool showProgress, StopFlag& stop,
              HistoryStore* history = nullptr);

    void setCell(int, int, const std::string&) override {}
    void rowDone(const RowResult& row) override { m_finisher.finish(row); }
    void setRange(int, int maximum) override;
    void setPosition(int) override {}
    void show(const FinishedRow& row) override;
    void progress(std::size_t done, std::size_t all) override;

    // Writes what comes before the first row (the CSV header).
    void begin();
    // Ends the progress bar's line.
    void finish();
    // From now on each row also goes to `report` (--report), with its previous check.
    void setReport(ReportWriter* report);
    // From now on the page of each lost link goes to `folder` (--evidence) as fetched.
    void setEvidence(EvidenceFolder* folder) { m_finisher.setEvidence(folder); }
    const RunSummary& summary() const { return m_summary; }
    bool writeFailed() const { return m_out.error() != 0; }
    // Why the history could not keep a row; empty while it could.
    std::string historyFailure() const;

private:
    void draw();
    void clearBar();
    // The row's bytes; `lost` gets the warning for characters the file's encoding cannot hold.
    std::string record(const RowResult& row, const RowReport& report, std::string& lost) const;

    OutputFile& m_out;
    RowFormat m_format;
    bool m_showProgress;
    bool m_outIsTerminal;
    StopFlag& m_stop;
    ReportWriter* m_report = nullptr;
    std::size_t m_evidenceFailures = 0;
    bool m_drawn = false;
    int m_rowsDone = 0;
    RunSummary m_summary;
    RowFinisher m_finisher;
    int m_total = 0;
    std::chrono::steady_clock::time_point m_started;
};

}  // namespace veldorik::cli
