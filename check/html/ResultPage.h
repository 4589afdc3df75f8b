#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/Http.h"
#include "html/SavedCopyScan.h"
#include "html/StreamSearch.h"

namespace veldorik {

// Reads a search response as it streams in and gives its verdict: "нет в индексе" when the
// not-found marker occurs in the body, "есть в индексе" otherwise. An answer that is not a result
// page at all (an empty body, the engine's anti-robot page) has no verdict but a failure message,
// so that it is never taken for "in the index"; so has a body in a Content-Encoding (gzip, ...)
// that the request did not ask for, which hides the marker.
class ResultPage final : public BodySink {
public:
    ResultPage();

    void onHeader(std::string_view line) override;
    void onBody(const char* data, std::size_t size) override;

    bool markerFound() const { return m_marker.found(); }
    // The failure message for an answer that is not a result page, if it is one.
    std::optional<std::string> notAResultPage() const;
    const std::string& verdict() const;
    // The newest time of the saved copies the page links to (SavedCopyScan).
    std::optional<std::time_t> copyDate() const { return m_copies.newest(); }

private:
    StreamSearch m_marker;
    StreamSearch m_captchaForm;
    SavedCopyScan m_copies;
    std::size_t m_bytes = 0;
    bool m_captchaHeader = false;
    std::string m_encoding;  // a Content-Encoding other than identity, which nobody asked for
};

inline constexpr std::string_view kEmptyAnswerMessage =
    "The search engine sent an empty page instead of search results.";
// Followed by the encoding's name: a compressed page cannot be read for the marker.
inline constexpr std::string_view kEncodedAnswerMessage =
    "The search engine sent its page in an encoding that was not asked for: ";
inline constexpr std::string_view kCaptchaMessage =
    "The search engine sent its anti-robot check (captcha) instead of search results. "
    "Wait a while, or use another proxy, and start again.";

}  // namespace veldorik
