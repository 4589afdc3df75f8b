// The pure text rules: queries, verdicts, the streaming marker search, encoding, the line
// model, the proxy address and its integer rule, pacing, and the results file.

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>

#include <csignal>
#include <random>

#include "base/ErrorText.h"
#include "base/Lines.h"
#include "base/Pacing.h"
#include "net/ProxyAddress.h"
#include "html/Queries.h"
#include "html/ResultPage.h"
#include "output/ResultsFile.h"
#include "html/StreamSearch.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "search/Verdicts.h"

using namespace veldorik;
using veldorik::test::cp;

namespace {

std::string pathOf(const std::string& url) {
    const std::string prefix = "http://yandex.ru";
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    return url.substr(prefix.size());
}

// Every umask() call of this program, counted. The umask is process-wide: a call meant only to
// read it changes it for a moment under every other thread (the browser's among them).
std::atomic<int> g_umaskCalls{0};

}  // namespace

extern "C" mode_t umask(mode_t mask) noexcept {
    ++g_umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

TEST(ConvertStr, ReplacesEveryOccurrenceAndNothingElse) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"купить слона", "купить+слона"},
        {"  a  b ", "++a++b+"},
        {"no-spaces", "no-spaces"},
        {"\"x y\"\t", "\"x+y\"\t"},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertStr(c.in, ' ', '+'), c.out) << c.in;
    EXPECT_EQ(ConvertStr("a.b.c", '.', '/'), "a/b/c");
}

TEST(Queries, PageQueryForms) {
    struct Case {
        std::string page, path;
    } cases[] = {
        {"site.ru", "/yandsearch?text=url%3D%22www.site.ru%22+%7C+url%3D%22site.ru%22"},
        {"", "/yandsearch?text=url%3D%22www.%22+%7C+url%3D%22%22"},
        {"www.site.ru", "/yandsearch?text=url%3D%22www.www.site.ru%22+%7C+url%3D%22www.site.ru%22"},
        {cp("сайт.рф/путь"),
         "/yandsearch?text=url%3D%22www." + cp("сайт.рф/путь") + "%22+%7C+url%3D%22" +
             cp("сайт.рф/путь") + "%22"},
    };
    for (const Case& c : cases) EXPECT_EQ(pathOf(pageQuery("yandex.ru", c.page)), c.path) << c.page;
}

TEST(Queries, LinkQueryUnquotedWorkedExample) {
    const std::string path = pathOf(linkQuery("yandex.ru", "site.ru", cp("купить слона"), false));
    EXPECT_EQ(path, "/yandsearch?text=" + cp("купить+слона") +
                        "%3C%3C%28url%3D%22www.site.ru+%22+%7C+url%3D%22site.ru+%22%29");
    // The Cyrillic letters go out as single Windows-1251 bytes, never as UTF-8 or %-escapes.
    EXPECT_NE(path.find("\xEA\xF3\xEF\xE8\xF2\xFC+\xF1\xEB\xEE\xED\xE0"), std::string::npos);
}

TEST(Queries, LinkQueryQuotedWrapsAnchorInRawQuotes) {
    EXPECT_EQ(pathOf(linkQuery("yandex.ru", "site.ru", "buy  an \"elephant\" ", true)),
              "/yandsearch?text=\"buy++an+\"elephant\"+\"%3C%3C%28url%3D%22www.site.ru+%22+%7C+"
              "url%3D%22site.ru+%22%29");
    EXPECT_EQ(pathOf(linkQuery("yandex.ru", "", "a", true)),
              "/yandsearch?text=\"a\"%3C%3C%28url%3D%22www.+%22+%7C+url%3D%22+%22%29");
}

