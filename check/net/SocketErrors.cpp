/*
 * Words socket failures with Windows error numbers on a platform that has its own errno values.
 * socketErrorFromErrno() maps an errno to such a number, and socketErrorMessage() builds the text
 * from it.
 */
#include "net/SocketErrors.h"

#include <cerrno>
#include <cstring>

#include "base/ErrorText.h"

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

}  // namespace

std::string socketErrorMessage(int number) {
    const char* text = textFor(number);
    // A number without a text still gives the first line and the line break, with nothing after
    // them.
    return "Socket Error # " + std::to_string(number) + "\r\n" + (text ? text : "");
}

std::string socketErrorFromErrno(int err) {
    switch (err) {
        case ECONNREFUSED: return socketErrorMessage(kConnectionRefused);
        case ETIMEDOUT: return socketErrorMessage(kConnectionTimedOut);
        case ECONNRESET:
        // EPIPE means writing to a connection the other side has closed, so it is reported as a
        // reset.
        case EPIPE: return socketErrorMessage(kConnectionReset);
        case ECONNABORTED: return socketErrorMessage(kConnectionAborted);
        case ENETUNREACH:
        case ENETDOWN: return socketErrorMessage(kNetworkUnreachable);
        case EHOSTUNREACH:
        case EHOSTDOWN: return socketErrorMessage(kNoRouteToHost);
        // The errno goes out unmapped, so its number and text both belong to this platform.
        default: return "Socket Error # " + std::to_string(err) + "\r\n" + systemErrorText(err) + ".";
    }
}

}  // namespace veldorik
