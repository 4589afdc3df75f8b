// The report of a run with the robot's view: "Ссылки" ends in what robots.txt said and what the
// robot read, read back by openpyxl.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "report/ReportRows.h"
#include "report/ReportWriter.h"

using namespace veldorik;
using nlohmann::json;

// Turns two hand-made finished rows into report rows with reportRow, writes them under a head that
// asks for the robot's view, and checks the last cells of the sheet read back. One row has a
// closing rule and a robot verdict, the other an unread robots.txt and a robot's error, so both
// columns are seen in two forms.
TEST(ReportRobots, TheRobotsColumnsEndTheLinksSheet) {
    test::TempDir dir;
    ReportHead head;
    head.when = 1796117400;
    head.robotView = true;
    auto created = ReportWriter::create(dir.file("r.xlsx"), head);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(created));
    ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(created);

    RowResult closed;
    closed.line = 1;
    closed.page = "a.ru/x";
    closed.cells = {"a.ru/x", "не проверялась", "не проверялась"};
    LiveReport live;
    live.url = "https://a.ru/x";
    live.status = 200;
    live.verdict = "есть, но роботу не показывается, страница закрыта в robots.txt";
    live.robotsTxt = RobotsTxtNote{"https://a.ru/robots.txt", true, "", "Disallow: /x", "*"};
    RobotReading robot;
    robot.url = live.url;
    robot.status = 200;
    robot.verdict = "нет ссылки";
    live.robot = robot;
    closed.live = live;
    // Copied once the live check and the robot's reading are filled in, so the arrows below have
    // values to change, and the first row keeps its own.
    RowResult refused = closed;
    refused.line = 2;
    refused.live->verdict = "есть";
    refused.live->robotsTxt = RobotsTxtNote{"https://a.ru/robots.txt", false, "HTTP 404", "", ""};
    // The verdict is emptied along with setting the error: the cell then shows "ошибка: HTTP 403".
    refused.live->robot->verdict.clear();
    refused.live->robot->error = "HTTP 403";
    writer.add(reportRow(closed, std::nullopt));
    writer.add(reportRow(refused, std::nullopt));
    ASSERT_FALSE(writer.finish({}));

    const json book = test::readBack(dir.file("r.xlsx"));
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    const json& cells = book["sheets"]["Ссылки"]["cells"];
    ASSERT_EQ(cells.size(), 3u);
    // Counting back from the header's end keeps these checks independent of how many columns come
    // before.
    const std::size_t n = cells[0].size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(cells[0][n - 3][1], "Конечный адрес") << "among the technical columns, last";
    EXPECT_EQ(cells[0][n - 2][1], "robots.txt");
    EXPECT_EQ(cells[0][n - 1][1], "Робот Яндекса");
    // The rule and its group share one cell: "Disallow: /x" and "*" give "Disallow: /x (группа
    // *)".
    EXPECT_EQ(cells[1][n - 2], json({"s", "Disallow: /x (группа *)"}));
    EXPECT_EQ(cells[1][n - 1], json({"s", "нет ссылки"}));
    EXPECT_EQ(cells[2][n - 2], json({"s", "не прочитан (HTTP 404): сайт открыт"}));
    EXPECT_EQ(cells[2][n - 1], json({"s", "ошибка: HTTP 403"}));
}
