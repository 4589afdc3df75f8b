#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace veldorik {

// A 16-byte digest (the first half of SHA-256) standing for a text a run remembers: what it
// keeps of a page address or of a page and anchor asked together, in place of the text.
using Digest = std::array<std::uint8_t, 16>;

// The digest of a page address.
Digest pageDigest(std::string_view page);
// The digest of a page and an anchor asked together (never equal to a page's: the two are
// told apart before they are digested).
Digest pairDigest(std::string_view page, std::string_view anchor);

}  // namespace veldorik
