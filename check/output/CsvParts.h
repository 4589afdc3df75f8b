#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// The pieces the checker's CSV writer and its reader share.

inline constexpr char kCsvSeparator = ';';

// The header record's fields, with or without the live check's column.
inline std::vector<std::string> checkerHeaderFields(bool liveColumn = false) {
    std::vector<std::string> fields = {"Строка",         "Страница",     "Текст ссылки",
                                       "Страница в Яше", "Ссылка в Яше", "Ошибка"};
    if (liveColumn) fields.insert(fields.end() - 1, "На странице");
    return fields;
}

// A spreadsheet opening the file takes a cell that begins with = + - or @ for a formula and
// runs it (=HYPERLINK, =WEBSERVICE and worse), so such a cell is written with an apostrophe in
// front, which makes it text. A cell that already begins with apostrophes before one of those
// gets one more, so that the reader can take exactly one off any cell of this shape and give
// back what was written.
inline bool formulaShaped(std::string_view field) {
    const std::size_t first = field.find_first_not_of('\'');
    return first != std::string_view::npos &&
           std::string_view("=+-@").find(field[first]) != std::string_view::npos;
}

}  // namespace veldorik
