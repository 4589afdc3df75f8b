#include "net/SocketErrors.h"

#include <cerrno>
#include <cstring>

#include "base/Text.h"

namespace veldorik {
namespace {

const char* textFor(int number) {
    switch (number) {
        case kHostNotFound: return "Host not found.";
        case kConnectionRefused: return "Connection refused.";
        case kConnectionTimedOut: return "Connection timed out.";
        case kConnectionReset: return "Connection reset by peer.";
        case kConnectionAborted: return "Software caused connection abort.";
        case kNetworkUnreachable: return "Network is unreachable.";
        case kNoRouteToHost: return "No route to host.";
        default: return nullptr;
    }
}

// strerror_r comes in two shapes: GNU's returns the text (not always in the buffer), XSI's
// fills the buffer and returns 0.
[[maybe_unused]] const char* strerrorText(const char* gnu, const char*) { return gnu; }
[[maybe_unused]] const char* strerrorText(int xsi, const char* buffer) {
    return xsi == 0 ? buffer : nullptr;
}

// The C library's text for `err`, in the language of the locale, UTF-8. Runs on
// the worker thread, hence strerror_r.
std::string systemErrorText(int err) {
    char buffer[256] = {};
    const char* text = strerrorText(strerror_r(err, buffer, sizeof buffer), buffer);
    if (!text || !*text) return "Unknown error " + std::to_string(err);
    return localeToUtf8(text);
}

}  // namespace

std::string socketErrorMessage(int number) {
    const char* text = textFor(number);
    return "Socket Error # " + std::to_string(number) + "\r\n" + (text ? text : "");
}

std::string socketErrorFromErrno(int err) {
    switch (err) {
        case ECONNREFUSED: return socketErrorMessage(kConnectionRefused);
        case ETIMEDOUT: return socketErrorMessage(kConnectionTimedOut);
        case ECONNRESET:
        case EPIPE: return socketErrorMessage(kConnectionReset);
        case ECONNABORTED: return socketErrorMessage(kConnectionAborted);
        case ENETUNREACH:
        case ENETDOWN: return socketErrorMessage(kNetworkUnreachable);
        case EHOSTUNREACH:
        case EHOSTDOWN: return socketErrorMessage(kNoRouteToHost);
        default: return "Socket Error # " + std::to_string(err) + "\r\n" + systemErrorText(err) + ".";
    }
}

}  // namespace veldorik
