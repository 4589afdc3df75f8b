/*
 * Headers and body chunks only set state here; the answer is judged once the body is complete.
 * notAResultPage() has to be asked before verdict(), which knows only the marker and would call a
 * captcha page or an empty body "in the index". The scan for copies runs alongside and affects
 * neither.
 */
#include "html/ResultPage.h"

#include "base/Ascii.h"
#include "base/Text.h"
#include "html/Queries.h"

namespace veldorik {

ResultPage::ResultPage() : m_marker(notFoundMarker()), m_captchaForm("/checkcaptcha") {}

void ResultPage::onHeader(std::string_view line) {
    if (startsWithNoCase(line, "X-Yandex-Captcha:")) m_captchaHeader = true;
    constexpr std::string_view encoding = "Content-Encoding:";
    if (startsWithNoCase(line, encoding)) {
        std::string_view value = line.substr(encoding.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (!value.empty() && !equalsNoCase(value, "identity")) m_encoding = std::string(value);
    }
}

void ResultPage::onBody(const char* data, std::size_t size) {
    m_bytes += size;
    m_marker.feed(data, size);
    m_captchaForm.feed(data, size);
    m_copies.feed(data, size);
}

std::optional<std::string> ResultPage::notAResultPage() const {
    if (!m_encoding.empty()) return std::string(kEncodedAnswerMessage) + printable(serverTextToUtf8(m_encoding));
    // The marker outweighs the captcha signs: a page that says nothing was found is a result, even
    // with a captcha form in it.
    if (m_marker.found()) return std::nullopt;
    if (m_captchaHeader || m_captchaForm.found()) return std::string(kCaptchaMessage);
    if (m_bytes == 0) return std::string(kEmptyAnswerMessage);
    return std::nullopt;
}

const std::string& ResultPage::verdict() const { return verdictFor(m_marker.found()); }

}  // namespace veldorik
