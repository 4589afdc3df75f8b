#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plan/Digest.h"

namespace veldorik {

// What a run remembers of one page, or of one page and anchor, beside its digest: a few bytes
// of the caller's (the line a query was sent for and what came of it).
struct DigestValue {
    std::uint32_t line = 0;
    std::uint16_t text = 0;
    std::uint8_t flags = 0;
};

// A set of digests, each with its DigestValue, in kEntryBytes a digest (the digest's first byte
// is where it is shelved, its other fifteen are kept, then the value, unaligned): the memory of a
// run over a million distinct lines is a few dozen megabytes, not the lines' own bytes several
// times over. The digests are spread by their first 12 bits over 4,096 sorted shelves, each
// grown sixteen entries at a time (a sixteenth once it is large), so that little room stands
// empty (a few per cent), the room a shelf gives up fits the next one to grow, and no growth
// copies more than one shelf. The shelves are made at the first insert: an empty
// table holds nothing.
class DigestTable {
public:
    static constexpr std::size_t kEntryBytes = 22;

    DigestTable() = default;
    DigestTable(const DigestTable& other);
    DigestTable& operator=(const DigestTable& other);
    DigestTable(DigestTable&&) noexcept = default;
    DigestTable& operator=(DigestTable&&) noexcept = default;

    // The value kept with `digest`; nullopt when it has none.
    std::optional<DigestValue> find(const Digest& digest) const;
    // Keeps `value` with `digest` unless it has one already; true when it was new.
    bool insert(const Digest& digest, const DigestValue& value);
    std::size_t size() const { return m_size; }

private:
    struct Entry {
        std::uint8_t tail[15];  // the digest's bytes after its first
        std::uint8_t line[4], text[2], flags;
    };
    static_assert(sizeof(Entry) == kEntryBytes);
    static constexpr std::size_t kShelves = 4096;
    static constexpr std::size_t kTrimEvery = 4096;  // entries between two trims of the heap

    static std::size_t shelfOf(const Digest& digest) {
        return (std::size_t{digest[0]} << 4) | (digest[1] >> 4);
    }
    static Entry entryOf(const Digest& digest, const DigestValue& value);
    static DigestValue valueOf(const Entry& entry);

    std::unique_ptr<std::vector<Entry>[]> m_shelves;
    std::size_t m_size = 0;
};

}  // namespace veldorik
