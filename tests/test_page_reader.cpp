// Pages read in a process of their own: what the reader program tells is what the reading in
// process finds, and a reader that takes too long, crashes or says something else is the row's
// failure, never a verdict; a stop ends a reading under way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "HostilePages.h"
#include "TestSupport.h"
#include "base/StopFlag.h"
#include "live/PageReader.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

constexpr std::string_view kPageUrl = "http://donor.test/blog/post.html";

// A stand-in for the reader program: a shell script in `dir`.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(PageReader, TellsWhatTheReadingInProcessFinds) {
    using namespace std::string_literals;
    const std::vector<std::string> pages = {
        "",
        R"(<html><head><meta charset="windows-1251"><meta name="robots" content="noindex, nofollow">)"
        R"(<link rel="canonical" href="/c"><base href="http://other.test/"></head><body>)"
        R"(<noindex><a href="a.html" rel="nofollow ugc">one <img alt="two"></a></noindex>)"
        R"(<!--noindex--><map><area href="http://mysite.ru/" alt="area"></map><!--/noindex-->)"
        R"(<a href="http://[::1">bad</a><a href="/x">Купить&nbsp;слона</a>)",
        "<a href='/z'>\0nul\xFF bytes</a>"s,
        R"(<title>Just a moment...</title><meta http-equiv="Refresh" content="1; URL='moved'">)"
        R"(<script>window._cf_chl_opt={}</script><div class="smart-captcha"></div>)",
        // One href written twice, with spaces, and one that leads nowhere: each resolved once.
        R"(<base href=" /sub/ "><a href=" x y ">1</a><a href=" x y ">2</a><a href=" http://[ ">3</a>)"
        R"(<a href=" http://[ ">4</a><link rel=canonical href="http://[">)",
    };
    PageReader reader;  // one reader program for all the pages
    for (const std::string& page : pages) {
        const PageRead read = reader.read(page, kPageUrl);
        ASSERT_TRUE(read.reading) << read.error;
        EXPECT_EQ(readingToJson(*read.reading), readingToJson(readPage(page, kPageUrl))) << page;
        EXPECT_FALSE(read.stopped);
    }
}

// The reader program parses HTML only: its reading keeps the addresses as the page writes them,
// and the side that asks resolves them against the page's address and the <base>.
TEST(PageReader, AddressesResolvedBySideThatAsks) {
    const std::string page = R"(<base href=" /sub/ "><base href="/second/"><a href=" a b ">x</a>)"
                             R"(<a href="mailto:x@y">m</a><link rel="canonical" href=" /c ">)";
    PageReading raw = readRawPage(page);
    ASSERT_EQ(raw.links.size(), 2u);
    EXPECT_EQ(raw.links[0].href, " a b ");
    EXPECT_FALSE(raw.links[0].resolved);
    EXPECT_EQ(raw.base, " /sub/ ");
    EXPECT_EQ(raw.canonical, " /c ");
    resolveReading(raw, kPageUrl);
    EXPECT_EQ(raw.links[0].href, "http://donor.test/sub/a%20b");
    EXPECT_TRUE(raw.links[0].resolved);
    EXPECT_EQ(raw.links[1].href, "mailto:x@y");
    EXPECT_FALSE(raw.links[1].resolved);
    EXPECT_EQ(raw.canonical, "http://donor.test/c");
    EXPECT_FALSE(raw.base);
    EXPECT_EQ(readingToJson(raw), readingToJson(readPage(page, kPageUrl)));
}

