/*
 * Works out which lines an earlier results file already covers and offers the run the rest. The
 * file is read in blocks into a ResumeReader, whose callback compares each row with the current
 * lists or table and marks the places that match. Verdicts wait until the whole file is read:
 * first read errors, then the reader's own complaint, then a differing live column, then differing
 * rows. RunLines then puts filtered views over the sources, or passes them through when nothing is
 * resumed.
 */
#include "Resume.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string_view>

#include "ExitStatus.h"
#include "Input.h"
#include "base/ErrorText.h"
#include "output/ResumeReading.h"

namespace veldorik::cli {
namespace {

[[noreturn]] void cannotRead(const std::string& path, int error) {
    std::cerr << "veldorik-check: cannot read " << path << ": " << systemErrorText(error) << "\n";
    std::exit(kExitUsage);
}

[[noreturn]] void cannotResume(const std::string& path, const std::string& why) {
    std::cerr << "veldorik-check: cannot resume " << path << ": " << why << "\n";
    std::exit(kExitUsage);
}

// Gives FILE's bytes to `reader` a block at a time, as long as it wants them; the file is read
// to its end all the same, so that a read error anywhere in it is told before what its bytes
// say. A FILE that is not there gives nothing.
void readInto(const std::string& path, ResumeReader& reader) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file counts as empty; any other failure to open ends the program, since
    // taking it for empty would lose sight of rows already done.
    if (fd < 0 && errno == ENOENT) return;
    if (fd < 0) cannotRead(path, errno);
    static constexpr std::size_t kBlock = 65536;
    const auto block = std::make_unique<char[]>(kBlock);
    bool wanted = true;
    ssize_t n;
    // An interrupted read is tried again; the loop ends at end of file (0) or on any other error
    // (-1).
    while ((n = ::read(fd, block.get(), kBlock)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && wanted)
            wanted = reader.feed(std::string_view(block.get(), static_cast<std::size_t>(n)));
    // Read errno before close can change it.
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    if (error != 0) cannotRead(path, error);
}

// A row of the file that is not the run's line of its number.
struct Differing {
    std::size_t line = 0;
    std::string page, anchor;
};

}  // namespace

ResumedFile resumeOrExit(const Options& options, const LineSource& pages, const LineSource& anchors,
                         const LinkRows* table) {
    const std::string& path = *options.outputPath;
    ResumedFile resumed;
    resumed.done = DonePlaces(pages.lineCount());
    std::optional<Differing> differing;
    const auto placeOf = [&](std::size_t line) -> std::optional<std::size_t> {
        if (table) return table->lineOfRow(line);
        if (line >= 1 && line <= pages.lineCount()) return line - 1;
        return std::nullopt;
    };
    ResumeReader reader(
        options.format, [&](std::size_t line, const std::string& page, const std::string& anchor) {
            const std::optional<std::size_t> place = placeOf(line);
            // The file's page is compared with pageAddress of the list's line, not with the raw
            // line; the anchor has to match exactly.
            if (place && pageAddress(pages.line(*place)) == page && anchors.line(*place) == anchor)
                resumed.done.mark(*place);
            else if (!differing || line < differing->line)
                differing = Differing{line, page, anchor};
        });
    readInto(path, reader);
    auto head = reader.finish();
    if (const auto* problem = std::get_if<std::string>(&head)) cannotResume(path, *problem);
    // Assigns just the ResumeHead part, leaving the marked places in `done` as they are.
    static_cast<ResumeHead&>(resumed) = std::get<ResumeHead>(head);
    // Without a header, the file gives no live column to compare.
    if (resumed.hasHeader && resumed.liveColumn != options.live)
        cannotResume(path, std::string("it was written ") +
                               (resumed.liveColumn ? "with" : "without") +
                               " --live, and this run is not");
    if (differing)
        cannotResume(path, std::string("it was written for ") +
                               (table ? "lists or another table (row " : "other lists (line ") +
                               std::to_string(differing->line) + " there is '" + differing->page +
                               "' with '" + differing->anchor + "')");
    return resumed;
}

RunLines::RunLines(const LineSource& pages, const LineSource& anchors, const LinkSource* links,
                   const ResumedFile* resumed)
    : m_pages(pages), m_anchors(anchors), m_links(links) {
    if (!resumed) return;
    // m_left comes first because the views below keep references to it. If places 0 and 2 of four
    // are done, line(0) of a view is place 1 and line(1) is place 3.
    m_left.emplace(resumed->done);
    m_pagesLeft.emplace(pages, *m_left);
    m_anchorsLeft.emplace(anchors, *m_left);
    if (links) m_linksLeft.emplace(*links, *m_left);
}

}  // namespace veldorik::cli
