#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldorik {

// Looks for one byte string in a body that arrives in chunks, holding no more of the body than
// the needle's length less one byte, so that a match across two chunks is still found.
//
// The search looks at 16 places at once: a place is a candidate only when the body has the
// needle's first byte there and its last byte where the needle would end, which on a page
// leaves next to none to compare in full.
class StreamSearch {
public:
    explicit StreamSearch(std::string_view needle);

    void feed(const char* data, std::size_t size);
    bool found() const { return m_found; }

    // Whether the needle occurs in `data`, on its own.
    bool occursIn(const char* data, std::size_t size) const;

private:
    std::string m_needle;
    std::string m_tail;  // the last needle.size() - 1 bytes seen, at most
    std::string m_seam;  // scratch for tail + head of the next chunk
    bool m_found = false;
};

}  // namespace veldorik
