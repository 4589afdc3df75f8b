#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldorik {

// Looks for one byte string in a body that arrives in chunks, holding no more of the body than
// the needle's length less one byte, so that a match across two chunks is still found.
class StreamSearch {
public:
    explicit StreamSearch(std::string_view needle);

    void feed(const char* data, std::size_t size);
    bool found() const { return m_found; }
    void reset();

private:
    std::string m_needle;
    std::string m_tail;  // the last needle.size() - 1 bytes seen, at most
    std::string m_seam;  // scratch for tail + head of the next chunk
    bool m_found = false;
};

}  // namespace veldorik
