#include "base/ErrorText.h"

namespace veldorik {

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > 0x2E) text.push_back('.');
    return text;
}

}  // namespace veldorik
