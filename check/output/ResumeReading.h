#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "output/RowOutput.h"

namespace veldorik {

// Reads an earlier run's CSV or JSON Lines file as it comes, a block at a time, handing each
// complete row to `onRow` (its line number, page and anchor) as soon as it is read: a file of
// any length costs the memory of one record. What the whole file says of itself (ResumeHead)
// comes at the end, or why it is not such a file, as readResumePoint says it.
class ResumeReader {
public:
    using RowHandler =
        std::function<void(std::size_t line, const std::string& page, const std::string& anchor)>;

    ResumeReader(OutputFormat format, RowHandler onRow);
    ~ResumeReader();
    ResumeReader(const ResumeReader&) = delete;
    ResumeReader& operator=(const ResumeReader&) = delete;

    // The file's next bytes, however they are cut into blocks. False once the file is known not
    // to be one, so that the rest need not be given; rows may have been handed over before.
    bool feed(std::string_view bytes);
    // After the last bytes: what the file holds, or why it is not an earlier run's file.
    std::variant<ResumeHead, std::string> finish();

    class Reading;  // of one format

private:
    std::unique_ptr<Reading> m_reading;
};

}  // namespace veldorik
