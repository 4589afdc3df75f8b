#include "base/HostName.h"

#include <idn2.h>

#include <memory>

#include "base/Ascii.h"

namespace veldorik {
namespace {

struct Idn2Deleter {
    void operator()(char* p) const { idn2_free(p); }
};

}  // namespace

std::optional<std::string> hostToAscii(std::string_view host) {
    if (host.empty()) return std::nullopt;
    if (isAscii(host)) return lowerAscii(host);
    char* raw = nullptr;
    // UTS #46 non-transitional mapping: upper case is folded, "ß" stays, as browsers do it.
    const int rc = idn2_to_ascii_8z(std::string(host).c_str(), &raw,
                                    IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, Idn2Deleter> owned(raw);
    if (rc != IDN2_OK || !raw) return std::nullopt;
    return lowerAscii(raw);
}

}  // namespace veldorik
