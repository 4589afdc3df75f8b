// The streaming marker search against memmem over the whole body, for any chunking.
#include <string.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/Queries.h"
#include "html/StreamSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0: needle length (0 means the not-found marker); byte 1: seed of the chunk sizes.
    const std::size_t needleLength = data[0] % 16;
    unsigned seed = data[1];
    data += 2;
    size -= 2;
    std::string needle;
    if (needleLength == 0 || needleLength > size) {
        needle = std::string(veldorik::notFoundMarker());
    } else {
        needle.assign(reinterpret_cast<const char*>(data), needleLength);
        data += needleLength;
        size -= needleLength;
    }
    const char* body = reinterpret_cast<const char*>(data);
    const bool expected = memmem(body, size, needle.data(), needle.size()) != nullptr;
    veldorik::StreamSearch search(needle);
    for (std::size_t at = 0; at < size;) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(size - at, 1 + (seed >> 16) % 97);
        search.feed(body + at, n);
        at += n;
    }
    if (search.found() != expected) std::abort();
    return 0;
}
