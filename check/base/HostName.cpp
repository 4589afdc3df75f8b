/*
 * Turns host names into lower-case ASCII through libidn2, and puts the converted host back into a
 * URL. urlWithAsciiHost cuts the host out by position and leaves the conversion to hostToAscii; it
 * returns the URL unchanged when there is nothing to convert or the conversion fails.
 */
#include "base/HostName.h"

#include <idn2.h>

#include <algorithm>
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
    // Takes the buffer before the result is checked, so both returns below free it with idn2_free.
    const std::unique_ptr<char, Idn2Deleter> owned(raw);
    if (rc != IDN2_OK || !raw) return std::nullopt;
    return lowerAscii(raw);
}

std::string urlWithAsciiHost(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const std::size_t from = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", from), url.size());
    const std::string_view authority = url.substr(from, end - from);
    const std::size_t at = authority.rfind('@');
    const std::size_t hostAt = from + (at == std::string_view::npos ? 0 : at + 1);
    const std::string_view hostPort = url.substr(hostAt, end - hostAt);
    if (hostPort.empty() || hostPort.front() == '[') return std::string(url);
    const std::string_view host = hostPort.substr(0, hostPort.rfind(':'));
    if (isAscii(host)) return std::string(url);
    const std::optional<std::string> ascii = hostToAscii(host);
    if (!ascii) return std::string(url);
    return std::string(url.substr(0, hostAt)) + *ascii +
           std::string(url.substr(hostAt + host.size()));
}

}  // namespace veldorik
