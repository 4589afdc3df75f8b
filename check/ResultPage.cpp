/*
 * Judges a search answer while it streams in, without storing the body: headers and chunks update
 * a few flags and a byte count. Once the transfer is over, notAResultPage() must be asked first,
 * since verdict() rests on the marker alone.
 */
#include "ResultPage.h"

#include <algorithm>
#include <cctype>

#include "Queries.h"

namespace veldorik {

ResultPage::ResultPage() : m_marker(notFoundMarker()), m_captchaForm("/checkcaptcha") {}

void ResultPage::onHeader(std::string_view line) {
    constexpr std::string_view name = "x-yandex-captcha:";
    if (line.size() >= name.size() &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        m_captchaHeader = true;
}

void ResultPage::onBody(const char* data, std::size_t size) {
    m_bytes += size;
    m_marker.feed(data, size);
    m_captchaForm.feed(data, size);
}

std::optional<std::string> ResultPage::notAResultPage() const {
    // The marker outweighs signs of a captcha: a page that carries it is a result page.
    if (m_marker.found()) return std::nullopt;
    if (m_captchaHeader || m_captchaForm.found()) return std::string(kCaptchaMessage);
    if (m_bytes == 0) return std::string(kEmptyAnswerMessage);
    return std::nullopt;
}

const std::string& ResultPage::verdict() const { return verdictFor(m_marker.found()); }

}  // namespace veldorik
