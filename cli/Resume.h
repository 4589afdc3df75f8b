#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "CheckOptions.h"
#include "DonePlaces.h"
#include "output/RowOutput.h"
#include "run/CheckRun.h"

namespace veldorik {
class LinkRows;
}  // namespace veldorik

namespace veldorik::cli {

// What an earlier run's results file holds for the run that resumes it: where its whole records
// end, and which of the run's lines (by place) it has done.
struct ResumedFile : ResumeHead {
    DonePlaces done;
};

// Reads -o FILE once, as it comes, holding each of its rows against the run's lines: `pages`
// and `anchors`, a table's (numbered as its rows) when `table` is given. Exits with a usage
// error when FILE cannot be read, is no earlier run's file, was written with --live and this run
// is not (or the other way round), or was written for other lists or another table: then the
// row of the lowest line number that differs is named. A FILE that is not there has nothing done.
ResumedFile resumeOrExit(const Options& options, const LineSource& pages, const LineSource& anchors,
                         const LinkRows* table);

// The lines of a list (or a table's links) that a resumed run still has to ask, in order.
class RemainingLines final : public LineSource {
public:
    RemainingLines(const LineSource& all, const PlacesLeft& left) : m_all(all), m_left(left) {}
    std::size_t lineCount() const override { return m_left.count(); }
    std::string line(std::size_t i) const override {
        return i < m_left.count() ? m_all.line(m_left.place(i)) : std::string();
    }
    std::size_t lineNumber(std::size_t i) const override {
        return i < m_left.count() ? m_all.lineNumber(m_left.place(i)) : i + 1;
    }

private:
    const LineSource& m_all;
    const PlacesLeft& m_left;
};

class RemainingLinks final : public LinkSource {
public:
    RemainingLinks(const LinkSource& all, const PlacesLeft& left) : m_all(all), m_left(left) {}
    LineLink link(std::size_t i) const override {
        return i < m_left.count() ? m_all.link(m_left.place(i)) : LineLink();
    }

private:
    const LinkSource& m_all;
    const PlacesLeft& m_left;
};

// The lines a run asks: all of them, or those a resumed run's file does not hold yet. `links`
// is null for a run over lists.
class RunLines {
public:
    RunLines(const LineSource& pages, const LineSource& anchors, const LinkSource* links,
             const ResumedFile* resumed);
    RunLines(const RunLines&) = delete;  // its views refer to its own places
    RunLines& operator=(const RunLines&) = delete;

    const LineSource& pages() const { return m_left ? *m_pagesLeft : m_pages; }
    const LineSource& anchors() const { return m_left ? *m_anchorsLeft : m_anchors; }
    const LinkSource* links() const { return m_linksLeft ? &*m_linksLeft : m_links; }

private:
    const LineSource& m_pages;
    const LineSource& m_anchors;
    const LinkSource* m_links;
    std::optional<PlacesLeft> m_left;
    std::optional<RemainingLines> m_pagesLeft, m_anchorsLeft;
    std::optional<RemainingLinks> m_linksLeft;
};

}  // namespace veldorik::cli
