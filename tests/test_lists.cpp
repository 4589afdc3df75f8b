// Page lists no one should type, through the line model, the run and the real client.

#include <gtest/gtest.h>

#include "RunBench.h"
#include "run/CheckRun.h"
#include "Fakes.h"
#include "net/HttpClient.h"
#include "base/Lines.h"
#include "MemoryGrid.h"
#include "html/Queries.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "base/Text.h"

using namespace veldorik;
using namespace veldorik::test;

TEST(HostileLists, NulTabsLongLinesAndForeignCharacters) {
    ScriptedServer server(answerAlways(httpResponse("<html>results</html>")));
    const std::string longLine(10000, 'x');
    const std::string text = std::string("nul\0byte.ru\n", 12) + "tab\there.ru\n" + longLine +
                             "\n" + "日本.jp\n" + "ok.ru\r\n";
    const VectorLines pages(splitLines(text));
    const VectorLines anchors(splitLines("a\r\nb c\n\n😀 слон\n"));
    ASSERT_EQ(pages.lineCount(), 5u);

    HttpClient http;
    RunBench bench;
    bench.http = &http;
    bench.searchHost = server.hostPort();
    bench.options.pauseRange = 0;
    const MemoryGrid& grid = bench.memoryGrid;
    const RunOutcome outcome = bench.run(pages, anchors);
    ASSERT_EQ(outcome.end, RunEnd::Done) << outcome.message;
    EXPECT_EQ(outcome.rowsDone, 5u);
    EXPECT_EQ(outcome.rowFailures, 2u);

    const auto requests = server.requests();
    // Four page queries and two link queries: the Japanese line's two are never sent.
    ASSERT_EQ(requests.size(), 6u);
    const auto target = [](const std::string& head) {
        return head.substr(4, head.find(" HTTP/1.1\r\n") - 4);
    };
    // Control characters, NUL and tab alike, go out percent-encoded, never raw.
    EXPECT_EQ(target(requests[0]), "/yandsearch?text=url%3D%22www.nul%00byte.ru%22+%7C+url%3D%22nul%00byte.ru%22");
    EXPECT_NE(target(requests[2]).find("tab%09here.ru"), std::string::npos);
    // A 10,000-character line is cut to 4096 characters.
    EXPECT_EQ(grid.cell(0, 3), std::string(4096, 'x'));
    EXPECT_NE(target(requests[4]).find("www." + std::string(4096, 'x') + "%22"), std::string::npos);
    EXPECT_EQ(target(requests[4]).find(std::string(4097, 'x')), std::string::npos);
    // Characters outside Windows-1251 stay in the grid as typed; the result pages cannot be
    // asked about them, so the row fails rather than ask "??.jp" and get another page's verdict.
    EXPECT_EQ(grid.cell(0, 4), "日本.jp/😀 слон");
    EXPECT_EQ(grid.cell(1, 4), "ошибка: в Windows-1251 нет символов 日 本, запрос не отправлен");
    EXPECT_EQ(grid.cell(2, 4), "ошибка: в Windows-1251 нет символов 日 本 😀, запрос не отправлен");
    EXPECT_EQ(grid.cell(0, 5), "ok.ru");
    for (const std::string& head : requests) {
        EXPECT_EQ(head.find('\0'), std::string::npos);
        EXPECT_EQ(head.find("\r\n"), head.find(" HTTP/1.1\r\n") + 9);  // one request line
    }
}
