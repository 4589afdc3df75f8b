// The page reader program's answer as the program that asks reads it, for any bytes: it is taken
// only whole, and what is taken is told again byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "live/PageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veldorik;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto reading = readingFromAnswer(bytes); reading && readingToAnswer(*reading) != bytes)
        std::abort();
    return 0;
}
