#pragma once

#include <string>

namespace veldorik {

// "Socket Error # N" CR LF text, with N the number the user knows from the Windows socket
// layer (10061 for a refused connection, 11001 for an unknown host, ...).
std::string socketErrorMessage(int number);

// The same for an error number of this platform (ECONNREFUSED, ECONNRESET, ...); a number with
// no Windows counterpart keeps its own value and this platform's text.
std::string socketErrorFromErrno(int err);

inline constexpr int kHostNotFound = 11001;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kConnectionTimedOut = 10060;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kNoRouteToHost = 10065;

}  // namespace veldorik
