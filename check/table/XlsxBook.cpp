/*
 * Finds which sheet of a workbook is to be read and the parts that go with it. readBookParts has
 * readSheets stream xl/workbook.xml into a BookList of the sheets that are not hidden, then
 * streams the workbook's relationships to learn their types and parts, and last walks the list in
 * workbook order to the first worksheet. The relationship id joins the two passes. The archive
 * handle has one current entry at a time, so one part is closed before the next is opened.
 * isOpenDocumentSpreadsheet stands apart and looks at the mimetype entry alone.
 */
#include "table/XlsxBook.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "table/XlsxParts.h"

namespace veldorik::xlsx {
namespace {

using Id = Message::Id;

// Sheets not hidden are kept, in order, up to this many: a worksheet comes among the first few
// of any workbook people make, and a hostile one costs no more.
constexpr std::size_t kMaxVisibleSheets = 256;

struct Sheet {
    std::string id, name;
    bool first = false;  // the workbook's first sheet
};

struct Relationship {
    std::string type, target;
};

struct BookList {
    bool date1904 = false;
    bool anySheet = false;
    std::vector<Sheet> visible;
};

std::optional<Message> readSheets(unzFile zip, const std::string& name, BookList& list) {
    PartReader part(zip, "xl/workbook.xml");
    if (!part.open()) return Message(Id::TableNotWorkbook, {name, part.part() + " is missing"});
    while (part.read()) {
        xmlTextReader* r = part.get();
        if (!isElement(r)) continue;
        if (localName(r) == "workbookPr") {
            const auto v = attribute(r, "date1904");
            list.date1904 = v && (*v == "1" || *v == "true");
        } else if (localName(r) == "sheet") {
            // Taken before the hidden sheets are skipped, so they count too: with a hidden sheet
            // ahead of it, a visible one gets first = false, and XlsxRecords::start then warns
            // which sheet it chose.
            const bool first = !std::exchange(list.anySheet, true);
            const std::string state = attribute(r, "state").value_or("visible");
            if (state == "hidden" || state == "veryHidden") continue;
            if (list.visible.size() >= kMaxVisibleSheets) continue;
            Sheet sheet{{}, attribute(r, "name").value_or(""), first};
            // The id may stand in either namespace; with neither, it stays empty and is looked up
            // as an empty id later.
            for (const char* ns : kRelationshipNamespaces)
                if (auto id = attribute(r, "id", ns)) sheet.id = *id;
            list.visible.push_back(std::move(sheet));
        }
    }
    // read() gives false both at the end and when the part broke, so failure() has to tell whether
    // the list is whole.
    return part.failure(name);
}

}  // namespace

std::variant<BookParts, Message> readBookParts(unzFile zip, const std::string& name) {
    BookParts book;
    BookList list;
    if (auto failure = readSheets(zip, name, list)) return *failure;
    book.date1904 = list.date1904;
    if (!list.anySheet) return Message(Id::TableNotWorkbook, {name, "it has no sheet"});

    // The relationships of the sheets not hidden, and the parts every sheet shares.
    std::unordered_map<std::string, Relationship> sheetRelationships;
    // Entered before the relationships stream past, so that those of other sheets need not be
    // held.
    for (const Sheet& sheet : list.visible) sheetRelationships.emplace(sheet.id, Relationship());
    std::unordered_map<std::string, bool> found;
    {
        PartReader part(zip, "xl/_rels/workbook.xml.rels");
        if (!part.open()) return Message(Id::TableNotWorkbook, {name, part.part() + " is missing"});
        while (part.read()) {
            xmlTextReader* r = part.get();
            if (!isElement(r) || localName(r) != "Relationship") continue;
            const std::string id = attribute(r, "Id").value_or("");
            std::string type = attribute(r, "Type").value_or("");
            const std::string target = attribute(r, "Target").value_or("");
            if (auto at = sheetRelationships.find(id); at != sheetRelationships.end()) {
                // When an Id is repeated the first relationship stands; for the styles and shared
                // strings below, the last one does.
                if (!found[id]) at->second = {std::move(type), target};
                found[id] = true;
            } else if (type.ends_with("/styles")) {
                book.stylesPart = partOf(target);
            } else if (type.ends_with("/sharedStrings")) {
                book.stringsPart = partOf(target);
            }
        }
        if (auto failure = part.failure(name)) return *failure;
    }

    for (const Sheet& sheet : list.visible) {
        // Checked in workbook order, so a missing relationship fails the workbook if its sheet
        // comes before the first worksheet; sheets after the chosen one are not looked at.
        if (!found[sheet.id])
            return Message(
                Id::TableNotWorkbook,
                {name, sheet.first ? "the first sheet's relationship " + sheet.id + " is missing"
                                   : "the relationship " + sheet.id + " of sheet \"" + sheet.name +
                                         "\" is missing"});
        const Relationship& relationship = sheetRelationships[sheet.id];
        if (!relationship.type.ends_with("/worksheet")) continue;  // a chart sheet and such
        book.sheetPart = partOf(relationship.target);
        book.sheetName = sheet.name;
        book.firstSheet = sheet.first;
        return book;
    }
    return Message(Id::TableNotWorkbook, {name, "it has no worksheet that is not hidden"});
}

bool isOpenDocumentSpreadsheet(unzFile zip) {
    if (unzLocateFile(zip, "mimetype", 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    // Longer than either type compared below, so a part that fills it matches neither.
    char buf[128];
    const int got = unzReadCurrentFile(zip, buf, sizeof buf);
    unzCloseCurrentFile(zip);
    if (got <= 0) return false;
    const std::string_view type(buf, static_cast<std::size_t>(got));
    return type == "application/vnd.oasis.opendocument.spreadsheet" ||
           type == "application/vnd.oasis.opendocument.spreadsheet-template";
}

}  // namespace veldorik::xlsx
