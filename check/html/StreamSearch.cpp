#include "html/StreamSearch.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace veldorik {
namespace {

// The byte pair that ends at p, as one number.
inline std::size_t pairHash(const unsigned char* p) {
    return static_cast<std::size_t>(p[-1]) << 8 | p[0];
}

}  // namespace

std::shared_ptr<const StreamSearch::SkipTable> StreamSearch::tableFor(const std::string& needle) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const SkipTable>, std::less<>> tables;
    const std::lock_guard lock(mutex);
    if (const auto it = tables.find(needle); it != tables.end()) return it->second;
    auto table = std::make_shared<SkipTable>();
    const auto* ne = reinterpret_cast<const unsigned char*>(needle.data());
    const std::size_t last = needle.size() - 1;
    for (std::size_t i = 1; i < last; ++i)
        table->shift[pairHash(ne + i)] = static_cast<unsigned char>(i);
    // After a full comparison fails, the needle moves to the next place where its closing pair
    // could stand, or its whole length.
    table->shiftAfterMismatch = last - table->shift[pairHash(ne + last)];
    table->shift[pairHash(ne + last)] = static_cast<unsigned char>(last);
    // The program looks for a handful of fixed texts; a test's own needles stay few as well.
    if (tables.size() < 64) tables.emplace(needle, table);
    return table;
}

StreamSearch::StreamSearch(std::string_view needle) : m_needle(needle) {
    m_tail.reserve(m_needle.size());
    m_seam.reserve(2 * m_needle.size());
    const std::size_t n = m_needle.size();
    if (n >= 3 && n <= 255) m_table = tableFor(m_needle);
}

bool StreamSearch::occursIn(const char* data, std::size_t size) const {
    const std::size_t n = m_needle.size();
    if (!m_table) return n == 0 || memmem(data, size, m_needle.data(), n) != nullptr;
    if (size < n) return false;
    const auto* ne = reinterpret_cast<const unsigned char*>(m_needle.data());
    const auto* start = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const lastStart = start + size - n;
    const std::size_t last = n - 1;
    const SkipTable& table = *m_table;
    while (start <= lastStart) {
        // Where the pair under the needle's last byte ends in the needle (0: nowhere).
        const std::size_t at = table.shift[pairHash(start + last)];
        if (at < last) {
            start += last - at;
            continue;
        }
        if (memcmp(start, ne, n) == 0) return true;
        start += table.shiftAfterMismatch;
    }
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
    if (size >= keep) {
        m_tail.assign(data + size - keep, keep);
    } else {
        m_tail.append(data, size);
        if (m_tail.size() > keep) m_tail.erase(0, m_tail.size() - keep);
    }
}

}  // namespace veldorik
