/*
 * Finds a byte string in a chunked stream by searching first a short seam, made of the kept tail
 * and the start of the new chunk, and then the chunk in place. Once the string is found, later
 * chunks are ignored and nothing resets the state, so one object serves one body.
 */
#include "html/StreamSearch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace veldorik {
namespace {

// Sixteen bytes, compared all at once (SSE2 on x86-64, NEON on ARM).
using Block = signed char __attribute__((vector_size(16)));

Block load(const char* p) {
    Block b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

Block filled(char c) {
    Block b;
    for (int i = 0; i < 16; ++i) b[i] = static_cast<signed char>(c);
    return b;
}

}  // namespace

StreamSearch::StreamSearch(std::string_view needle) : m_needle(needle) {
    m_tail.reserve(m_needle.size());
    m_seam.reserve(2 * m_needle.size());
}

bool StreamSearch::occursIn(const char* data, std::size_t size) const {
    const std::size_t n = m_needle.size();
    if (n == 0) return true;
    if (size < n) return false;
    const char* const ne = m_needle.data();
    if (n == 1) return std::memchr(data, ne[0], size) != nullptr;
    const std::size_t last = n - 1;
    const char* p = data;
    // A 5-byte needle in 20 bytes gives last = 4 and end = data + 16: sixteen starting places,
    // exactly one block.
    const char* const end = data + size - last;  // one past the last place the needle may start
    const Block first = filled(ne[0]), final = filled(ne[last]);
    // With at least 16 starts left, load(p + last) stops at or before data + size, so neither load
    // reads past the input. The remaining starts go to the byte loop below.
    for (; end - p >= 16; p += 16) {
        const Block candidates = (load(p) == first) & (load(p + last) == final);
        std::uint64_t low = 0, high = 0;
        std::memcpy(&low, &candidates, 8);
        std::memcpy(&high, reinterpret_cast<const char*>(&candidates) + 8, 8);
        if ((low | high) == 0) continue;
        for (int k = 0; k < 16; ++k)
            if (candidates[k] && std::memcmp(p + k + 1, ne + 1, last - 1) == 0) return true;
    }
    for (; p < end; ++p)
        if (*p == ne[0] && p[last] == ne[last] && std::memcmp(p + 1, ne + 1, last - 1) == 0)
            return true;
    return false;
}

void StreamSearch::feed(const char* data, std::size_t size) {
    if (m_found || size == 0) return;
    if (m_needle.empty()) {
        m_found = true;
        return;
    }
    const std::size_t keep = m_needle.size() - 1;
    // A match that begins in the kept tail ends within the first `keep` bytes of this chunk.
    if (!m_tail.empty()) {
        m_seam.assign(m_tail);
        m_seam.append(data, std::min(size, keep));
        if (occursIn(m_seam.data(), m_seam.size())) {
            m_found = true;
            return;
        }
    }
    if (occursIn(data, size)) {
        m_found = true;
        return;
    }
    // Only the newest keep bytes stay: with keep = 4, chunks "abc" and "def" leave "cdef".
    if (size >= keep) {
        m_tail.assign(data + size - keep, keep);
    } else {
        m_tail.append(data, size);
        if (m_tail.size() > keep) m_tail.erase(0, m_tail.size() - keep);
    }
}

}  // namespace veldorik