// What the reader tells is taken only in its own shape: anything else is no reading.
TEST(PageReader, AnswerTakenOnlyInItsShape) {
    PageReading reading;
    reading.links.push_back({"http://mysite.ru/", true, "Купить слона", {"nofollow"}, true});
    reading.robots = {"noindex"};
    reading.canonical = "http://donor.test/";
    reading.refresh = PageRefresh{3, "http://donor.test/moved"};
    reading.wallMarks = {"cf-chl-opt", "smart-captcha"};
    const auto back = readingFromJson(readingToJson(reading));
    ASSERT_TRUE(back);
    EXPECT_EQ(readingToJson(*back), readingToJson(reading));
    for (
        const std::string answer :
        {"", "[]", "{}", R"({"links":[],"robots":"noindex"})", R"({"links":{},"robots":[]})",
         R"({"links":[{"href":1,"resolved":true,"text":"","rel":[],"inNoindex":false}],"robots":[]})",
         R"({"links":[{"href":"x","resolved":true,"text":"","rel":[2],"inNoindex":false}],"robots":[]})",
         R"({"links":[{"href":"x","text":"","rel":[],"inNoindex":false}],"robots":[]})",
         R"({"links":[],"robots":[],"canonical":null})", R"({"links":[],"robots":[]} trailing)",
         R"({"links":[],"robots":[],"refresh":{"delay":-1,"url":"x"}})",
         R"({"links":[],"robots":[],"refresh":{"delay":4294967296,"url":"x"}})",
         R"({"links":[],"robots":[],"refresh":{"delay":0}})",
         R"({"links":[],"robots":[],"refresh":"0; url=x"})",
         R"({"links":[],"robots":[],"wallMarks":["x",1]})"})
        EXPECT_FALSE(readingFromJson(answer)) << answer;
}

// The answer's binary form carries every field as it was, any bytes in its texts included, and
// only a whole answer is taken: cut anywhere, longer by a byte, with a flag that is neither 0
// nor 1, or with a count or a length beyond its bytes (no room is made for what is not there).
TEST(PageReader, AnswerTakenOnlyWhole) {
    using namespace std::string_literals;
    PageReading reading;
    reading.links.push_back({"http://mysite.ru/", true, "Купить слона", {"nofollow", "ugc"}, true});
    reading.links.push_back({"javascript:x()", false, "\0nul\xFF"s, {}, false});
    reading.robots = {"noindex", "nofollow"};
    reading.canonical = "http://donor.test/";
    reading.refresh = PageRefresh{0xFFFFFFFF, "http://donor.test/\xFF"s};
    reading.wallMarks = {"cf-mitigated", "ddos-guard-title"};
    PageReading bare;  // no link, no directive, neither canonical nor charset
    PageReading charsetOnly;
    charsetOnly.metaCharset = "";
    PageReading raw = readRawPage(R"(<base href=" /b/ "><a href=" x ">x</a>)");
    for (const PageReading& each : {reading, bare, charsetOnly, raw}) {
        const auto back = readingFromAnswer(readingToAnswer(each));
        ASSERT_TRUE(back);
        EXPECT_EQ(readingToJson(*back), readingToJson(each));
        EXPECT_EQ(back->metaCharset, each.metaCharset);
        EXPECT_EQ(back->refresh.has_value(), each.refresh.has_value());
        if (each.refresh) {
            EXPECT_EQ(back->refresh->url, each.refresh->url);
        }
        EXPECT_EQ(back->base, each.base);
    }
    const std::string answer = readingToAnswer(reading);
    // JSON tells bytes that are not UTF-8 otherwise: these are compared as they are.
    EXPECT_EQ(readingFromAnswer(answer)->links[1].text, "\0nul\xFF"s);
    for (std::size_t cut = 0; cut < answer.size(); ++cut)
        EXPECT_FALSE(readingFromAnswer(answer.substr(0, cut))) << "cut at " << cut;
    EXPECT_FALSE(readingFromAnswer(answer + '\0'));
    const auto counted = [](std::uint32_t n) {
        return std::string(reinterpret_cast<const char*>(&n), sizeof n);
    };
    // The first link's resolved flag follows its href's length and bytes.
    std::string flag = answer;
    flag[2 * sizeof(std::uint32_t) + reading.links[0].href.size()] = '\2';
    EXPECT_FALSE(readingFromAnswer(flag));
    for (const std::string& wrong :
         {counted(0xFFFFFFFF), counted(1) + counted(0xFFFFFFFF), counted(0) + counted(0x10000000),
          counted(0) + counted(0) + "\1" + counted(0x7FFFFFFF) + "x"})
        EXPECT_FALSE(readingFromAnswer(wrong));
}

