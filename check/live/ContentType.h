#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// The essence ("text/html") of a Content-Type header's value, in lower case, as the Fetch
// standard extracts it: of values joined by commas the last one that is a MIME type and not
// "*/*"; nullopt when none is.
std::optional<std::string> mimeEssence(std::string_view contentType);

// The type a browser takes a page for, as the MIME Sniffing standard computes it from the
// page's Content-Type header (nullopt when it had none) and its first bytes. A declared type
// stands, but for a missing, unreadable or unknown one ("unknown/unknown",
// "application/unknown"), which is told by the bytes: HTML's signatures (unless `noSniff`,
// X-Content-Type-Options: nosniff), then PDF, PostScript, a byte-order mark, images, audio and
// video, archives; bytes no text holds make application/octet-stream, the rest is text/plain.
// An image, audio or video type gives way to the one its bytes show, and a bare "text/plain"
// (as servers send by default) to application/octet-stream for bytes no text holds.
std::string computedPageType(const std::optional<std::string>& contentType, std::string_view body,
                             bool noSniff);

// Whether a page of this type is read as a web page (HTML or XHTML): no other holds links.
bool holdsLinks(std::string_view type);

}  // namespace veldorik