// The bytes that would change the query go out percent-encoded, in P and in A alike; the rest
// (quotes, Windows-1251 letters, a space in A as "+") as typed.
TEST(Queries, BytesThatWouldChangeTheQueryArePercentEncoded) {
    const std::string tail = "%3C%3C%28url%3D%22www.site.ru+%22+%7C+url%3D%22site.ru+%22%29";
    struct Case {
        std::string anchor;
        bool quoted;
        std::string path;
    } links[] = {
        {cp("C# курсы"), false, "/yandsearch?text=C%23+" + cp("курсы") + tail},
        {cp("C# курсы"), true, "/yandsearch?text=\"C%23+" + cp("курсы") + "\"" + tail},
        {"a&b", false, "/yandsearch?text=a%26b" + tail},
        {"1+1", false, "/yandsearch?text=1%2B1" + tail},
        {"1 + 1", false, "/yandsearch?text=1+%2B+1" + tail},
        {"100%", false, "/yandsearch?text=100%25" + tail},
        {"%41", false, "/yandsearch?text=%2541" + tail},
        {"a\tb", false, "/yandsearch?text=a%09b" + tail},
        {"a\r\nb\x01\x1F\x7F", false, "/yandsearch?text=a%0D%0Ab%01%1F%7F" + tail},
        {"say \"hi\"", false, "/yandsearch?text=say+\"hi\"" + tail},
        {"a=b?c/d'<>|", false, "/yandsearch?text=a=b?c/d'<>|" + tail},
    };
    for (const Case& c : links)
        EXPECT_EQ(pathOf(linkQuery("yandex.ru", "site.ru", c.anchor, c.quoted)), c.path)
            << c.anchor;

    struct PageCase {
        std::string page, escaped;
    } pages[] = {
        {"a.ru/#top", "a.ru/%23top"},
        {"a.ru/?x=1&y=2", "a.ru/?x=1%26y=2"},
        {"a.ru/c++", "a.ru/c%2B%2B"},
        {"a.ru/%D0", "a.ru/%25D0"},
        {"a.ru/\t\x7F", "a.ru/%09%7F"},
        {cp("сайт.рф/\"путь\""), cp("сайт.рф/\"путь\"")},
    };
    for (const PageCase& c : pages) {
        EXPECT_EQ(pathOf(pageQuery("yandex.ru", c.page)),
                  "/yandsearch?text=url%3D%22www." + c.escaped + "%22+%7C+url%3D%22" + c.escaped +
                      "%22")
            << c.page;
        EXPECT_EQ(pathOf(linkQuery("yandex.ru", c.page, "x", false)),
                  "/yandsearch?text=x%3C%3C%28url%3D%22www." + c.escaped + "+%22+%7C+url%3D%22" +
                      c.escaped + "+%22%29")
            << c.page;
    }
    // ConvertStr itself still turns spaces into plus signs and nothing else.
    EXPECT_EQ(ConvertStr("1+1 #", ' ', '+'), "1+1+#");
}

TEST(Verdict, MarkerAndStatusTexts) {
    const std::string_view marker = notFoundMarker();
    ASSERT_EQ(marker.size(), 84u);
    EXPECT_EQ(marker.substr(0, 4), "\xD0\x98\xD1\x81");
    EXPECT_EQ(marker.substr(81), "\xD1\x8F\x2E");
    EXPECT_EQ(statusInIndex(), "есть в индексе");
    EXPECT_EQ(statusNotInIndex(), "нет в индексе");
    EXPECT_EQ(statusNotChecked(), "не проверялась");

    // A whole result page read the way a search reads it.
    const auto classify = [](std::string_view body) {
        ResultPage page;
        page.onBody(body.data(), body.size());
        return page.verdict();
    };
    const std::string page = "<html><p>" + std::string(marker) + "</p></html>";
    EXPECT_EQ(classify(page), statusNotInIndex());
    EXPECT_EQ(classify(std::string(marker)), statusNotInIndex());
    EXPECT_EQ(classify("<html>results</html>"), statusInIndex());
    EXPECT_EQ(classify(""), statusInIndex());
    EXPECT_EQ(classify(marker.substr(0, 83)), statusInIndex());
    // A result page served in Windows-1251 does not carry the UTF-8 marker.
    EXPECT_EQ(classify(utf8ToCp1251(marker)), statusInIndex());
}

TEST(StreamSearch, FindsTheMarkerSplitAtEveryByte) {
    const std::string marker(notFoundMarker());
    const std::string body = std::string(1000, 'x') + marker + std::string(500, 'y');
    for (std::size_t cut = 990; cut <= 1000 + marker.size() + 10; ++cut) {
        StreamSearch s(marker);
        s.feed(body.data(), cut);
        s.feed(body.data() + cut, body.size() - cut);
        EXPECT_TRUE(s.found()) << "cut at " << cut;
    }
}

