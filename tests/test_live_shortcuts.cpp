// The live check's short ways for the common case give what the long ways give: a plain path
// from the root resolved without the address parser, a link plainly to another host told so
// without taking it apart, a page in well-formed UTF-8 read as it is.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <string>

#include "live/Charset.h"
#include "live/LiveVerdict.h"
#include "live/Url.h"

using namespace veldorik;

namespace {

// libcurl's own resolution of `reference` against `base`, fragment dropped, as the resolver
// asks it for an address that needs no rewriting first.
std::string curlResolved(const std::string& base, const std::string& reference) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), kFlags) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
        return "(none)";
    char* text = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &text, CURLU_NO_DEFAULT_PORT) != CURLUE_OK)
        return "(none)";
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

TEST(LiveShortcuts, PlainPathsResolvedAsTheParserDoes) {
    const char* bases[] = {
        "http://donor.test/blog/post.html?page=2#top",
        "https://donor.test:443/",
        "http://donor.test:8080/a/b/",
        "http://User:Pass@donor.test/x",
        "http://[::1]:8080/x",
        "http://127.0.0.1/x",
        "https://xn--d1acufc.xn--p1ai/x",
    };
    const char* references[] = {
        "/", "/tag/5/", "/a.html", "/A-b_c~d/e.f.g", "/.hidden", "/a./b", "/..x/",
        // Not plain: left to the parser, and still resolved as it does.
        "/./a", "/a/../b", "/a/.", "/a//b", "/a b", "/a%20b", "/a?b", "/a#b", "/ü",
    };
    for (const char* base : bases) {
        const UrlResolver resolver(base);
        for (const char* reference : references)
            EXPECT_EQ(resolver.resolve(reference).value_or("(none)"),
                      curlResolved(base, reference))
                << base << " + " << reference;
    }
}

TEST(LiveShortcuts, LinksToOtherHostsAsTakenApartWhole) {
    const std::vector<LiveTarget> targets = {*parseTarget("mysite.ru"),
                                             *parseTarget("127.0.0.1"),
                                             *parseTarget("сайт.рф")};
    struct Case {
        const char* href;
        bool points;
    };
    const Case cases[] = {
        {"https://mysite.ru/", true},
        {"https://WWW.MySite.RU/x", true},
        {"http://mysite.ru:8080/x", true},
        {"http://mysite.ru./x", true},
        {"http://user:pw@mysite.ru/", true},
        {"http://other.ru@mysite.ru/", true},
        {"http://mysite.ru@other.ru/", false},
        {"http://2130706433/", true},  // 127.0.0.1 in another form
        {"http://0x7f.0.0.1/", true},
        {"http://127.0.0.1/", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.0.0.2/", false},
        {"http://127.000.0.1/", true},
        {"http://127.0.1/", true},
        {"http://127.0.0.1.1/", false},
        {"http://1.127.0.0.1/", false},
        {"http://xn--80aswg.xn--p1ai/", true},
        {"http://сайт.рф/", true},
        {"http://my%73ite.ru/", true},
        {"https://other.example/", false},
        {"https://mysite.ru.other.example/", false},
        {"https://other.example/?u=https://mysite.ru/", false},
        {"https://other.example#https://mysite.ru/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointsToTarget(targets, c.href), c.points) << c.href;
}

TEST(LiveShortcuts, WellFormedUtf8ReadAsItIs) {
    using namespace std::string_literals;
    const std::string pages[] = {
        "",
        "plain ASCII, longer than eight bytes at a time",
        "Купить слона в Ижевске",
        "\xF0\x9F\x90\x98 \xF4\x8F\xBF\xBF \xEF\xBF\xBE \xE0\xA0\x80 \xED\x9F\xBF"s,
        "\0nul"s,
    };
    for (const std::string& page : pages) {
        EXPECT_TRUE(decodesAsTheyAre(page, std::nullopt, std::nullopt)) << page;
        const DecodedPage decoded = decodePage(page, std::nullopt, std::nullopt);
        EXPECT_EQ(decoded.text, page);
        EXPECT_FALSE(decoded.lossy);
    }
    // Not as they are: another set named, a byte-order mark, bytes that are no UTF-8.
    const std::string cyrillic = "\xCA\xF3\xEF\xE8\xF2\xFC";
    EXPECT_FALSE(decodesAsTheyAre("Купить", "windows-1251"s, std::nullopt));
    EXPECT_FALSE(decodesAsTheyAre("Купить", std::nullopt, "koi8-r"s));
    EXPECT_TRUE(decodesAsTheyAre("Купить", "utf8"s, "koi8-r"s));
    EXPECT_FALSE(decodesAsTheyAre("\xEF\xBB\xBFx", std::nullopt, std::nullopt));
    for (const std::string& bad : {cyrillic, "abcdefgh\xC0\x80"s, "\xED\xA0\x80"s, "\xF4\x90\x80\x80"s,
                                   "abc\xE2\x82"s, "\x80"s})
        EXPECT_FALSE(decodesAsTheyAre(bad, std::nullopt, std::nullopt)) << bad;
    const DecodedPage lossy = decodePage("abcdefgh\xC0\x80"s, std::nullopt, std::nullopt);
    EXPECT_TRUE(lossy.lossy);
    EXPECT_EQ(lossy.text, "abcdefgh\xEF\xBF\xBD\xEF\xBF\xBD");
}
