#include "plan/DigestTable.h"

#include <algorithm>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veldorik {
namespace {

// Digests compared from their second byte: the order of a shelf, whose digests share the
// first.
template <typename Entry>
bool before(const Entry& entry, const Digest& digest) {
    return std::memcmp(entry.tail, digest.data() + 1, sizeof entry.tail) < 0;
}

template <typename Entry>
bool same(const Entry& entry, const Digest& digest) {
    return std::memcmp(entry.tail, digest.data() + 1, sizeof entry.tail) == 0;
}

}  // namespace

DigestTable::Entry DigestTable::entryOf(const Digest& digest, const DigestValue& value) {
    Entry entry;
    std::memcpy(entry.tail, digest.data() + 1, sizeof entry.tail);
    std::memcpy(entry.line, &value.line, sizeof entry.line);
    std::memcpy(entry.text, &value.text, sizeof entry.text);
    entry.flags = value.flags;
    return entry;
}

DigestValue DigestTable::valueOf(const Entry& entry) {
    DigestValue value;
    std::memcpy(&value.line, entry.line, sizeof entry.line);
    std::memcpy(&value.text, entry.text, sizeof entry.text);
    value.flags = entry.flags;
    return value;
}

DigestTable::DigestTable(const DigestTable& other) : m_size(other.m_size) {
    if (!other.m_shelves) return;
    m_shelves = std::make_unique<std::vector<Entry>[]>(kShelves);
    for (std::size_t i = 0; i < kShelves; ++i) m_shelves[i] = other.m_shelves[i];
}

DigestTable& DigestTable::operator=(const DigestTable& other) {
    if (this != &other) *this = DigestTable(other);
    return *this;
}

std::optional<DigestValue> DigestTable::find(const Digest& digest) const {
    if (!m_shelves) return std::nullopt;
    const std::vector<Entry>& shelf = m_shelves[shelfOf(digest)];
    const auto at = std::lower_bound(shelf.begin(), shelf.end(), digest, before<Entry>);
    if (at == shelf.end() || !same(*at, digest)) return std::nullopt;
    return valueOf(*at);
}

bool DigestTable::insert(const Digest& digest, const DigestValue& value) {
    if (!m_shelves) m_shelves = std::make_unique<std::vector<Entry>[]>(kShelves);
    std::vector<Entry>& shelf = m_shelves[shelfOf(digest)];
    const auto at = std::lower_bound(shelf.begin(), shelf.end(), digest, before<Entry>);
    if (at != shelf.end() && same(*at, digest)) return false;
    const auto index = at - shelf.begin();
    // Sixteen entries more at a time (a sixteenth of the shelf once it is larger than 256): a
    // shelf wastes little room, its growth copies it only now and then, and every shelf's room
    // is a multiple of sixteen entries, so that the room one shelf leaves is what the next shelf
    // to grow takes.
    if (shelf.size() == shelf.capacity()) {
        const std::size_t step = std::max<std::size_t>(16, shelf.capacity() / 256 * 16);
        shelf.reserve(shelf.capacity() + step);
    }
    shelf.insert(shelf.begin() + index, entryOf(digest, value));
    ++m_size;
#if defined(__GLIBC__)
    // The room the shelves gave up as they grew lies in holes among other blocks of the heap:
    // now and then it goes back to the system, so that it does not add up to the run's peak.
    if (m_size % kTrimEvery == 0) ::malloc_trim(0);
#endif
    return true;
}

}  // namespace veldorik
