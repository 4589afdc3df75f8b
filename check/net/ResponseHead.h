#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// Follows the status line and header lines of an HTTP response as they arrive and decides what
// the answer is: a 1xx status is skipped for the next status line; only a 2xx status without a
// "Location" header is a success, whose body is then read; anything else fails with the status
// line exactly as received; a line longer than the limit fails with "Max line length exceeded.".
class ResponseHead {
public:
    enum class Step { MoreLines, ReadBody, Fail };

    explicit ResponseHead(std::size_t maxLineLength) : m_maxLineLength(maxLineLength) {}

    // Takes one line, without its line break; the empty line ends the head.
    Step line(std::string_view line);

    int status() const { return m_status; }
    bool complete() const { return m_complete; }
    const std::string& failure() const { return m_failure; }

    // Called for each header line of the final response (the status line included), and for the
    // value of each Set-Cookie header.
    std::function<void(std::string_view)> onHeader;
    std::function<void(std::string_view)> onSetCookie;

private:
    Step fail(std::string message);

    std::size_t m_maxLineLength;
    std::string m_statusLine;
    std::string m_failure;
    int m_status = 0;
    bool m_location = false;
    bool m_complete = false;
};

// The status code of "HTTP/1.1 200 OK", or nothing for a line that is not a status line.
std::optional<int> parseStatusLine(std::string_view line);

}  // namespace veldorik
