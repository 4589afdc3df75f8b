#include "base/ErrorText.h"

#include <cstring>

#include "base/Text.h"

namespace veldorik {
namespace {

// strerror_r comes in two shapes: GNU's returns the text (not always in the buffer), XSI's
// fills the buffer and returns 0.
[[maybe_unused]] const char* strerrorText(const char* gnu, const char*) { return gnu; }
[[maybe_unused]] const char* strerrorText(int xsi, const char* buffer) {
    return xsi == 0 ? buffer : nullptr;
}

}  // namespace

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > 0x2E) text.push_back('.');
    return text;
}

std::string systemErrorText(int error) {
    char buffer[256] = {};
    const char* text = strerrorText(strerror_r(error, buffer, sizeof buffer), buffer);
    if (!text || !*text) return "Unknown error " + std::to_string(error);
    return localeToUtf8(text);
}

}  // namespace veldorik
