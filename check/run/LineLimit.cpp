#include "run/LineLimit.h"

#include <climits>

#include "base/Text.h"

namespace veldorik {

std::size_t maxPageLines() { return static_cast<std::size_t>(INT_MAX) - 1; }

std::optional<std::string> tooManyLines(std::size_t lineCount) {
    if (lineCount <= maxPageLines()) return std::nullopt;
    return utf8ToCp1251("Слишком длинный список страниц: " + std::to_string(lineCount) +
                        " строк, а в таблице результатов помещается не больше " +
                        std::to_string(maxPageLines()));
}

}  // namespace veldorik
