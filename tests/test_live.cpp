// The live check of a donor page: reading its HTML, the target, the verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageVerdict.h"
#include "live/Charset.h"
#include "live/LiveVerdict.h"
#include "live/PageReading.h"
#include "live/Url.h"
#include "live/Words.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The page's verdict, the anchor "Купить слона" for the target mysite.ru unless told.
LiveReport check(const std::string& html, const std::string& anchor = "Купить слона",
                 bool quoted = true, const std::vector<std::string>& targets = {"mysite.ru"},
                 const std::vector<std::string>& robotsHeaders = {}) {
    return pageVerdict(html, anchor, quoted, targets, robotsHeaders);
}

struct VerdictCase {
    const char* name;
    std::string html;
    std::string verdict;
};

TEST(LiveVerdict, WhatStandsInTheLinksWay) {
    const std::string link = R"(<a href="https://mysite.ru/">Купить слона</a>)";
    const std::vector<VerdictCase> cases = {
        {"plain", "<p>" + link + "</p>", "есть"},
        {"relative path on another host stays there", R"(<a href="/mysite.ru/">Купить слона</a>)",
         "нет ссылки"},
        {"nofollow", R"(<a rel="nofollow" href="http://mysite.ru">Купить слона</a>)",
         "есть, но nofollow"},
        {"rel in upper case with others",
         R"(<a rel="external NOFOLLOW ugc" href="http://mysite.ru">Купить слона</a>)",
         "есть, но nofollow, ugc"},
        {"sponsored", R"(<a rel="sponsored" href="//mysite.ru/x">Купить слона</a>)",
         "есть, но sponsored"},
        {"noindex element", "<noindex>" + link + "</noindex>", "есть, но в noindex"},
        {"after noindex ends", "<noindex>текст</noindex>" + link, "есть"},
        // A tree builder closes the unknown element with the <div>; in the source the link still
        // stands between <noindex> and </noindex>.
        {"noindex closed early by a tree builder",
         "<div><noindex><p>x</div>" + link + "</noindex>", "есть, но в noindex"},
        {"noindex end tag in upper case", "<NOINDEX>x</NoIndex>" + link, "есть"},
        {"noindex comments", "<!--noindex-->" + link + "<!--/noindex-->", "есть, но в noindex"},
        {"after the noindex comment", "<!-- noindex -->x<!--/noindex-->" + link, "есть"},
        {"meta robots noindex", R"(<meta name="robots" content="noindex">)" + link,
         "есть, но страница noindex"},
        {"meta yandex none", R"(<meta name="Yandex" content="NONE">)" + link,
         "есть, но страница noindex, страница nofollow"},
        {"meta for another robot", R"(<meta name="googlebot" content="noindex">)" + link, "есть"},
        {"canonical to another page",
         R"(<link rel="canonical" href="/blog/other.html">)" + link,
         "есть, но canonical на другую страницу"},
        {"canonical to itself", R"(<link rel="canonical" href="post.html#top">)" + link, "есть"},
        {"canonical to itself, written out",
         R"(<link rel="canonical" href="HTTP://Donor.Test:80/blog/p%6Fst.html">)" + link, "есть"},
        {"canonical to the https page", R"(<link rel="canonical" href="https://donor.test/blog/post.html">)" + link,
         "есть, но canonical на другую страницу"},
        {"everything at once",
         R"(<meta name="robots" content="nofollow"><link rel="canonical" href="http://x.test/">)"
         R"(<!--noindex--><a rel="nofollow" href="http://mysite.ru">Купить слона</a>)",
         "есть, но nofollow, в noindex, страница nofollow, canonical на другую страницу"},
        {"the best of two links is told",
         R"(<a rel="nofollow" href="http://mysite.ru">Купить слона</a>)" + link, "есть"},
        {"other text", R"(<a href="http://mysite.ru/">Продать слона</a>)", "другой текст ссылки"},
        {"no link", R"(<a href="http://other.ru/">Купить слона</a>)", "нет ссылки"},
        {"look-alike host", R"(<a href="http://mysite.ru.evil.test/">Купить слона</a>)",
         "нет ссылки"},
        {"look-alike prefix", R"(<a href="http://notmysite.ru/">Купить слона</a>)", "нет ссылки"},
        {"subdomain is another site", R"(<a href="http://shop.mysite.ru/">Купить слона</a>)",
         "нет ссылки"},
        {"www, https and the default port ignored",
         R"(<a href="HTTPS://WWW.MySite.ru:443/a">Купить слона</a>)", "есть"},
        {"the root's dot", R"(<a href="http://www.mysite.ru./">Купить слона</a>)", "есть"},
        {"user info is no host", R"(<a href="http://mysite.ru@evil.test/">Купить слона</a>)",
         "нет ссылки"},
        {"javascript link", R"x(<a href="javascript:go('http://mysite.ru')">Купить слона</a>)x",
         "нет ссылки"},
        {"text across elements and entities",
         "<a href='http://mysite.ru'>\n  Купить&nbsp;<b>СЛОНА</b>\n</a>", "есть"},
        {"image alt counts", R"(<a href="http://mysite.ru"><img src="e.png" alt="Купить слона"></a>)",
         "есть"},
        {"area with alt", R"(<map><area href="http://mysite.ru/" alt="Купить слона"></map>)", "есть"},
        {"script text is not link text",
         R"(<a href="http://mysite.ru">Купить слона<script>var a="!";</script></a>)", "есть"},
        {"base decides relative links",
         R"(<base href="http://mysite.ru/"><a href="catalog/">Купить слона</a>)", "есть"},
        {"no body, no link", "", "нет ссылки"},
    };
    for (const VerdictCase& c : cases) EXPECT_EQ(check(c.html).verdict, c.verdict) << c.name;
}

// The page read as an HTML5 parser reads it: what browsers and crawlers take for text is no
// link, and <noindex> goes by the tags of the source however the tree is built.
TEST(LiveVerdict, ReadAsBrowsersReadIt) {
    const std::string link = R"(<a href="https://mysite.ru/">Купить слона</a>)";
    const std::vector<VerdictCase> cases = {
        {"link in textarea", "<textarea>" + link + "</textarea>", "нет ссылки"},
        {"link in title", "<title>" + link + "</title>", "нет ссылки"},
        {"link in title in the body", "<p>x</p><title>" + link + "</title>", "нет ссылки"},
        {"link in iframe", "<iframe>" + link + "</iframe>", "нет ссылки"},
        {"link in noembed", "<noembed>" + link + "</noembed>", "нет ссылки"},
        {"link in noframes", "<noframes>" + link + "</noframes>", "нет ссылки"},
        {"link in xmp", "<xmp>" + link + "</xmp>", "нет ссылки"},
        {"link in style", "<style>" + link + "</style>", "нет ссылки"},
        {"link in script", "<script>document.write('" + link + "')</script>", "нет ссылки"},
        {"link after plaintext", "<plaintext>" + link, "нет ссылки"},
        {"link after plaintext's end tag", "<plaintext></plaintext>" + link, "нет ссылки"},
        {"textarea's end tag in upper case ends it", "<textarea>x</TEXTAREA>" + link, "есть"},
        {"CDATA outside svg is a comment", "<![CDATA[" + link + "]]>", "нет ссылки"},
        {"CDATA in svg is text", "<svg><![CDATA[" + link + "]]></svg>", "нет ссылки"},
        {"noscript read as markup", "<noscript>" + link + "</noscript>", "есть"},
        {"noscript in the head read as markup",
         "<head><noscript><meta name=\"robots\" content=\"noindex\"></noscript></head>" + link,
         "есть, но страница noindex"},
        {"robots meta in textarea is text",
         R"(<textarea><meta name="robots" content="noindex"></textarea>)" + link, "есть"},
        {"canonical in noembed is text",
         R"(<noembed><link rel="canonical" href="http://other.test/"></noembed>)" + link, "есть"},
        {"base in title is text",
         R"(<title><base href="http://mysite.ru/"></title><a href="catalog/">Купить слона</a>)",
         "нет ссылки"},
        {"image alt in noframes is no link text",
         R"(<a href="http://mysite.ru">Купить <noframes><img alt="слона"></noframes></a>)",
         "другой текст ссылки"},
        // <noindex> by the tags of the source
        {"noindex end dropped by the tree builder at a paragraph",
         "<noindex><p>x</noindex>" + link, "есть"},
        {"noindex end dropped between two runs of text",
         "<noindex><p>hidden</noindex>shown " + link, "есть"},
        {"noindex end taken by an open custom element",
         "<noindex><my-widget>x</noindex>" + link, "есть"},
        {"another unknown end tag does not end noindex", "<noindex>x</foo>" + link,
         "есть, но в noindex"},
        {"noindex end in a textarea is text", "<noindex><textarea></noindex></textarea>" + link,
         "есть, но в noindex"},
        {"noindex end in a script is text", "<noindex><script>'</noindex>'</script>" + link,
         "есть, но в noindex"},
        {"noindex end in a comment is none", "<noindex><!-- </noindex> -->" + link,
         "есть, но в noindex"},
        {"noindex end in an attribute is none",
         R"(<noindex><a title="</noindex>" href="https://mysite.ru/">Купить слона</a>)",
         "есть, но в noindex"},
        {"noindex start in a textarea is text", "<textarea><noindex></textarea>" + link, "есть"},
        {"noindex comment in a script is text", "<script>'<!--noindex-->'</script>" + link,
         "есть"},
    };
    for (const VerdictCase& c : cases) EXPECT_EQ(check(c.html).verdict, c.verdict) << c.name;
}

// A link the tree builder opens again in another element (its text goes on there) is one link
// of the source, with all its text.
TEST(PageReading, LinkReopenedByTheTreeBuilder) {
    const PageReading page = readPage(
        R"(<p><a href="http://mysite.ru/">Купить</p> слона</a><p><b>x<p>y</b></p>)", kPageUrl);
    ASSERT_EQ(page.links.size(), 1u);
    EXPECT_EQ(page.links[0].text, "Купить слона");
    const PageReading twice = readPage(
        R"(<noindex><a href="http://mysite.ru/">one<a href="http://mysite.ru/b">two</a></noindex>)",
        kPageUrl);
    ASSERT_EQ(twice.links.size(), 2u);
    EXPECT_EQ(twice.links[0].text, "one");
    EXPECT_EQ(twice.links[1].text, "two");
    EXPECT_TRUE(twice.links[0].inNoindex && twice.links[1].inNoindex);
}

TEST(LiveVerdict, AnchorQuotedLooseOrNone) {
    const std::string html = R"(<a href="http://mysite.ru">Купить  большого слона недорого</a>)";
    EXPECT_EQ(check(html, "купить большого слона недорого").verdict, "есть");
    EXPECT_EQ(check(html, "купить слона").verdict, "другой текст ссылки");
    EXPECT_EQ(check(html, "«Слона» купить!", false).verdict, "есть");
    EXPECT_EQ(check(html, "купить дёшево", false).verdict, "другой текст ссылки");
    EXPECT_EQ(check(html, "").verdict, "есть");
    EXPECT_EQ(check(R"(<a href="http://a.ru">x</a>)", "").verdict, "нет ссылки");
}

TEST(LiveVerdict, TargetsWithPathsAndCyrillicHosts) {
    const auto verdictFor = [](const std::string& href, const std::string& target) {
        return check("<a href=\"" + href + "\">Купить слона</a>", "", true, {target}).verdict;
    };
    EXPECT_EQ(verdictFor("http://mysite.ru/catalog/elephants", "mysite.ru/catalog/"), "есть");
    EXPECT_EQ(verdictFor("http://mysite.ru/about", "mysite.ru/catalog/"), "нет ссылки");
    EXPECT_EQ(verdictFor("http://mysite.ru/%D0%BA%D0%B0%D1%82/", "www.mysite.ru/кат/"), "есть");
    EXPECT_EQ(verdictFor("http://xn--80aswg.xn--p1ai/", "сайт.рф"), "есть");
    EXPECT_EQ(verdictFor("https://www.САЙТ.рф/page", "https://сайт.рф"), "есть");
    EXPECT_EQ(verdictFor("http://shop.mysite.ru/", "shop.mysite.ru"), "есть");
    EXPECT_FALSE(parseTarget("  "));
    EXPECT_FALSE(parseTarget("ftp://mysite.ru/"));
    // Several targets: a link to any of them.
    EXPECT_EQ(check(R"(<a href="http://two.ru/">x</a>)", "", true, {"one.ru", "two.ru"}).verdict,
              "есть");
}

// A target's path is a prefix that ends at a segment.
TEST(LiveVerdict, TargetPathEndsAtASegment) {
    struct Case {
        const char* href;
        const char* target;
        const char* verdict;
    };
    for (const Case& c : {
             Case{"https://mysite.ru/catalog", "mysite.ru/catalog", "есть"},
             Case{"https://mysite.ru/catalog/", "mysite.ru/catalog", "есть"},
             Case{"https://mysite.ru/catalog/elephants", "mysite.ru/catalog", "есть"},
             Case{"https://mysite.ru/catalog?page=2", "mysite.ru/catalog", "есть"},
             Case{"https://mysite.ru/catalog#top", "mysite.ru/catalog", "есть"},
             Case{"https://mysite.ru/catalogue/", "mysite.ru/catalog", "нет ссылки"},
             Case{"https://mysite.ru/catalog-old", "mysite.ru/catalog", "нет ссылки"},
             Case{"https://mysite.ru/cat", "mysite.ru/catalog", "нет ссылки"},
             Case{"https://mysite.ru/catalog", "mysite.ru/catalog/", "нет ссылки"},
             Case{"https://mysite.ru/catalog/x", "mysite.ru/catalog/", "есть"},
             Case{"https://mysite.ru/a/b/c", "mysite.ru/a/b", "есть"},
             Case{"https://mysite.ru/a/bc", "mysite.ru/a/b", "нет ссылки"},
         })
        EXPECT_EQ(
            check("<a href=\"" + std::string(c.href) + "\">x</a>", "", true, {c.target}).verdict,
            c.verdict)
            << c.href << " for " << c.target;
}

// The window's "Мой сайт:": sites separated by any spaces; one that is no site spoils the list.
TEST(LiveVerdict, TargetListAsTyped) {
    struct Case {
        std::string typed;
        std::size_t targets;
        std::string badSite;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"   \t ", 0, ""},
        {"mysite.ru", 1, ""},
        {"  mysite.ru\tсайт.рф/каталог/  www.shop.ru ", 3, ""},
        {"mysite.ru ftp://other.ru shop.ru", 0, "ftp://other.ru"},
    };
    for (const Case& c : cases) {
        const TargetList list = parseTargetList(c.typed);
        EXPECT_EQ(list.targets.size(), c.targets) << c.typed;
        EXPECT_EQ(list.badSite, c.badSite) << c.typed;
    }
    const TargetList two = parseTargetList("mysite.ru сайт.рф/каталог/");
    ASSERT_EQ(two.targets.size(), 2u);
    EXPECT_TRUE(pointsToTarget(two.targets, "https://www.mysite.ru/a"));
    EXPECT_TRUE(pointsToTarget(two.targets, "http://xn--80aswg.xn--p1ai/каталог/слон"));
    EXPECT_FALSE(pointsToTarget(two.targets, "http://xn--80aswg.xn--p1ai/"));
}

// A row's acceptor: a bare host is the site; with a path ("/" included) it is that page, with
// the scheme, "www.", a slash at the end, the default port and the fragment aside and the query
// compared. A link to another page of its site reads "ссылка на другую страницу".
LiveReport checkAcceptor(const std::string& html, const std::string& acceptor,
                         const std::string& anchor = "Купить слона") {
    LiveQuestion question;
    const std::optional<LiveTarget> target = parseAcceptor(acceptor);
    EXPECT_TRUE(target) << acceptor;
    if (target) question.targets.push_back(*target);
    question.anchor = anchor;
    LiveReport report;
    report.url = std::string(kPageUrl);
    decideLive(report, readPage(html, kPageUrl), {}, question);
    return report;
}

TEST(LiveVerdict, AcceptorIsItsSiteOrThatPage) {
    constexpr const char* kOther = "ссылка на другую страницу";
    struct Case {
        const char* what;
        const char* acceptor;
        const char* href;
        const char* verdict;
    };
    for (const Case& c : {
             Case{"host: any page", "mysite.ru", "https://www.mysite.ru/shop/x?id=1", "есть"},
             Case{"host with a scheme: any page", "https://mysite.ru", "http://mysite.ru/a", "есть"},
             Case{"host and fragment: any page", "mysite.ru#top", "http://mysite.ru/a", "есть"},
             Case{"host: a subdomain is another site", "mysite.ru", "http://shop.mysite.ru/",
                  "нет ссылки"},
             Case{"host/: the root", "mysite.ru/", "https://mysite.ru", "есть"},
             Case{"host/: the root with its slash", "mysite.ru/", "http://mysite.ru/", "есть"},
             Case{"host/: not another page", "mysite.ru/", "https://mysite.ru/shop", kOther},
             Case{"host/: not the root with a query", "mysite.ru/", "https://mysite.ru/?utm=1",
                  kOther},
             Case{"path", "https://mysite.ru/shop", "https://mysite.ru/shop", "есть"},
             Case{"path: not below it", "https://mysite.ru/shop", "https://mysite.ru/shop/x",
                  kOther},
             Case{"path: not a longer one", "mysite.ru/shop", "https://mysite.ru/shopping", kOther},
             Case{"path: letter case counts", "mysite.ru/Shop", "https://mysite.ru/shop", kOther},
             Case{"path: escapes decoded", "mysite.ru/каталог",
                  "https://mysite.ru/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3", "есть"},
             Case{"trailing slash on the link", "mysite.ru/shop", "https://mysite.ru/shop/", "есть"},
             Case{"trailing slash on the acceptor", "mysite.ru/shop/", "https://mysite.ru/shop",
                  "есть"},
             Case{"query: the same", "mysite.ru/shop?id=2", "https://mysite.ru/shop?id=2", "есть"},
             Case{"query: another", "mysite.ru/shop?id=2", "https://mysite.ru/shop?id=3", kOther},
             Case{"query: none on the link", "mysite.ru/shop?id=2", "https://mysite.ru/shop", kOther},
             Case{"query: none on the acceptor", "mysite.ru/shop", "https://mysite.ru/shop?id=2",
                  kOther},
             Case{"query: escapes decoded", "mysite.ru/find?q=слон",
                  "https://mysite.ru/find?q=%D1%81%D0%BB%D0%BE%D0%BD", "есть"},
             Case{"query alone makes a page", "mysite.ru?id=2", "https://mysite.ru/?id=2", "есть"},
             Case{"default port written on the acceptor", "https://mysite.ru:443/shop",
                  "http://mysite.ru/shop", "есть"},
             Case{"https's port without a scheme", "mysite.ru:443/shop", "https://mysite.ru/shop",
                  "есть"},
             Case{"default port written on the link", "mysite.ru/shop", "http://mysite.ru:80/shop",
                  "есть"},
             Case{"another port", "mysite.ru/shop", "https://mysite.ru:8443/shop", kOther},
             Case{"a port of the acceptor's", "mysite.ru:8080/shop", "http://mysite.ru:8080/shop",
                  "есть"},
             Case{"fragments aside", "mysite.ru/shop#top", "https://mysite.ru/shop#reviews", "есть"},
             Case{"www. on the acceptor", "www.mysite.ru/shop", "https://mysite.ru/shop", "есть"},
             Case{"www. on the link", "mysite.ru/shop", "https://WWW.MySite.ru/shop", "есть"},
             Case{"scheme aside", "http://mysite.ru/shop", "https://mysite.ru/shop", "есть"},
             Case{"Cyrillic host either way", "https://сайт.рф/каталог/",
                  "http://xn--80aswg.xn--p1ai/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3", "есть"},
             Case{"page: another site is no link", "mysite.ru/shop", "https://shop.mysite.ru/shop",
                  "нет ссылки"},
             Case{"page: a look-alike is no link", "mysite.ru/shop",
                  "https://mysite.ru.evil.test/shop", "нет ссылки"},
         }) {
        const std::string html = "<a href=\"" + std::string(c.href) + "\">Купить слона</a>";
        EXPECT_EQ(checkAcceptor(html, c.acceptor).verdict, c.verdict)
            << c.what << ": " << c.href << " for " << c.acceptor;
    }
    EXPECT_FALSE(parseAcceptor(""));
    EXPECT_FALSE(parseAcceptor("ftp://mysite.ru/shop"));
    EXPECT_FALSE(parseAcceptor("https://"));
    EXPECT_FALSE(parseAcceptor("mysite.ru")->page);
    EXPECT_TRUE(parseAcceptor("mysite.ru/")->page);
}

// For an acceptor page: a link to it with the anchor, then one to it with another text, then one
// to another page of its site (that link told), then none.
TEST(LiveVerdict, AcceptorPageVerdictsInTheirOrder) {
    const std::string toPage = R"(<a href="https://mysite.ru/shop">Купить слона</a>)";
    const std::string toPageOtherText = R"(<a href="https://mysite.ru/shop/">Продать</a>)";
    const std::string toOtherPage = R"(<a href="https://mysite.ru/about">О нас</a>)";
    const std::string toOtherPageWithAnchor =
        R"(<a rel="nofollow" href="https://www.mysite.ru/old-shop">Купить слона</a>)";
    const std::string acceptor = "mysite.ru/shop";

    EXPECT_EQ(checkAcceptor(toOtherPage + toPage, acceptor).verdict, "есть");
    const LiveReport otherText = checkAcceptor(toOtherPageWithAnchor + toPageOtherText, acceptor);
    EXPECT_EQ(otherText.verdict, "другой текст ссылки");
    EXPECT_EQ(otherText.href, "https://mysite.ru/shop/");
    EXPECT_EQ(otherText.links, 1u);

    const LiveReport other = checkAcceptor(toOtherPage + toOtherPageWithAnchor, acceptor);
    EXPECT_EQ(other.verdict, "ссылка на другую страницу");
    EXPECT_EQ(other.href, "https://www.mysite.ru/old-shop") << "the one with the anchor is told";
    EXPECT_EQ(other.anchor, "Купить слона");
    EXPECT_EQ(other.rel, std::vector<std::string>{"nofollow"});
    EXPECT_EQ(other.links, 0u) << "no link goes to the acceptor's page";
    EXPECT_EQ(checkAcceptor(toOtherPage, acceptor).href, "https://mysite.ru/about");

    const LiveReport none = checkAcceptor(R"(<a href="https://other.ru/shop">Купить слона</a>)",
                                          acceptor);
    EXPECT_EQ(none.verdict, "нет ссылки");
    EXPECT_FALSE(none.href);
    // A bare host never reads "ссылка на другую страницу": every page of it is the acceptor.
    EXPECT_EQ(checkAcceptor(toOtherPage, "mysite.ru").verdict, "другой текст ссылки");
    // The run's targets keep their path prefix: no other page is told for them.
    EXPECT_EQ(check(toOtherPage, "", true, {"mysite.ru/shop"}).verdict, "нет ссылки");
}

TEST(LiveVerdict, RobotsHeaderForYandexOnly) {
    const std::string link = R"(<a href="http://mysite.ru">Купить слона</a>)";
    EXPECT_EQ(check(link, "Купить слона", true, {"mysite.ru"}, {"noindex"}).verdict,
              "есть, но страница noindex");
    EXPECT_EQ(check(link, "Купить слона", true, {"mysite.ru"}, {"yandex: nofollow"}).verdict,
              "есть, но страница nofollow");
    EXPECT_EQ(check(link, "Купить слона", true, {"mysite.ru"}, {"googlebot: noindex, nofollow"})
                  .verdict,
              "есть");
    EXPECT_EQ(robotsHeaderDirectives("unavailable_after: 25 Jun 2010 15:00:00 PST, noarchive"),
              (std::vector<std::string>{"unavailable_after: 25 jun 2010 15:00:00 pst", "noarchive"}));
    EXPECT_EQ(robotsHeaderDirectives("googlebot: noindex, YANDEX: NoFollow, noarchive"),
              (std::vector<std::string>{"nofollow", "noarchive"}));
}

TEST(LiveVerdict, ReportsTheLinkItSpeaksOf) {
    const LiveReport r = check(
        R"(<meta name="robots" content="index, follow"><link rel="canonical" href="post.html">)"
        R"(<a href="http://elsewhere.ru">x</a><noindex><a rel="UGC" href="//www.mysite.ru/p?q=1#f">)"
        R"( Купить   слона </a></noindex><a href="http://mysite.ru/b">другое</a>)");
    EXPECT_EQ(r.verdict, "есть, но ugc, в noindex");
    EXPECT_EQ(r.links, 2u);
    EXPECT_EQ(r.href, "http://www.mysite.ru/p?q=1");
    EXPECT_EQ(r.anchor, "Купить слона");
    EXPECT_EQ(r.rel, std::vector<std::string>{"ugc"});
    EXPECT_EQ(r.inNoindex, true);
    EXPECT_EQ(r.robots, (std::vector<std::string>{"index", "follow"}));
    EXPECT_EQ(r.canonical, "http://donor.test/blog/post.html");

    const LiveReport none = check("<p>nothing</p>");
    EXPECT_EQ(none.links, 0u);
    EXPECT_FALSE(none.href);
    EXPECT_FALSE(none.inNoindex);
}

TEST(PageReading, CharsetsFromHeaderMarkOrMeta) {
    const std::string cp1251 = "\xCA\xF3\xEF\xE8\xF2\xFC";  // "Купить"
    EXPECT_EQ(decodePage(cp1251, std::string("windows-1251"), std::nullopt).text, "Купить");
    EXPECT_EQ(decodePage("\xEB\xC1\xD4", std::string("koi8-r"), std::nullopt).text, "Кат");
    EXPECT_EQ(decodePage("\xEF\xBB\xBFКот", std::string("windows-1251"), std::nullopt).text, "Кот");
    EXPECT_EQ(decodePage(cp1251, std::nullopt, std::string("cp1251")).text, "Купить");
    // Bytes that are not UTF-8 in a page said to be: each one a replacement character.
    EXPECT_EQ(decodePage("a\xFF" "b", std::nullopt, std::nullopt).text, "a\xEF\xBF\xBD" "b");
    EXPECT_TRUE(decodePage("a\xFF" "b", std::nullopt, std::nullopt).lossy);
    EXPECT_FALSE(decodePage(cp1251, std::string("windows-1251"), std::nullopt).lossy);
    EXPECT_EQ(decodePage("abc", std::string("no-such-set"), std::nullopt).text, "abc");

    EXPECT_EQ(readPage(R"(<meta charset="windows-1251">)", kPageUrl).metaCharset, "windows-1251");
    EXPECT_EQ(readPage(R"(<meta http-equiv="Content-Type" content="text/html; charset=KOI8-R">)",
                       kPageUrl)
                  .metaCharset,
              "KOI8-R");
    EXPECT_EQ(charsetParameter("text/html;charset=\"UTF-8\""), "UTF-8");
    EXPECT_EQ(charsetParameter("text/html"), std::nullopt);
    EXPECT_TRUE(metaCharsetCounts("<html>", std::nullopt));
    EXPECT_FALSE(metaCharsetCounts("\xEF\xBB\xBF<html>", std::nullopt));
}

// Labels through the Encoding Standard's table: aliases, case and spaces, what it does not know,
// and what a <meta> may not name.
TEST(PageReading, EncodingLabelsAsTheStandardTables) {
    struct Case {
        const char* label;
        const char* encoding;  // "": no encoding
        const char* fromMeta;
    };
    for (const Case& c : {
             Case{"cp1251", "windows-1251", "windows-1251"},
             Case{" X-CP1251\t", "windows-1251", "windows-1251"},
             Case{"latin1", "windows-1252", "windows-1252"},
             Case{"ISO-8859-1", "windows-1252", "windows-1252"},
             Case{"us-ascii", "windows-1252", "windows-1252"},
             Case{"koi8-r", "KOI8-R", "KOI8-R"},
             Case{"koi8", "KOI8-R", "KOI8-R"},
             Case{"unicode-1-1-utf-8", "UTF-8", "UTF-8"},
             Case{"utf-16", "UTF-16LE", "UTF-8"},
             Case{"utf-16be", "UTF-16BE", "UTF-8"},
             Case{"x-user-defined", "x-user-defined", "windows-1252"},
             Case{"iso-2022-kr", "replacement", "replacement"},
             Case{"utf-7", "", ""},
             Case{"unicode-1-1-utf-7", "", ""},
             Case{"no-such-set", "", ""},
             Case{"", "", ""},
         }) {
        EXPECT_EQ(encodingOfLabel(c.label).value_or(""), c.encoding) << c.label;
        EXPECT_EQ(encodingOfMeta(c.label).value_or(""), c.fromMeta) << c.label;
    }
    // Decoded as the standard says where iconv has no decoder.
    EXPECT_EQ(decodePage("a\x80\xFF", std::string("x-user-defined"), std::nullopt).text,
              "a\uF780\uF7FF");
    EXPECT_EQ(decodePage("<a href=x>y</a>", std::string("iso-2022-kr"), std::nullopt).text,
              "\uFFFD");
    // A header that names UTF-7 is passed over: the page's own label decides.
    EXPECT_EQ(
        decodePage("\xCA\xF3\xEF\xE8\xF2\xFC", std::string("utf-7"), std::string("cp1251")).text,
        "Купить");
}

TEST(PageReading, LinksOfABrokenPage) {
    using namespace std::string_literals;
    const PageReading page = readPage(
        "<html><body>\0<a href='a.html'>one<a href=\"/b\" rel=' nofollow\tnoopener '>two</a>"
        "<a name=x>no href</a><a href='mailto:x@y.ru'>mail</a><a href='http://[::1'>bad"s,
        kPageUrl);
    ASSERT_EQ(page.links.size(), 4u);
    EXPECT_EQ(page.links[0].href, "http://donor.test/blog/a.html");
    EXPECT_EQ(page.links[0].text, "one");
    EXPECT_EQ(page.links[1].href, "http://donor.test/b");
    EXPECT_EQ(page.links[1].rel, (std::vector<std::string>{"nofollow", "noopener"}));
    EXPECT_FALSE(page.links[2].resolved);
    EXPECT_FALSE(page.links[3].resolved);
    EXPECT_EQ(page.links[3].text, "bad");
}

// Addresses read as the URL Standard reads them; most rows are its own examples. An empty
// result: no http or https address.
TEST(Url, ReadAsTheUrlStandardSays) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"", "https:example.org", "https://example.org/"},
        {"", "https://////example.com///", "https://example.com///"},
        {"", "https://example.com/././foo", "https://example.com/foo"},
        {"https://example.com/", "hello:world", ""},
        {"https://example.com/", "https:example.org", "https://example.com/example.org"},
        {"https://example.com/", "\\example\\..\\demo/.\\", "https://example.com/demo/"},
        {"https://example.com/demo", "example", "https://example.com/example"},
        {"", "https://user:password@example.org/", "https://user:password@example.org/"},
        // The standard encodes the space at once; here it is encoded when the page is fetched.
        {"", "https://example.org/foo bar", "https://example.org/foo bar"},
        {"", "https://EXAMPLE.com/../x", "https://example.com/x"},
        {"", "https://ex ample.org/", ""},
        {"", "example", ""},
        {"", "https://example.com:65536/", ""},
        {"", "http://[www.example.com]/", ""},
        {"", "https://example.org//", "https://example.org//"},
        {"", "https://example.com/[]?[]#[]", "https://example.com/[]?[]"},
        {"", "https://example/%?%#%", "https://example/%?%"},
        {"", "https://example/%25?%25#%25", "https://example/%25?%25"},
        // Host parsing examples.
        {"", "https://EXAMPLE.COM/", "https://example.com/"},
        {"", "https://example%2Ecom/", "https://example.com/"},
        {"", "https://fa%C3%9F.example/", "https://xn--fa-hia.example/"},
        {"", "https://example^example/", ""},
        {"", "https://exa%23mple/", ""},
        {"", "https://%/", ""},
        // Before and inside: C0 controls and spaces around, tabs and line breaks within.
        {"", "\x01 \x1F https://exa\tmple.com/a\nb\r ", "https://example.com/ab"},
        // A backslash ends the host; the last '@' ends the user information; '\\' stays in the
        // query.
        {"", "https://evil.test\\@mysite.ru/", "https://evil.test/@mysite.ru/"},
        {"", "https://mysite.ru\\@evil.test/", "https://mysite.ru/@evil.test/"},
        {"", "https://a@b@mysite.ru/", "https://a%40b@mysite.ru/"},
        {"", "https://mysite.ru/?a\\b", "https://mysite.ru/?a\\b"},
        {"https://donor.test/x/y", "\\\\mysite.ru\\z", "https://mysite.ru/z"},
        {"https://donor.test/x/y", "/\\mysite.ru/", "https://mysite.ru/"},
        // A scheme of its own with fewer than two slashes: relative under the page's scheme,
        // the start of the host under another.
        {"https://donor.test/x/y", "https:/mysite.ru", "https://donor.test/mysite.ru"},
        {"https://donor.test/x/y", "https:mysite.ru", "https://donor.test/x/mysite.ru"},
        {"http://donor.test/x/y", "https:/mysite.ru", "https://mysite.ru/"},
        {"http://donor.test/x/y", "https:mysite.ru", "https://mysite.ru/"},
        {"http://donor.test/x/y", "HTTPS:\\\\mysite.ru/a", "https://mysite.ru/a"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> got = *c.base ? UrlResolver(c.base).resolve(c.reference)
                                                       : [&]() -> std::optional<std::string> {
            const auto url = parseWebUrl(c.reference);
            return url ? std::optional(url->text) : std::nullopt;
        }();
        EXPECT_EQ(got.value_or(""), c.expected) << c.base << " + " << c.reference;
    }
}

// Link text compared as it shows: invisible format characters left out, every kind of space
// one space.
TEST(Words, LinkTextAsItShows) {
    struct Case {
        const char* text;  // the link's text in the page
        const char* shown;
    };
    for (const Case& c : {
             Case{"Ку\u00ADпить слона", "Купить слона"},
             Case{"Купить\u200Bслона", "Купитьслона"},
             Case{"Куп\u200Cи\u200Dть\u2060 \uFEFFслона", "Купить слона"},
             Case{"\uFEFFКупить слона\u00AD", "Купить слона"},
             Case{"Купить\u00A0слона", "Купить слона"},
             Case{"Купить\u2002\u2003\u2009\u200Aслона", "Купить слона"},
             Case{"Купить\u202F\u205F\u3000\u1680слона", "Купить слона"},
             Case{"Купить\u2028\u2029слона", "Купить слона"},
             Case{"Купить\u2007\t\n слона", "Купить слона"},
             Case{"\u200B \u00AD", ""},
         }) {
        EXPECT_EQ(shownText(c.text), c.shown) << c.text;
        EXPECT_EQ(check(std::string("<a href=\"https://mysite.ru/\">") + c.text + "</a>", c.shown)
                      .verdict,
                  "есть")
            << c.text;
    }
    // The soft hyphen and the zero-width space inside the text do not make it another text.
    const std::string hidden = "<a href=\"https://mysite.ru/\">Ку\u00ADпить\u00A0\u200Bслона</a>";
    EXPECT_EQ(check(hidden, "Купить слона", true).verdict, "есть");
    EXPECT_EQ(check(hidden, "купить слона", false).verdict, "есть");
    EXPECT_EQ(check(hidden).anchor, "Купить слона");
    EXPECT_EQ(check("<a href=\"https://mysite.ru/\">Купить\u200Bслона</a>").verdict,
              "другой текст ссылки");
}

TEST(Words, FoldingAndSpaces) {
    EXPECT_EQ(foldCase("ЁЖИК Straße"), "ёжик straße");
    EXPECT_EQ(collapseSpaces(" \t a\xC2\xA0\n b  "), "a b");
    EXPECT_EQ(foldedWords("«Купить» слона, (недорого)!"),
              (std::vector<std::string>{"купить", "слона", "недорого"}));
    EXPECT_EQ(foldCase("a\xFF"), "a\xFF");
}

}  // namespace
