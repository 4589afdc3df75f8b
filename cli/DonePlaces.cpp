#include "DonePlaces.h"

#include <algorithm>
#include <bit>

namespace veldorik::cli {

DonePlaces::DonePlaces(std::size_t places) : m_words((places + 63) / 64, 0), m_places(places) {
    // The bits past the last place stand as done, so that no count takes them for places left.
    if (places % 64 != 0) m_words.back() = ~std::uint64_t{0} << (places % 64);
}

void DonePlaces::mark(std::size_t place) {
    if (place >= m_places || done(place)) return;
    m_words[place / 64] |= std::uint64_t{1} << (place % 64);
    ++m_done;
}

bool DonePlaces::done(std::size_t place) const {
    return place < m_places && (m_words[place / 64] >> (place % 64) & 1) != 0;
}

PlacesLeft::PlacesLeft(const DonePlaces& done) : m_done(done) {
    const std::vector<std::uint64_t>& words = done.m_words;
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (w % kBlockWords == 0) m_before.push_back(m_count);
        m_count += static_cast<std::size_t>(std::popcount(~words[w]));
    }
}

std::size_t PlacesLeft::place(std::size_t i) const {
    if (i >= m_count) return m_done.places();
    // The last block with fewer than i + 1 places left before it holds the place.
    const auto after = std::upper_bound(m_before.begin(), m_before.end(), i);
    const std::size_t block = static_cast<std::size_t>(after - m_before.begin()) - 1;
    std::size_t left = i - m_before[block];
    const std::vector<std::uint64_t>& words = m_done.m_words;
    for (std::size_t w = block * kBlockWords;; ++w) {
        std::uint64_t open = ~words[w];
        const auto here = static_cast<std::size_t>(std::popcount(open));
        if (left >= here) {
            left -= here;
            continue;
        }
        for (; left > 0; --left) open &= open - 1;  // the lowest places left, passed over
        return w * 64 + static_cast<std::size_t>(std::countr_zero(open));
    }
}

}  // namespace veldorik::cli