// A reader that answers in the right frame with an answer that is not whole is the row's failure.
TEST(PageReader, AnAnswerNotWholeIsNoReading) {
    const TempDir dir;
    // Four bytes: a count of links that the answer has no room for.
    ReaderSettings settings;
    settings.program = script(dir, "short", R"(printf '4\n\377\377\377\377'; exec sleep 60)");
    PageReader reader(settings);
    const PageRead read = reader.read("<p>x", kPageUrl);
    EXPECT_FALSE(read.reading);
    EXPECT_EQ(read.error, "страница не разобрана: разборщик ответил не по форме");
    EXPECT_TRUE(childrenOf(::getpid()).empty()) << "the reader reaped";
}

TEST(PageReader, FailuresOfTheReaderAreNoReading) {
    const TempDir dir;
    struct Case {
        const char* name;
        std::string program;
        std::string page;
        std::string error;
    };
    const std::string prefix = "страница не разобрана: ";
    const std::vector<Case> cases = {
        {"one tag with 200,000 attributes", pageReaderProgram(), manyAttributesPage(200'000),
         prefix + "разбор занял больше 1 с"},
        {"80,000 misnested formatting elements", pageReaderProgram(), misnestedPage(80'000),
         prefix + "разбор занял больше 1 с"},
        {"a reader that crashes", script(dir, "crashes", "kill -SEGV $$"), "<p>x",
         prefix + "разборщик упал (сигнал 11)"},
        {"a reader that answers in another shape",
         script(dir, "shape", R"(printf '34\n{"links":[{"href":1}],"robots":[]}'; exec sleep 60)"),
         "<p>x", prefix + "разборщик ответил не по форме"},
        {"a reader that answers with no length",
         script(dir, "nolength", "echo '{}'; exec sleep 60"), "<p>x",
         prefix + "разборщик ответил не по форме"},
        {"a reader that answers too much",
         script(dir, "much", "echo 3000000; head -c 3000000 /dev/zero; exec sleep 60"), "<p>x",
         prefix + "разборщик ответил больше 2 МБ"},
        {"a reader that fails", script(dir, "fails", "exit 5"), "<p>x",
         prefix + "разборщик завершился с кодом 5"},
        // Its answers end, and it is not waited for to the deadline.
        {"a reader that closes its output and lives on",
         script(dir, "closes", "exec >&-; exec sleep 60"), "<p>x",
         prefix + "разборщик ответил не по форме"},
        {"a reader that closes its output and ends", script(dir, "closes-ends", "exec >&-; exit 3"),
         "<p>x", prefix + "разборщику не хватило памяти"},
        {"no reader", dir.file("none"), "<p>x",
         prefix + "программа разбора veldorik-page-reader не запускается"},
    };
    for (const Case& c : cases) {
        ReaderSettings settings;
        settings.program = c.program;
        settings.cpuBudget = std::chrono::seconds(1);
        settings.maxAnswerBytes = std::size_t{2} << 20;
        PageReader reader(settings);
        const PageRead read = reader.read(c.page, kPageUrl);
        EXPECT_FALSE(read.reading) << c.name;
        EXPECT_FALSE(read.stopped) << c.name;
        EXPECT_EQ(read.error, c.error) << c.name;
        EXPECT_TRUE(childrenOf(::getpid()).empty()) << c.name << ": the reader reaped";
        // The next page gets a reader of its own.
        if (c.program == pageReaderProgram()) {
            const PageRead next = reader.read("<a href='/x'>x</a>", kPageUrl);
            ASSERT_TRUE(next.reading) << c.name << ": " << next.error;
            EXPECT_EQ(next.reading->links.size(), 1u) << c.name;
        }
    }
}

// The parser takes every block of memory as given, with no way to fail: when the reader's memory
// runs out in it, the reader ends saying so, and the next page gets a reader of its own.
TEST(PageReader, OutOfMemoryInTheParserSaidAsSuch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's reader has no memory limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's reader has no memory limit";
#endif
#endif
    ReaderSettings settings;
    settings.memoryBytes = std::size_t{96} << 20;
    settings.cpuBudget = std::chrono::seconds(60);
    PageReader reader(settings);
    std::string page;
    for (int i = 0; i < 2'000'000; ++i) page += "<p>";  // 6 MB, some hundreds in the parser
    const PageRead read = reader.read(page, kPageUrl);
    EXPECT_FALSE(read.reading);
    EXPECT_EQ(read.error, "страница не разобрана: разборщику не хватило памяти");
    EXPECT_TRUE(childrenOf(::getpid()).empty()) << "the reader reaped";
    const PageRead next = reader.read("<a href='/x'>x</a>", kPageUrl);
    ASSERT_TRUE(next.reading) << next.error;
    EXPECT_EQ(next.reading->links.size(), 1u);
}

// The reader is kept for the pages that follow, and each page has the whole budget: pages that
// take more CPU time together than one page may are all read, by one reader.
TEST(PageReader, EachPageHasItsOwnBudget) {
    const auto childrenCpu = [] {
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const std::string page = manyAttributesPage(10'000);
    // One page's CPU time, with a budget it cannot reach: the budget below and the number of
    // pages follow from it, so that the pages together take more than the budget on any build
    // (a sanitizer's reader is many times slower) while each stays well within it.
    double onePage = 0;
    {
        const double start = childrenCpu();
        {
            ReaderSettings generous;
            generous.cpuBudget = std::chrono::seconds(600);
            PageReader reader(generous);
            ASSERT_TRUE(reader.read(page, kPageUrl).reading);
        }
        onePage = std::max(childrenCpu() - start, 0.01);
    }
    const auto budget = std::chrono::seconds(std::max(1L, std::lround(std::ceil(3 * onePage))));
    const int pages =
        static_cast<int>(std::ceil(1.5 * static_cast<double>(budget.count()) / onePage)) + 1;
    const double before = childrenCpu();
    {
        ReaderSettings settings;
        settings.cpuBudget = budget;
        PageReader reader(settings);
        std::vector<pid_t> first;
        for (int i = 0; i < pages; ++i) {
            const PageRead read = reader.read(page, kPageUrl);
            ASSERT_TRUE(read.reading) << "page " << i << ": " << read.error;
            if (i == 0) first = childrenOf(::getpid());
            EXPECT_EQ(childrenOf(::getpid()), first) << "page " << i << " read by another reader";
        }
        EXPECT_EQ(first.size(), 1u);
    }
    // The reader's CPU time, counted once it has ended.
    EXPECT_GT(childrenCpu() - before, static_cast<double>(budget.count()))
        << "the pages took less than one page's budget together: the test shows nothing";
}

// A stop ends a reading the budget would let go on for a minute, and the reader is gone.
TEST(PageReader, AStopEndsAReadingUnderWay) {
    StopFlag stop;
    ReaderSettings settings;
    settings.cpuBudget = std::chrono::seconds(60);
    PageReader reader(settings, &stop);
    const std::string page = misnestedPage(400'000);
    auto reading = std::async(std::launch::async, [&] { return reader.read(page, kPageUrl); });
    ASSERT_TRUE(waitUntil([] { return !childrenOf(::getpid()).empty(); }, std::chrono::seconds(60),
                          "the reader to start"));
    stop.request();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the reading did not end at the stop";
    const PageRead read = reading.get();
    EXPECT_TRUE(read.stopped);
    EXPECT_FALSE(read.reading);
    EXPECT_TRUE(read.error.empty()) << read.error;
    EXPECT_TRUE(childrenOf(::getpid()).empty()) << "the reader reaped";
    // Once stopped, no reader starts.
    EXPECT_TRUE(reader.read("<p>x", kPageUrl).stopped);
}
