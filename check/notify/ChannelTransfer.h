#pragma once

#include <curl/curl.h>

#include <string>

#include "notify/Channels.h"

namespace veldorik {

// What the two channels' libcurl transfers share: the run's proxy, the certificates, the
// time-outs, and how a failure is told.

// Sets the proxy of `way` (or none: direct, whatever *_proxy variables say; `tunnel` for a
// protocol that is not HTTP), the certificate checks and the time-outs on `h`.
void setChannelWay(CURL* h, const NotifyWay& way, bool tunnel);

// Why the transfer to `host` ended with `code` (not CURLE_OK), in `language`; `errors` is
// libcurl's error buffer. The host only, never an address's path (a token lives there).
std::string channelFailure(CURLcode code, const char* errors, const std::string& host,
                           Language language);

// The host of an address, as a failure names it.
std::string hostOf(const std::string& url);

}  // namespace veldorik
