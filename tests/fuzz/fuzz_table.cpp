// The table of placed links: a CSV file (UTF-8, UTF-16 by its mark or Windows-1251; an OLE2 file
// told as such), an XLSX workbook whose first sheet or shared strings are the input (the rest of
// the workbook well formed, so that the XML readers are reached), or the input as the whole XLSX
// file. The first byte chooses which.
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Lines.h"
#include "table/LinkTable.h"

namespace {

// Its r:id "rId1" is looked up in kRels, which leads to worksheets/sheet1.xml; the ids there and
// the part names in writeZip have to agree, or the reader never gets to the fuzzed part.
const char* kWorkbook =
    R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet r:id="rId1"/></sheets></workbook>)";
const char* kRels =
    R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="t/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="t/styles" Target="styles.xml"/></Relationships>)";
// A cell's s attribute counts from zero into cellXfs: 0 is the general format, 1 the built-in date
// format 14, 2 the custom date format 164 declared in numFmts.
const char* kStyles =
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="dd.mm.yyyy"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
const char* kStrings = R"(<sst><si><t>Page</t></si><si><t>Anchor</t></si><si><t>d.ru</t></si></sst>)";
// Cells with t="s" hold indexes into the shared strings: with kStrings, row 1 reads "Page",
// "Anchor" and row 2 starts with "d.ru". In mode 3 the strings are the input, so these indexes may
// point past their end. The 45000 has style 1, so it is a date serial rather than plain text.
const char* kSheet =
    R"(<worksheet><sheetData><row r="1"><c t="s"><v>0</v></c><c t="s"><v>1</v></c></row><row r="2"><c t="s"><v>2</v></c><c s="1"><v>45000</v></c></row></sheetData></worksheet>)";

// Builds the workbook at `path` from the fixed parts plus the given sheet and strings; the caller
// passes the input as one of the two. Append mode 0 creates the archive anew.
void writeZip(const std::string& path, std::string_view sheet, std::string_view strings) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip) std::abort();
    const std::pair<const char*, std::string_view> parts[] = {
        {"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kRels},
        {"xl/styles.xml", kStyles},     {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet}};
    for (const auto& [name, content] : parts) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // For example, a first byte of 7 gives 7 % 5 = 2, the input as the sheet. Modes 0 and 1 are
    // CSV, 3 is the shared strings, 4 the raw XLSX file.
    const int mode = data[0] % 5;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Made once per process, so that fuzzers running side by side don't overwrite each other's
    // table.
    static const std::string dir = [] {
        char name[] = "/tmp/fuzz-table-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    const std::string path = dir + (mode < 2 ? "/t.csv" : "/t.xlsx");
    if (mode == 2) {
        writeZip(path, input, kStrings);
    } else if (mode == 3) {
        writeZip(path, kSheet, input);
    } else {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    veldorik::TableOptions options;
    options.cp1251 = mode == 1;
    // A table that doesn't open is an accepted outcome for arbitrary bytes; the checks below apply
    // only to one that does.
    auto opened = veldorik::LinkTable::open(path, options);
    if (auto* table = std::get_if<std::unique_ptr<veldorik::LinkTable>>(&opened)) {
        veldorik::TableRow row;
        while ((*table)->next(row)) {
            // Every row has a donor; no cell is held past the cap.
            if (row.donor.empty() || row.row == 0) std::abort();
            // cutLine leaves the size unchanged only when the cell is already within the limit.
            for (const std::string* cell : {&row.donor, &row.acceptor, &row.anchor})
                if (veldorik::cutLine(*cell).size() != cell->size()) std::abort();
            if (row.others.size() != (*table)->columns().others.size()) std::abort();
        }
    }
    ::unlink(path.c_str());
    return 0;
}
