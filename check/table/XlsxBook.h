#pragma once

#include <unzip.h>

#include <string>
#include <variant>

#include "base/Message.h"

namespace veldorik::xlsx {

// What xl/workbook.xml and its relationships tell of the sheet a table is read from: the first
// worksheet in the workbook's order that is not hidden (a chart sheet is no worksheet), and the
// parts it needs.
struct BookParts {
    bool date1904 = false;
    std::string sheetPart;
    std::string sheetName;
    bool firstSheet = true;               // the sheet read is the workbook's first
    std::string stylesPart, stringsPart;  // empty: the workbook has none
};

// Reads them from the archive; a Message (`name` naming the workbook) when it cannot be used.
std::variant<BookParts, Message> readBookParts(unzFile zip, const std::string& name);

// Whether the archive is an OpenDocument spreadsheet (.ods) by its mimetype part.
bool isOpenDocumentSpreadsheet(unzFile zip);

}  // namespace veldorik::xlsx
