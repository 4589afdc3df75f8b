#pragma once

#include <array>
#include <cstddef>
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
    std::string m_needle;
    std::array<unsigned char, 65536> m_shift{};  // by byte pair: where such a pair ends in the needle
    std::size_t m_shiftAfterMismatch = 1;
    bool m_useTable = false;
    std::string m_tail;  // the last needle.size() - 1 bytes seen, at most
    std::string m_seam;  // scratch for tail + head of the next chunk
    bool m_found = false;
};

}  // namespace veldorik
