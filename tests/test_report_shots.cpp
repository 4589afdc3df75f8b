// The report of a run that kept pictures of its rendered pages: "Ссылки" ends in "Снимок", a link
// to each row's picture, read back by openpyxl; a run without pictures has no such column.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "report/ReportRows.h"
#include "report/ReportWriter.h"

using namespace veldorik;
using nlohmann::json;

namespace {

// Makes finished rows whose live check carries a render note with a given picture name, and writes
// the same two rows into two workbooks, one whose head names a picture folder and one whose head
// does not. The sheet read back then shows that the folder decides whether the column exists, and
// the row's picture name whether its cell is filled and linked.
RowResult renderedRow(std::size_t line, const std::string& screenshot) {
    RowResult row;
    row.line = line;
    row.page = "a.ru/x";
    row.cells = {"a.ru/x", "не проверялась", "не проверялась"};
    LiveReport live;
    live.url = "https://a.ru/x";
    live.status = 200;
    live.verdict = "нет ссылки";
    RenderNote note;
    note.verdict = "нет ссылки";
    note.screenshot = screenshot;
    live.render = note;
    row.live = live;
    return row;
}

}  // namespace

TEST(ReportShots, ThePictureColumnLinksEachRowsPicture) {
    test::TempDir dir;
    for (const bool shots : {true, false}) {
        SCOPED_TRACE(shots);
        ReportHead head;
        head.when = 1796117400;
        // Row 1 carries its picture name in both passes, so the second pass proves that a name
        // without a folder makes neither a column nor a link.
        if (shots) head.screenshots = dir.file("shots");
        const std::string path = dir.file(shots ? "with.xlsx" : "without.xlsx");
        auto created = ReportWriter::create(path, head);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(created));
        ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(created);
        writer.add(reportRow(renderedRow(1, "row-1-20270103T101500Z.png"), std::nullopt));
        writer.add(reportRow(renderedRow(2, ""), std::nullopt));  // a row kept none
        ASSERT_FALSE(writer.finish({}));

        const json book = test::readBack(path);
        ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
        const json& sheet = book["sheets"]["Ссылки"];
        const json& cells = sheet["cells"];
        ASSERT_EQ(cells.size(), 3u);
        const std::size_t n = cells[0].size();
        if (!shots) {
            EXPECT_EQ(cells[0][n - 1][1], "Конечный адрес") << "no picture column";
            EXPECT_TRUE(sheet["links"].empty()) << sheet["links"].dump();
            continue;
        }
        EXPECT_EQ(cells[0][n - 1][1], "Снимок");
        EXPECT_EQ(cells[1][n - 1], json({"s", "row-1-20270103T101500Z.png"}));
        // A row with no picture may read back shorter than the header or with a null last cell;
        // the length is tested first so that the index stays in range.
        EXPECT_TRUE(cells[2].size() < n || cells[2][n - 1].is_null()) << cells[2].dump();
        ASSERT_EQ(sheet["links"].size(), 1u) << sheet["links"].dump();
        const std::string target = sheet["links"].begin().value();
        EXPECT_EQ(target, "file:///" + dir.file("shots/row-1-20270103T101500Z.png").substr(1))
            << "an external link to the picture by its whole path";
    }
}
