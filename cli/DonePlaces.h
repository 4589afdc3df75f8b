#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veldorik::cli {

// The places of a run's lines (0, 1, 2, ... as the lists or a table's lines hold them) that an
// earlier run's results file has done: one bit each, so that a resumed run of any length keeps
// an eighth of a byte a line.
class DonePlaces {
public:
    explicit DonePlaces(std::size_t places = 0);
    // A place marked before, or past the end, changes nothing.
    void mark(std::size_t place);
    bool done(std::size_t place) const;
    std::size_t places() const { return m_places; }
    std::size_t doneCount() const { return m_done; }

private:
    friend class PlacesLeft;
    std::vector<std::uint64_t> m_words;  // bit k of word w: place 64 w + k is done
    std::size_t m_places = 0;
    std::size_t m_done = 0;
};

// The places not done, in order: the i-th of them found from a count of them before every
// block of kBlockWords words (a few bytes per 4,096 places) and the bits of one block. Made
// once all places are marked; safe to read on any thread.
class PlacesLeft {
public:
    static constexpr std::size_t kBlockWords = 64;

    explicit PlacesLeft(const DonePlaces& done);
    std::size_t count() const { return m_count; }
    // The place of the i-th place not done (i < count()); places() past the end.
    std::size_t place(std::size_t i) const;

private:
    const DonePlaces& m_done;
    std::vector<std::size_t> m_before;  // places not done before each block
    std::size_t m_count = 0;
};

}  // namespace veldorik::cli
