#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// Lines kept in a temporary file of their own (unlinked: it goes with the process), read back
// when they are asked for, so that a list of any length costs the same memory: the place of
// every kMarkEvery-th line and one block of the file at a time. Reading goes on from the last
// line read, as a run reads its lines, or from the mark before the line asked. Safe on any
// thread. A failure of the file (no temporary folder, a full disk) throws std::runtime_error
// naming it; the file is made at the first line added.
class LineSpool {
public:
    static constexpr std::size_t kMarkEvery = 256;

    LineSpool() = default;
    ~LineSpool();
    LineSpool(const LineSpool&) = delete;
    LineSpool& operator=(const LineSpool&) = delete;

    // Adds a line; it holds no line break ('\n').
    void add(std::string_view line);
    std::size_t lineCount() const { return m_count; }
    // The bytes of the lines added, their breaks not counted.
    std::uint64_t bytes() const { return m_bytes; }
    // Line i; empty past the end.
    std::string line(std::size_t i) const;

private:
    void open() const;
    void flush() const;
    // Reads the line at byte `offset` of the file into `line`; the offset after it.
    std::uint64_t readAt(std::uint64_t offset, std::string& line) const;

    mutable std::mutex m_mutex;
    mutable int m_fd = -1;
    mutable std::string m_pending;        // written lines not yet in the file
    mutable std::uint64_t m_written = 0;  // bytes in the file
    std::size_t m_count = 0;
    std::uint64_t m_bytes = 0;
    std::vector<std::uint64_t> m_marks;  // the offset of line k * kMarkEvery
    // Where the last reading stopped: the next line's number and offset.
    mutable std::size_t m_nextLine = 0;
    mutable std::uint64_t m_nextOffset = 0;
    // One block of the file, read at m_blockStart.
    mutable std::string m_block;
    mutable std::uint64_t m_blockStart = 0;
};

}  // namespace veldorik
