#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace veldorik {

// Looks for one byte string in a body that arrives in chunks, holding no more of the body than
// the needle's length less one byte, so that a match across two chunks is still found.
//
// The search skips along the body by byte pairs: a table made once for the needle tells, for the
// pair under the needle's last byte, how far the needle may move; most pairs of a page are not
// in the needle at all and move it its whole length. Needles shorter than 3 bytes or longer than
// 255 go to memmem.
class StreamSearch {
public:
    explicit StreamSearch(std::string_view needle);

    void feed(const char* data, std::size_t size);
    bool found() const { return m_found; }

    // Whether the needle occurs in `data`, on its own.
    bool occursIn(const char* data, std::size_t size) const;

private:
    // By byte pair: where such a pair ends in the needle. Made once for each needle the program
    // looks for and shared: a page's searches start without filling 64 KiB each.
    struct SkipTable {
        std::array<unsigned char, 65536> shift{};
        std::size_t shiftAfterMismatch = 1;
    };
    static std::shared_ptr<const SkipTable> tableFor(const std::string& needle);

    std::string m_needle;
    std::shared_ptr<const SkipTable> m_table;  // none: the needle goes to memmem
    std::string m_tail;  // the last needle.size() - 1 bytes seen, at most
    std::string m_seam;  // scratch for tail + head of the next chunk
    bool m_found = false;
};

}  // namespace veldorik
