/*
 * Refuses page lists whose rows would overflow the grid's int count.
 */
#include "run/LineLimit.h"

#include <climits>

#include "base/Text.h"

namespace veldorik {

// INT_MAX - 1 lines plus the header make exactly INT_MAX rows.
std::size_t maxPageLines() { return static_cast<std::size_t>(INT_MAX) - 1; }

std::optional<Message> tooManyLines(std::size_t lineCount) {
    if (lineCount <= maxPageLines()) return std::nullopt;
    return Message{Message::Id::TooManyLines,
                   {std::to_string(lineCount), std::to_string(maxPageLines())}};
}

}  // namespace veldorik
