// What a page is and what of it counts: <template> is no part of the page, a page that is no web
// page (by its declared type, or by its bytes when it declared none) holds no link, rel tokens
// and robots headers as Yandex reads them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PageVerdict.h"
#include "ScriptedServer.h"
#include "live/ContentType.h"
#include "live/LiveCheck.h"
#include "live/LiveVerdict.h"
#include "live/PageReading.h"
#include "output/RowOutput.h"

using namespace veldorik;
using namespace veldorik::test;
using namespace std::string_literals;

namespace {

const std::string kLink = R"(<a href="https://mysite.ru/">Купить слона</a>)";

std::string verdictOf(const std::string& html, const std::vector<std::string>& robotsHeaders = {}) {
    return pageVerdict(html, "Купить слона", true, {"mysite.ru"}, robotsHeaders).verdict;
}

struct VerdictCase {
    const char* name;
    std::string html;
    std::string verdict;
};

}  // namespace

// What a <template> holds is shown by no browser until a script puts it in the page: none of it
// is a link, a link's text, a <base>, a canonical or a robots directive.
TEST(LiveVerdict, TemplateContentIsNoPartOfThePage) {
    const std::vector<VerdictCase> cases = {
        {"link in a template", "<template>" + kLink + "</template>", "нет ссылки"},
        {"link in a template in the head", "<head><template>" + kLink + "</template></head>",
         "нет ссылки"},
        {"link deep in a template", "<template><div><p>" + kLink + "</p></div></template>",
         "нет ссылки"},
        {"link in a template in a template",
         "<template><template>" + kLink + "</template></template>", "нет ссылки"},
        {"base in a template re-points nothing",
         R"(<template><base href="https://mysite.ru/"></template><a href="catalog/">Купить слона</a>)",
         "нет ссылки"},
        {"robots meta in a template",
         R"(<head><template><meta name="robots" content="noindex, nofollow"></template></head>)" +
             kLink,
         "есть"},
        {"canonical in a template",
         R"(<template><link rel="canonical" href="http://other.test/"></template>)" + kLink,
         "есть"},
        {"a template's text is not the link's",
         R"(<a href="https://mysite.ru/">Купить слона<template> дёшево</template></a>)", "есть"},
        {"a link after the template counts", "<template><p>x</p></template>" + kLink, "есть"},
        {"a link beside a template's counts",
         "<template>" + kLink + "</template>" +
             R"(<a rel="ugc" href="https://mysite.ru/">Купить слона</a>)",
         "есть, но ugc"},
    };
    for (const VerdictCase& c : cases) EXPECT_EQ(verdictOf(c.html), c.verdict) << c.name;

    // The encoding a <meta> names is found in the bytes, before any tree: in a template too.
    EXPECT_EQ(readPage(R"(<template><meta charset="koi8-r"></template>)", kPageUrl).metaCharset,
              "koi8-r");
    const PageReading reading =
        readPage("<template>" + kLink + "</template><a href='/x'>x</a>", kPageUrl);
    ASSERT_EQ(reading.links.size(), 1u);
    EXPECT_EQ(reading.links[0].href, "http://donor.test/x");
}

// rel tokens written with commas are read as separate tokens, as search engines read them;
// X-Robots-Tag for YandexBot, Yandex's indexing robot, applies as for "yandex".
TEST(LiveVerdict, RelWithCommasAndRobotsHeaderForYandexBot) {
    const std::vector<VerdictCase> cases = {
        {"nofollow before a comma",
         R"(<a rel="nofollow,noopener" href="https://mysite.ru/">Купить слона</a>)",
         "есть, но nofollow"},
        {"tokens after commas and spaces",
         R"(<a rel="noopener, UGC,sponsored" href="https://mysite.ru/">Купить слона</a>)",
         "есть, но sponsored, ugc"},
        {"commas alone", R"(<a rel=",,," href="https://mysite.ru/">Купить слона</a>)", "есть"},
        {"canonical among commas", R"(<link rel="alternate,canonical" href="/other">)" + kLink,
         "есть, но canonical на другую страницу"},
    };
    for (const VerdictCase& c : cases) EXPECT_EQ(verdictOf(c.html), c.verdict) << c.name;
    EXPECT_EQ(readPage(R"(<a rel=" nofollow,noopener ugc" href="/">x</a>)", kPageUrl).links[0].rel,
              (std::vector<std::string>{"nofollow", "noopener", "ugc"}));

    EXPECT_EQ(verdictOf(kLink, {"YandexBot: nofollow"}), "есть, но страница nofollow");
    EXPECT_EQ(verdictOf(kLink, {"yandexbot: noindex"}), "есть, но страница noindex");
    EXPECT_EQ(robotsHeaderDirectives("YANDEXBOT: noindex, googlebot: nofollow, noarchive"),
              std::vector<std::string>{"noindex"});
    EXPECT_EQ(robotsHeaderDirectives("googlebot: noindex, YandexBot: nofollow, noarchive"),
              (std::vector<std::string>{"nofollow", "noarchive"}));
    EXPECT_EQ(robotsHeaderDirectives("YandexImages: noindex"), std::vector<std::string>{});
}

// The type a browser takes a page for, by the MIME Sniffing standard.
TEST(PageType, ComputedAsTheSniffingStandardSays) {
    struct Case {
        const char* name;
        std::optional<std::string> contentType;
        std::string body;
        bool noSniff;
        std::string type;
    };
    const std::string binary = "\x01\x02\x03 data"s;
    const std::vector<Case> cases = {
        // declared
        {"html", "text/html; charset=utf-8", "plain words", false, "text/html"},
        {"in any case, with spaces", " Text/HTML ;charset=UTF-8", "", false, "text/html"},
        {"xhtml", "application/xhtml+xml", "<html/>", false, "application/xhtml+xml"},
        {"plain text whatever it holds", "text/plain; charset=windows-1251", "<html><a>", false,
         "text/plain"},
        {"a server's default plain text with text", "text/plain", "<html>", false, "text/plain"},
        {"a server's default plain text with binary bytes", "text/plain", binary, false,
         "application/octet-stream"},
        {"a server's default plain text with a PNG", "text/plain; charset=UTF-8",
         "\x89PNG\r\n\x1A\n" + binary, false, "image/png"},
        {"a server's default plain text never HTML", "text/plain; charset=iso-8859-1",
         "<html>\x01"s, false, "application/octet-stream"},
        {"octet-stream stands", "application/octet-stream", "<html><body>", false,
         "application/octet-stream"},
        {"an image by its bytes", "image/png", "GIF89a" + binary, false, "image/gif"},
        {"an image its bytes do not tell", "image/png", "<html>", false, "image/png"},
        {"xml stands", "application/rss+xml", "<html>", false, "application/rss+xml"},
        {"the last of several", "text/plain, text/html", "", false, "text/html"},
        {"a comma inside quotes", "text/html; x=\"a,b\"", "", false, "text/html"},
        {"nosniff keeps the declared", "image/png", "GIF89a", true, "image/png"},
        // missing, unreadable or unknown: sniffed
        {"none, a doctype", std::nullopt, "<!DOCTYPE html><p>", false, "text/html"},
        {"none, white space then a tag in any case", std::nullopt, " \t\r\n\f<hTmL>", false,
         "text/html"},
        {"none, a comment", std::nullopt, "<!-- x -->", false, "text/html"},
        {"none, a link", std::nullopt, kLink, false, "text/html"},
        {"none, a tag not in the signatures", std::nullopt, "<meta charset=utf-8>", false,
         "text/plain"},
        {"none, a signature without its end", std::nullopt, "<bx>", false, "text/plain"},
        {"none, a signature at the end", std::nullopt, "<p", false, "text/plain"},
        {"unknown/unknown", "unknown/unknown", "<p>x", false, "text/html"},
        {"application/unknown", "application/unknown", "<p>x", false, "text/html"},
        {"*/* is none", "*/*", "<p>x", false, "text/html"},
        {"unreadable is none", "html", "<p>x", false, "text/html"},
        {"empty is none", "", "<p>x", false, "text/html"},
        {"nosniff: no HTML by bytes", std::nullopt, "<p>x", true, "text/plain"},
        {"xml", std::nullopt, "  <?xml version='1.0'?>", false, "text/xml"},
        {"pdf", std::nullopt, "%PDF-1.7 <html>", false, "application/pdf"},
        {"postscript", std::nullopt, "%!PS-Adobe-3.0", false, "application/postscript"},
        {"a byte-order mark before HTML", std::nullopt, "\xEF\xBB\xBF<html>", false, "text/plain"},
        {"png", std::nullopt, "\x89PNG\r\n\x1A\n" + binary, false, "image/png"},
        {"jpeg", std::nullopt, "\xFF\xD8\xFF\xE0", false, "image/jpeg"},
        {"webp", std::nullopt, "RIFF\1\2\3\4WEBPVP8 ", false, "image/webp"},
        {"icon", std::nullopt, "\0\0\1\0\1\0"s, false, "image/x-icon"},
        {"wave", std::nullopt, "RIFF\1\2\3\4WAVEfmt ", false, "audio/wave"},
        {"mp4", std::nullopt,
         "\0\0\0\x18"
         "ftypisom\0\0\0\0isommp42"s,
         false, "video/mp4"},
        {"gzip", std::nullopt, "\x1F\x8B\x08\0"s, false, "application/x-gzip"},
        {"zip", std::nullopt, "PK\3\4" + binary, false, "application/zip"},
        {"text", std::nullopt, "Купить слона\r\n\tдёшево", false, "text/plain"},
        {"nothing", std::nullopt, "", false, "text/plain"},
        {"binary bytes", std::nullopt, "hello\x1C world", false, "application/octet-stream"},
        {"binary bytes only past the first 1445", std::nullopt, std::string(1445, 'a') + "\x01",
         false, "text/plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computedPageType(c.contentType, c.body, c.noSniff), c.type) << c.name;
    for (const char* type : {"text/html", "application/xhtml+xml"}) EXPECT_TRUE(holdsLinks(type));
    for (const char* type : {"text/plain", "text/xml", "image/svg+xml", "application/octet-stream"})
        EXPECT_FALSE(holdsLinks(type)) << type;
}

// A page served as a picture, a text or a file holds no link, however its bytes read; the type
// it was taken for is told with the verdict. One that names no type is told by its bytes.
TEST(LiveFetch, APageThatIsNoWebPageHoldsNoLink) {
    const std::string page = "<html><body>" + kLink;
    const auto typed = [&](const std::string& headers, const std::string& body) {
        return httpResponse(body, headers);
    };
    ScriptedServer donor(donorPages({
        {"/html", typed("Content-Type: text/html\r\n", page)},
        {"/xhtml", typed("Content-Type: application/xhtml+xml\r\n", page)},
        {"/text", typed("Content-Type: text/plain; charset=utf-8\r\n", page)},
        {"/file", typed("Content-Type: application/octet-stream\r\n", page)},
        {"/png", typed("Content-Type: image/png\r\nX-Robots-Tag: noindex\r\n", page)},
        {"/untyped", typed("", page)},
        {"/untyped-text", typed("", "<meta name=x>" + kLink)},
        {"/untyped-nosniff", typed("X-Content-Type-Options: NoSniff\r\n", page)},
        {"/unknown", typed("Content-Type: unknown/unknown\r\n", page)},
    }));
    struct Case {
        const char* path;
        const char* verdict;
        std::optional<std::string> type;
    };
    const std::vector<Case> cases = {
        {"/html", "есть", std::nullopt},
        {"/xhtml", "есть", std::nullopt},
        {"/text", "нет ссылки", "text/plain"},
        {"/file", "нет ссылки", "application/octet-stream"},
        {"/png", "нет ссылки", "image/png"},
        {"/untyped", "есть", std::nullopt},
        {"/untyped-text", "нет ссылки", "text/plain"},
        {"/untyped-nosniff", "нет ссылки", "text/plain"},
        {"/unknown", "есть", std::nullopt},
    };
    LiveCheck check({*parseTarget("mysite.ru")});
    for (const Case& c : cases) {
        const LiveOutcome o =
            check.check("http://" + donor.hostPort() + c.path, "Купить слона", true);
        EXPECT_EQ(o.report.error, "") << c.path;
        EXPECT_EQ(o.report.verdict, c.verdict) << c.path;
        EXPECT_EQ(o.report.contentType, c.type) << c.path;
        EXPECT_EQ(o.report.links, 0u + (c.type ? 0 : 1)) << c.path;
        if (std::string_view(c.path) == "/png") {
            // What the headers say of it is still told.
            EXPECT_EQ(o.report.robots, std::vector<std::string>{"noindex"});
            RowReport row;
            row.live = o.report;
            const nlohmann::json json = nlohmann::json::parse(jsonlRecord(row));
            EXPECT_EQ(json["live"]["content_type"], "image/png");
            EXPECT_EQ(json["live"]["verdict"], "нет ссылки");
        }
        if (std::string_view(c.path) == "/html") {
            RowReport row;
            row.live = o.report;
            EXPECT_FALSE(nlohmann::json::parse(jsonlRecord(row))["live"].contains("content_type"))
                << "a web page's row keeps its shape";
        }
    }
}
