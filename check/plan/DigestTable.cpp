#include "plan/DigestTable.h"

#include <algorithm>

namespace veldorik {
namespace {

// Digests compared from their first byte: the order of a shelf.
template <typename Entry>
bool before(const Entry& entry, const Digest& digest) {
    return entry.digest < digest;
}

}  // namespace

DigestTable::DigestTable(const DigestTable& other) : m_size(other.m_size) {
    if (!other.m_shelves) return;
    m_shelves = std::make_unique<std::vector<Entry>[]>(kShelves);
    for (std::size_t i = 0; i < kShelves; ++i) m_shelves[i] = other.m_shelves[i];
}

DigestTable& DigestTable::operator=(const DigestTable& other) {
    if (this != &other) *this = DigestTable(other);
    return *this;
}

const DigestValue* DigestTable::find(const Digest& digest) const {
    if (!m_shelves) return nullptr;
    const std::vector<Entry>& shelf = m_shelves[shelfOf(digest)];
    const auto at = std::lower_bound(shelf.begin(), shelf.end(), digest, before<Entry>);
    return at != shelf.end() && at->digest == digest ? &at->value : nullptr;
}

bool DigestTable::insert(const Digest& digest, const DigestValue& value) {
    if (!m_shelves) m_shelves = std::make_unique<std::vector<Entry>[]>(kShelves);
    std::vector<Entry>& shelf = m_shelves[shelfOf(digest)];
    const auto at = std::lower_bound(shelf.begin(), shelf.end(), digest, before<Entry>);
    if (at != shelf.end() && at->digest == digest) return false;
    const auto index = at - shelf.begin();
    // Sixteen entries more at a time (a sixteenth of the shelf once it is larger than 256): a
    // shelf wastes little room, its growth copies it only now and then, and every shelf's room
    // is a multiple of sixteen entries, so that the room one shelf leaves is what the next shelf
    // to grow takes.
    if (shelf.size() == shelf.capacity()) {
        const std::size_t step = std::max<std::size_t>(16, shelf.capacity() / 256 * 16);
        shelf.reserve(shelf.capacity() + step);
    }
    shelf.insert(shelf.begin() + index, Entry{digest, value});
    ++m_size;
    return true;
}

}  // namespace veldorik
