#pragma once

#include <string>
#include <string_view>

namespace veldorik {

// The text of the error box for a failure's message: a full stop is added unless the message is
// empty or ends in a byte of value 0x2E ('.') or below (a space, a comma, a hyphen, a closing
// parenthesis, a line break, ...).
std::string errorBoxText(std::string_view message);

// The C library's text for the errno value `error` ("No space left on device"), UTF-8; safe on
// any thread (strerror_r, never strerror's shared buffer).
std::string systemErrorText(int error);

}  // namespace veldorik
