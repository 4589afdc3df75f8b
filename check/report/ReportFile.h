#pragma once

#include <optional>
#include <string>

namespace veldorik {

// Where a report is written: a regular file is replaced, never written in place. The workbook
// goes under a temporary name in the folder of the file it replaces (a symbolic link at the name
// followed, so that the link stays a link), is put on the disk and only then renamed over it,
// the earlier file's mode kept: a report whose writing fails leaves the earlier one as it was.
// A device or a FIFO (/dev/null, /dev/full) is written in place.
class ReportFile {
public:
    // Names the file to write for a report at `path`; nothing is made yet.
    explicit ReportFile(const std::string& path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // What the workbook is written to: the temporary name, or the device itself.
    const std::string& writtenName() const { return m_written; }
    bool inPlace() const { return m_inPlace; }
    // Makes the temporary file, none of that name being there; the errno of a failure, or 0.
    int open();
    // The workbook is whole in writtenName(): it is synced and takes the report's place; the
    // errno of a failure, or 0.
    int commit();
    // Drops what was written under the temporary name (as the end of the object does).
    void drop();

private:
    std::string m_target;  // the file replaced, links followed
    std::string m_written;
    bool m_inPlace = false;
    bool m_made = false;
};

}  // namespace veldorik
