#pragma once

#include <cstdint>

namespace veldorik {

// The pause after each row: a linear congruential generator whose seed starts at 0 with the
// program and carries over from run to run, so that the pauses after each start of the program
// are always 0, 156, 4305, 1012, ... milliseconds.
class PacingGenerator {
public:
    static constexpr std::uint32_t kDefaultRange = 5000;

    // The next pause in milliseconds, 0 to range - 1.
    std::uint32_t next(std::uint32_t range = kDefaultRange) {
        m_seed = m_seed * 134775813u + 1u;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_seed) * range) >> 32);
    }
    std::uint32_t seed() const { return m_seed; }

private:
    std::uint32_t m_seed = 0;
};

}  // namespace veldorik
