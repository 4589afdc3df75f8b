/*
 * Searches each chunk in two steps: first the seam between the kept tail and the chunk's head,
 * then the chunk itself. Once found, further input is ignored until reset().
 */
#include "StreamSearch.h"

#include <string.h>

#include <algorithm>

namespace veldorik {

StreamSearch::StreamSearch(std::string_view needle) : m_needle(needle) {
    m_tail.reserve(m_needle.size());
    m_seam.reserve(2 * m_needle.size());
}

void StreamSearch::reset() {
    m_tail.clear();
    m_found = false;
}

void StreamSearch::feed(const char* data, std::size_t size) {
    if (m_found || size == 0) return;
    // One byte short of the needle, so the tail alone can't hold a match: 4 bytes for a needle of
    // 5.
    const std::size_t keep = m_needle.empty() ? 0 : m_needle.size() - 1;
    if (m_needle.empty()) {
        m_found = true;
        return;
    }
    // A match that begins in the kept tail ends within the first `keep` bytes of this chunk.
    if (!m_tail.empty()) {
        m_seam.assign(m_tail);
        m_seam.append(data, std::min(size, keep));
        if (memmem(m_seam.data(), m_seam.size(), m_needle.data(), m_needle.size())) {
            m_found = true;
            return;
        }
    }
    if (memmem(data, size, m_needle.data(), m_needle.size())) {
        m_found = true;
        return;
    }
    if (size >= keep) {
        m_tail.assign(data + size - keep, keep);
    } else {
        // A short chunk joins the old tail: with keep = 3, "xab" and then "c" leave "abc".
        m_tail.append(data, size);
        if (m_tail.size() > keep) m_tail.erase(0, m_tail.size() - keep);
    }
}

}  // namespace veldorik
