/*
 * Judges a response head line by line without reading any input itself. line() moves between two
 * states, waiting for a status line and reading headers, and the empty line that ends the head
 * gives the verdict. Lines of the final answer go to the callbacks as they come, before that
 * verdict is known.
 */
#include "net/ResponseHead.h"

#include <algorithm>

#include "base/Ascii.h"
#include "base/Text.h"

namespace veldorik {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int> parseStatusLine(std::string_view line) {
    // "HTTP/" digit "." digit SP 3DIGIT [SP reason]
    if (!startsWithNoCase(line, "HTTP/")) return std::nullopt;
    const std::size_t space = line.find(' ');
    // "HTTP/1.1 200" has its space at 8 and 12 characters, so 8 + 4 just fits; "HTTP/1.1 20" is
    // refused.
    if (space == std::string_view::npos || space + 4 > line.size()) return std::nullopt;
    const std::string_view code = line.substr(space + 1, 3);
    if (!std::all_of(code.begin(), code.end(), isDigit)) return std::nullopt;
    // Refuses a longer number such as "2000".
    if (space + 4 < line.size() && line[space + 4] != ' ') return std::nullopt;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

ResponseHead::Step ResponseHead::fail(std::string message) {
    m_failure = std::move(message);
    return Step::Fail;
}

ResponseHead::Step ResponseHead::line(std::string_view line) {
    if (line.size() > m_maxLineLength) return fail("Max line length exceeded.");
    if (m_status == 0 || (m_status < 200 && m_complete)) {
        // Expecting a status line: the first one, or the next after a 1xx answer.
        const std::optional<int> status = parseStatusLine(line);
        if (!status) return fail("Invalid HTTP response: " + printable(serverTextToUtf8(line.substr(0, 200))));
        m_status = *status;
        m_statusLine = printable(serverTextToUtf8(line));
        // Resets what the head of a skipped 1xx answer left behind.
        m_location = false;
        m_complete = false;
        if (m_status >= 200 && onHeader) onHeader(line);
        return Step::MoreLines;
    }
    if (line.empty()) {
        m_complete = true;
        if (m_status < 200) return Step::MoreLines;  // 100 Continue and its kin are skipped
        if (m_status / 100 != 2 || m_location) return fail(m_statusLine);
        return Step::ReadBody;
    }
    if (m_status < 200) return Step::MoreLines;
    // Only noted here; the failure waits for the empty line, so that the remaining headers and
    // cookies are still delivered.
    if (startsWithNoCase(line, "Location:")) m_location = true;
    // 11 is the length of "Set-Cookie:"; a space after the colon stays in the value.
    if (startsWithNoCase(line, "Set-Cookie:") && onSetCookie) onSetCookie(line.substr(11));
    if (onHeader) onHeader(line);
    return Step::MoreLines;
}

}  // namespace veldorik