// Short and long needles, small and large chunks: the search compares 16 places at once
// within a chunk and across the seam between two.
TEST(StreamSearch, AgreesWithMemmemOnRandomChunkings) {
    std::mt19937 rng(7);
    for (const std::string needle : {"a", "ab", "abcab", "abcabcabcabcabca", "abcabcabcabcabcab",
                                     "aabbccaabbccaabbccaabbccaabbccaabbccaabb"}) {
        SCOPED_TRACE(needle);
        for (int round = 0; round < 2000; ++round) {
            std::string hay(static_cast<std::size_t>(rng() % 300), ' ');
            for (char& c : hay) c = "abc"[rng() % 3];
            // Now and then the needle itself, at any place.
            if (round % 3 == 0 && hay.size() >= needle.size())
                hay.replace(rng() % (hay.size() - needle.size() + 1), needle.size(), needle);
            const bool expected = memmem(hay.data(), hay.size(), needle.data(), needle.size());
            StreamSearch s(needle);
            const std::size_t most = round % 2 ? 4 : 64;
            for (std::size_t at = 0; at < hay.size();) {
                const std::size_t n = std::min<std::size_t>(hay.size() - at, 1 + rng() % most);
                s.feed(hay.data() + at, n);
                at += n;
            }
            ASSERT_EQ(s.found(), expected) << hay;
            ASSERT_EQ(s.occursIn(hay.data(), hay.size()), expected) << hay;
        }
    }
}

TEST(StreamSearch, OneByteChunks) {
    const std::string marker(notFoundMarker());
    StreamSearch s(marker);
    for (char c : "junk" + marker) s.feed(&c, 1);
    EXPECT_TRUE(s.found());
    StreamSearch cut(marker);
    cut.feed(marker.data(), 83);
    EXPECT_FALSE(cut.found());
}

TEST(Text, PrintableShowsControlCharactersEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found"},
        {"a\tb\r\nc", "a b  c"},
        {"x\x1B]0;t\ay\x1B[2J", "x\\x1B]0;t\\x07y\\x1B[2J"},
        {std::string("n\0ul\x7F", 5), "n\\x00ul\\x7F"},
        {"слон \xEE\xF1", "слон \xEE\xF1"},  // other bytes, whatever their encoding, stay
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

TEST(Text, Utf8ToCp1251) {
    EXPECT_EQ(utf8ToCp1251("Ёлка ёж"), "\xA8\xEB\xEA\xE0 \xB8\xE6");
    EXPECT_EQ(utf8ToCp1251("a€b"), "a\x88" "b");
    // What Windows-1251 cannot hold becomes one '?' per character.
    EXPECT_EQ(utf8ToCp1251("日本 x 😀"), "?? x ?");
    // Broken UTF-8: one '?' per stray byte, the rest kept.
    EXPECT_EQ(utf8ToCp1251("a\xFF" "b\xD0"), "a?b?");
    EXPECT_EQ(utf8ToCp1251(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(utf8ToCp1251(""), "");
}

// What had no place in Windows-1251 is told, each character once and in order, so that a
// conversion never loses a letter without a word.
TEST(Text, ToCp1251TellsWhatWasLost) {
    struct Case {
        std::string in, text;
        std::vector<std::string> lost;
    } cases[] = {
        {"купить слона", cp("купить слона"), {}},
        {"güzel şarkı sözleri", "g?zel ?ark? s?zleri", {"ü", "ş", "ı", "ö"}},
        {"日本 日", "?? ?", {"日", "本"}},
        {"a\xFF", "a?", {"\xEF\xBF\xBD"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        const Cp1251Text out = toCp1251(c.in);
        EXPECT_EQ(out.text, c.text) << c.in;
        EXPECT_EQ(out.lost, c.lost) << c.in;
    }
    EXPECT_EQ(toCp1251("güzel şarkı").lostList(), "ü ş ı");
}

// A server's words come in UTF-8 or, from the old result pages, in Windows-1251: either way
// they reach the user as the letters meant, never as mojibake.
TEST(Text, ServerTextInEitherSet) {
    const std::string cases[][2] = {
        {"Not Found", "Not Found"},
        {"Внутренняя ошибка", "Внутренняя ошибка"},
        {cp("Внутренняя ошибка"), "Внутренняя ошибка"},
        {"güzel", "güzel"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(serverTextToUtf8(in), out) << in;
}

TEST(Text, Cp1251ToUtf8RoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) all.push_back(static_cast<char>(b));  // 0x98 is unassigned
    EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(all)), all);
    EXPECT_EQ(cp1251ToUtf8("\x98"), "?");
    const std::string big(100000, '\xE0');
    EXPECT_EQ(cp1251ToUtf8(big).size(), 200000u);
}

TEST(Lines, LineModel) {
    using L = std::vector<std::string>;
    struct Case {
        std::string text;
        L lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {std::string("a\0b\tc", 5), {std::string("a\0b\tc", 5)}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << c.text;

    const std::string longLine(10000, 'z');
    const L cut = splitLines(longLine + "\nshort");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], std::string(4096, 'z'));
    EXPECT_EQ(cut[1], "short");

    // The cut counts characters: 4096 letters of two or four bytes stay whole, none is split.
    std::string cyrillic, emoji;
    for (int i = 0; i < 5000; ++i) cyrillic += "ж", emoji += "😀";
    EXPECT_EQ(splitLines(cyrillic)[0].size(), 4096u * 2);
    EXPECT_EQ(splitLines("a" + emoji)[0], "a" + emoji.substr(0, 4095 * 4));
}

TEST(ProxyAddress, IntegerRule) {
    struct Case {
        std::string text;
        std::optional<int> value;
    } cases[] = {
        {"8080", 8080},    {"  3128", 3128},  {"+80", 80},         {"-1", -1},
        {"$1F90", 8080},   {"0x1f90", 8080},  {"0X1F90", 8080},    {"-$10", -16},
        {"", {}},          {" ", {}},         {"80 ", {}},         {"abc", {}},
        {"3128:x", {}},    {"$", {}},         {"0x", {}},          {"12a", {}},
        {"2147483647", 2147483647},           {"2147483648", {}},  {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1}, {"$100000000", {}}, {"99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(ProxyAddress, HostAndPort) {
    struct Case {
        std::string text;
        bool hasColon;
        std::string host;
        int port;
    } cases[] = {
        {"127.0.0.1:3128", true, "127.0.0.1", 3128},
        {":8080", true, "", 8080},
        {"host:", true, "host", 80},
        {"host:abc", true, "host", 80},
        {"host:3128:x", true, "host", 80},
        {"host", false, "", 80},
        {"", false, "", 80},
    };
    for (const Case& c : cases) {
        const ProxyAddress a = parseProxyAddress(c.text);
        EXPECT_EQ(a.hasColon, c.hasColon) << c.text;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

TEST(Pacing, SequenceFromProgramStartCarriesOver) {
    PacingGenerator g;
    const std::uint32_t expected[] = {0, 156, 4305, 1012, 1364, 3358, 1593, 808};
    for (std::uint32_t v : expected) EXPECT_EQ(g.next(), v);
    PacingGenerator scaled;
    for (int i = 0; i < 1000; ++i) EXPECT_LT(scaled.next(10), 10u);
}

TEST(ResultsFile, LineFormatAndRowsLeftOut) {
    const ResultRow row{"site.ru/купить слона", "есть в индексе", "нет в индексе"};
    EXPECT_EQ(resultLine(row),
              "site.ru/купить слона: страница - есть в индексе, ссылка - нет в индексе");
    const std::vector<ResultRow> rows{row, {"", "x", "y"}, {"a/", statusNotChecked(),
                                                             statusNotChecked()}, {}};
    // The file is Windows-1251, whatever the grid holds.
    const ResultsFileText file = resultsFileText(rows);
    EXPECT_EQ(file.bytes, cp(resultLine(row) + "\r\n" +
                             "a/: страница - не проверялась, ссылка - не проверялась\r\n"));
    EXPECT_TRUE(file.lostRows.empty());
    EXPECT_EQ(resultsFileText({}).bytes, "");
}

// A row with letters Windows-1251 has no place for is written with '?' and named, so that the
// window can say which rows of the file are not what the grid shows.
TEST(ResultsFile, RowsWithLostCharactersAreNamed) {
    const std::vector<ResultRow> rows{
        {"site.ru/купить", "есть в индексе", "нет в индексе"},
        {"", "", ""},
        {"site.com.tr/güzel şarkı", "есть в индексе", "есть в индексе"},
        {"日本.jp/", "нет в индексе", "не проверялась"},
    };
    const ResultsFileText file = resultsFileText(rows);
    EXPECT_EQ(file.lostRows, (std::vector<std::size_t>{3, 4}));
    EXPECT_NE(file.bytes.find("site.com.tr/g?zel ?ark?" + cp(": страница - ")), std::string::npos);
    EXPECT_NE(file.bytes.find("??.jp/"), std::string::npos);
}

TEST(ResultsFile, IoErrorMessages) {
    struct Case {
        int err;
        std::string message;
    } cases[] = {
        {EACCES, "File access denied"}, {EROFS, "File access denied"},
        {ENOENT, "Invalid filename"},   {ENOSPC, "Disk full"},
        {EFBIG, "Disk full"},           {EMFILE, "Too many open files"},
        {EBUSY, "I/O error 32"},        {EIO, "I/O error 5"},
    };
    for (const Case& c : cases) EXPECT_EQ(ioErrorMessage(c.err), c.message) << c.err;
}

TEST(ResultsFile, WriteReplacesWholeFilesOnly) {
    test::TempDir dir;
    const std::string path = dir.file("results.txt");
    EXPECT_EQ(writeFileReplacing(path, "first\r\n"), std::nullopt);
    EXPECT_EQ(test::readFile(path), "first\r\n");
    EXPECT_EQ(writeFileReplacing(path, ""), std::nullopt);
    EXPECT_EQ(test::readFile(path), "");
    ::chmod(path.c_str(), 0640);
    EXPECT_EQ(writeFileReplacing(path, "again"), std::nullopt);
    struct stat st{};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_EQ(writeFileReplacing(dir.file("missing/x.txt"), "x"), "Invalid filename");
    EXPECT_EQ(writeFileReplacing(dir.path().string(), "x"), "File access denied");
    EXPECT_EQ(writeFileReplacing("", "x"), "Invalid filename");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A save over a symbolic link writes the file the link leads to and leaves the link as it was,
// whether the link is relative, absolute, one of a chain, or names a file not there yet.
TEST(ResultsFile, WriteGoesThroughSymbolicLinks) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Makes the links in `dir` (the real file's folder is dir/real); returns the name saved to.
        std::function<std::string(const test::TempDir&)> make;
        std::string target;  // relative to the temp folder
        bool targetExisted;
    } cases[] = {
        {"relative link",
         [](const test::TempDir& d) {
             fs::create_symlink("real/results.txt", d.file("link.txt"));
             return d.file("link.txt");
         },
         "real/results.txt", true},
        {"absolute link into another folder",
         [](const test::TempDir& d) {
             fs::create_directory(d.file("links"));
             fs::create_symlink(d.file("real/results.txt"), d.file("links/link.txt"));
             return d.file("links/link.txt");
         },
         "real/results.txt", true},
        {"a chain of links, relative to each link's own folder",
         [](const test::TempDir& d) {
             fs::create_directory(d.file("links"));
             fs::create_symlink("../real/results.txt", d.file("links/second.txt"));
             fs::create_symlink("links/second.txt", d.file("first.txt"));
             return d.file("first.txt");
         },
         "real/results.txt", true},
        {"a link to a file not there yet",
         [](const test::TempDir& d) {
             fs::create_symlink("real/new.txt", d.file("link.txt"));
             return d.file("link.txt");
         },
         "real/new.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directory(dir.file("real"));
        test::writeFile(dir.file("real/results.txt"), "old");
        ::chmod(dir.file("real/results.txt").c_str(), 0640);
        const std::string saved = c.make(dir);
        const auto entries = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::recursive_directory_iterator(dir.path()))
                names.push_back(e.path().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        std::vector<std::string> before = entries();
        if (!c.targetExisted) before.push_back(dir.file(c.target));
        std::sort(before.begin(), before.end());

        EXPECT_EQ(writeFileReplacing(saved, "new"), std::nullopt);
        EXPECT_TRUE(fs::is_symlink(saved));
        EXPECT_EQ(test::readFile(dir.file(c.target)), "new");
        EXPECT_EQ(test::readFile(saved), "new");
        if (c.targetExisted) {
            struct stat st{};
            ASSERT_EQ(::stat(dir.file(c.target).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u);  // the target's own mode is kept
        }
        EXPECT_EQ(entries(), before);  // nothing left beside, no link replaced
    }

    // Links that lead round in a circle name no file: the save fails and touches nothing.
    test::TempDir dir;
    fs::create_symlink("b", dir.file("a"));
    fs::create_symlink("a", dir.file("b"));
    EXPECT_EQ(writeFileReplacing(dir.file("a"), "x"), "I/O error 40");
    EXPECT_TRUE(fs::is_symlink(dir.file("a")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

// A new file gets what a plain create gives it (0666 less the umask); a replaced file keeps its
// own mode whatever the umask; and the umask is never touched on the way.
TEST(ResultsFile, PermissionsWithoutTouchingTheUmask) {
    struct Case {
        mode_t umask, existing;  // existing 0: no file yet
        mode_t mode;
    } cases[] = {
        {022, 0, 0644}, {077, 0, 0600}, {0, 0, 0666}, {027, 0, 0640},
        {077, 0604, 0604}, {0, 0600, 0600}, {022, 0660, 0660},
    };
    const mode_t original = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << " existing "
                                        << c.existing);
        test::TempDir dir;
        const std::string path = dir.file("results.txt");
        if (c.existing != 0) {
            test::writeFile(path, "old");
            ::chmod(path.c_str(), c.existing);
        }
        ::umask(c.umask);
        const int callsBefore = g_umaskCalls;
        EXPECT_EQ(writeFileReplacing(path, "new"), std::nullopt);
        EXPECT_EQ(g_umaskCalls, callsBefore);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(test::readFile(path), "new");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
    ::umask(original);
}

TEST(ResultsFile, FailedWriteLeavesTheOldFileWhole) {
    test::TempDir dir;
    const std::string path = dir.file("results.txt");
    test::writeFile(path, "old results\r\n");
    // A file-size limit makes every write past it fail as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto failure = writeFileReplacing(path, std::string(5000, 'n'));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(failure, "Disk full");
    EXPECT_EQ(test::readFile(path), "old results\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A small tmpfs of our own, unmounted with the object; tests skip where mounting is not allowed.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& options) {
        std::filesystem::create_directory(m_path);
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount(m_path.c_str());
    }
    bool mounted() const { return m_mounted; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    bool makeReadOnly() {
        return ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    test::TempDir m_dir;
    std::string m_path = m_dir.file("disk");
    bool m_mounted = false;
};

TEST(ResultsFile, FullDiskLeavesTheOldFileWhole) {
    SmallDisk disk("size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = disk.file("results.txt");
    test::writeFile(path, "old results\r\n");
    EXPECT_EQ(writeFileReplacing(path, std::string(200000, 'n')), "Disk full");
    EXPECT_EQ(test::readFile(path), "old results\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.file("")), {}), 1);
    // Once there is room again, the same save goes through.
    EXPECT_EQ(writeFileReplacing(path, std::string(20000, 'n')), std::nullopt);
}

TEST(ResultsFile, InvalidNamesFailClearly) {
    test::TempDir dir;
    EXPECT_EQ(writeFileReplacing(dir.file(std::string(300, 'a') + ".txt"), "x"), "Invalid filename");
    EXPECT_EQ(writeFileReplacing(dir.file("folder/"), "x"), "Invalid filename");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(ResultsFile, ReadOnlyFolderLeavesTheOldFileWhole) {
    SmallDisk disk("size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = disk.file("results.txt");
    test::writeFile(path, "old");
    ASSERT_TRUE(disk.makeReadOnly());
    EXPECT_EQ(writeFileReplacing(path, "new"), "File access denied");
    EXPECT_EQ(test::readFile(path), "old");
}

TEST(ErrorBox, FullStopRule) {
    struct Case {
        std::string message, text;
    } cases[] = {
        {"HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found."},
        {"File access denied", "File access denied."},
        {"Connection refused.", "Connection refused."},
        {"Socket Error # 10061\r\nConnection refused.", "Socket Error # 10061\r\nConnection refused."},
        {"I/O error 32", "I/O error 32."},
        {"", ""},
        {"ends in space ", "ends in space "},
        {"a,", "a,"},
        {"a-", "a-"},
        {"(a)", "(a)"},
        {"line\n", "line\n"},
        {"slash/", "slash/."},
        {"ошибка", "ошибка."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorBoxText(c.message), c.text) << c.message;
}
