#pragma once

#include <cstdlib>
#include <string>

namespace veldorik {

// The certificates the window's HTTPS requests trust (the paid services, the donor pages), as
// the checker's do: those of `given` when set, else the file SSL_CERT_FILE names, else (empty)
// the system's store.
inline std::string trustedCertificates(const std::string& given) {
    if (!given.empty()) return given;
    const char* file = std::getenv("SSL_CERT_FILE");
    return file && *file ? std::string(file) : std::string();
}

}  // namespace veldorik
