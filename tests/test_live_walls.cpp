// Bot walls and refreshes in the live check: a challenge or captcha page with no link to the
// site is the row's failure, never a verdict; a page where the link is found, or one that only
// writes of such a service, is read as a page. A refresh with a small delay is followed as a
// redirect, under the redirects' limit and address rule.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "DonorServer.h"
#include "ScriptedServer.h"
#include "live/BotWalls.h"
#include "live/LiveCheck.h"
#include "live/PageReading.h"
#include "live/Refresh.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// Scripted responses are served from a local donor, and the live check or its parts are run on
// them. The wall tests ask for each path through liveCheck and compare the report's error, verdict
// and address; some of the same page constants also go straight to readPage, to see which marks it
// finds. The refresh tests climb from parseRefresh on a bare value, through readPage on markup, to
// chains of hops that the check follows. The check looks for mysite.ru throughout, and kLink is
// the link that earns a page the verdict "есть".
const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";

// Takes the page's address, not its markup, and builds a new LiveCheck for each call, so no case
// leans on an earlier one. The anchor is passed in lower case while the pages write "Купить
// слона": a verdict of "есть" must not hinge on letter case.
LiveReport liveCheck(const std::string& page, FetchSettings settings = {}) {
    LiveCheck check({*parseTarget("mysite.ru")}, std::move(settings));
    return check.check(page, "купить слона", true).report;
}

// Extra headers are appended as they stand, so each one passed in must end with its own \r\n. The
// charset is declared here because some of the Cyrillic pages, blogPost among them, name none in
// their markup.
std::string html(std::string_view body, std::string_view headers = "",
                 std::string_view status = "HTTP/1.1 200 OK") {
    return httpResponse(body, "Content-Type: text/html; charset=UTF-8\r\n" + std::string(headers),
                        status);
}

// The location is sent unresolved: tests pass bare paths such as /meta, and the check has to
// resolve them against the address it asked for.
std::string redirect301(std::string_view location) {
    return httpResponse("", "Location: " + std::string(location) + "\r\n",
                        "HTTP/1.1 301 Moved Permanently");
}

// Cloudflare's managed challenge as it is sent today (403, cf-mitigated), its older "I'm Under
// Attack" page (503, no such header) and its block page.
const std::string kCloudflareChallenge =
    R"(<!DOCTYPE html><html lang="en-US"><head><title>Just a moment...</title>)"
    R"(<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">)"
    R"(<meta name="robots" content="noindex,nofollow"><meta http-equiv="refresh" content="390">)"
    R"(</head><body class="no-js"><div class="main-wrapper" role="main"><noscript>)"
    R"(<span id="challenge-error-text">Enable JavaScript and cookies to continue</span>)"
    R"(</noscript></div><script>(function(){window._cf_chl_opt={cvId: '3',cZone: "donor.test",)"
    R"(cType: 'managed',cRay: '8f1e2d3c4b5a6978'};var cpo = document.createElement('script');)"
    R"(cpo.src = '/cdn-cgi/challenge-platform/h/b/orchestrate/chl_page/v1?ray=8f1e2d3c4b5a6978';)"
    R"(document.getElementsByTagName('head')[0].appendChild(cpo);}());</script></body></html>)";
const std::string kCloudflareHeaders =
    "Server: cloudflare\r\ncf-mitigated: challenge\r\nCF-RAY: 8f1e2d3c4b5a6978-AMS\r\n";
const std::string kUnderAttack =
    R"(<!DOCTYPE HTML><html lang="en-US"><head><title>Just a moment...</title></head><body>)"
    R"(<div id="cf-content"><div class="cf-browser-verification cf-im-under-attack">)"
    R"(<noscript><h1>Please turn JavaScript on and reload the page.</h1></noscript></div>)"
    R"(<form class="challenge-form" id="challenge-form" action="/?__cf_chl_jschl_tk__=x")"
    R"( method="POST"><input type="hidden" name="r" value="y"></form></div></body></html>)";
// Holds a link, but one that leads to the service and not to the donor's own site. The page must
// still count as a wall, so a link to just anywhere is not enough to make it a page; kDdosGuard
// has such a link too.
const std::string kBlocked =
    R"(<!DOCTYPE html><html><head><title>Attention Required! | Cloudflare</title></head><body>)"
    R"(<div id="cf-wrapper"><div id="cf-error-details"><h1>Sorry, you have been blocked</h1>)"
    R"(<a href="https://www.cloudflare.com/5xx-error-landing" target="_blank">Cloudflare</a>)"
    R"(</div></div></body></html>)";
const std::string kDdosGuard =
    R"(<!DOCTYPE html><html><head><title>DDoS-Guard</title><meta charset="utf-8"></head><body>)"
    R"(<div id="ddg-loading"><span>Checking your browser before accessing donor.test</span></div>)"
    R"(<script src="/.well-known/ddos-guard/check?context=free_splash" async></script>)"
    R"(<a href="https://ddos-guard.net/">DDoS-Guard</a></body></html>)";
const std::string kSmartCaptcha =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Проверка</title>)"
    R"(<script src="https://smartcaptcha.yandexcloud.net/captcha.js" defer></script></head>)"
    R"(<body><form method="POST" action="/check-captcha"><div id="captcha-container")"
    R"( class="smart-captcha" data-sitekey="ysc1_x"></div><input type="submit"></form></body>)"
    R"(</html>)";

// A challenge whose options come from its script alone, and DDoS-Guard's check under a title
// of the site's language.
const std::string kPlatformOnly =
    R"(<!DOCTYPE html><html><head><title>Just a moment...</title></head><body><script)"
    R"( src="/cdn-cgi/challenge-platform/h/g/orchestrate/chl_page/v1?ray=8f1e"></script></body>)"
    R"(</html>)";
const std::string kDdosGuardScript =
    R"(<html><head><title>Проверка браузера</title></head><body><div id="ddg-l10n-title">)"
    R"(</div><script src="/.well-known/ddos-guard/check?context=free_splash"></script></body>)"
    R"(</html>)";

// A blog's post with SmartCaptcha on its comment form, the link in it or not.
std::string blogPost(std::string_view text) {
    // The menu's links to / and /about lead to the donor itself. They are what sets this page
    // apart from kSmartCaptcha, which carries the same script and class but has no links.
    return R"(<html><head><title>Блог</title><script src="https://smartcaptcha.yandexcloud.net/)"
           R"(captcha.js" defer></script></head><body><nav><a href="/">Главная</a>)"
           R"(<a href="/about">О блоге</a></nav><article>)" +
           std::string(text) +
           R"(</article><form action="/comment"><div class="smart-captcha"></div></form>)"
           R"(</body></html>)";
}

}  // namespace

TEST(BotWalls, AChallengeWithNoLinkIsTheRowsFailure) {
    // The evidence is varied one piece at a time: /cf-header-only and /cf-404 have an empty body
    // and only the cf-mitigated header, once with a capital letter in its value, while
    // /cf-page-only has the markup without that header. Either must be enough by itself.
    const DonorServer donor({
        {"/cf", html(kCloudflareChallenge, kCloudflareHeaders, "HTTP/1.1 403 Forbidden")},
        {"/cf-200", html(kCloudflareChallenge, kCloudflareHeaders)},
        {"/cf-header-only", html("", "cf-mitigated: Challenge\r\n", "HTTP/1.1 503 No")},
        {"/cf-404", html("", "cf-mitigated: challenge\r\n", "HTTP/1.1 404 Not Found")},
        {"/cf-page-only", html(kCloudflareChallenge, "Server: cloudflare\r\n")},
        {"/under-attack", html(kUnderAttack, "Server: cloudflare\r\n", "HTTP/1.1 503 Busy")},
        {"/blocked", html(kBlocked, "Server: cloudflare\r\n", "HTTP/1.1 403 Forbidden")},
        {"/ddos-guard", html(kDdosGuard, "Server: ddos-guard\r\n")},
        {"/captcha", html(kSmartCaptcha)},
        {"/platform-only", html(kPlatformOnly, "", "HTTP/1.1 403 Forbidden")},
        {"/ddos-guard-script", html(kDdosGuardScript, "", "HTTP/1.1 403 Forbidden")},
    });
    // The status is named only when it is not 200, as /cf and /cf-200 show with the same body. The
    // wall is also reported ahead of the usual reading of a status: without it, a 404 would give
    // the verdict "нет страницы (HTTP 404)" and a 403 the plain error "HTTP 403".
    const std::pair<const char*, const char*> cases[] = {
        {"/cf", "защита от роботов (Cloudflare, HTTP 403)"},
        {"/cf-200", "защита от роботов (Cloudflare)"},
        {"/cf-header-only", "защита от роботов (Cloudflare, HTTP 503)"},
        {"/cf-404", "защита от роботов (Cloudflare, HTTP 404)"},
        {"/cf-page-only", "защита от роботов (Cloudflare)"},
        {"/under-attack", "защита от роботов (Cloudflare, HTTP 503)"},
        {"/blocked", "защита от роботов (Cloudflare, HTTP 403)"},
        {"/ddos-guard", "защита от роботов (DDoS-Guard)"},
        {"/captcha", "защита от роботов (Yandex SmartCaptcha)"},
        {"/platform-only", "защита от роботов (Cloudflare, HTTP 403)"},
        {"/ddos-guard-script", "защита от роботов (DDoS-Guard, HTTP 403)"},
    };
    for (const auto& [path, error] : cases) {
        const LiveReport r = liveCheck(donor.url(path));
        EXPECT_EQ(r.error, error) << path;
        EXPECT_EQ(r.verdict, "") << path;
        EXPECT_TRUE(r.robots.empty() && !r.href) << path << ": the wall's page is no reading";
        // The address stays the one asked for. kCloudflareChallenge carries a refresh of 390
        // seconds, which must not be followed.
        EXPECT_EQ(r.url, donor.url(path));
        EXPECT_TRUE(isWallFailure(r.error)) << path;
    }
}

TEST(BotWalls, APageOfTheSiteIsReadWhateverItCarries) {
    // Each mark appears here where it is not live markup: inside a longer title, in paragraph
    // text, as escaped tags, and as a script within a textarea, whose content HTML treats as text.
    const std::string mention =
        "<html><head><title>Как пройти Just a moment... Cloudflare</title></head><body>"
        "<p>Just a moment...</p><p>window._cf_chl_opt, /cdn-cgi/challenge-platform/h/b/, "
        "/.well-known/ddos-guard/check, smart-captcha, "
        "https://smartcaptcha.yandexcloud.net/captcha.js, cf-browser-verification</p>"
        "<pre>&lt;title&gt;DDoS-Guard&lt;/title&gt;</pre>"
        "<textarea><script>window._cf_chl_opt={}</script></textarea></body></html>";
    // Cloudflare's bot detection on an ordinary page loads a script of its challenge platform.
    const std::string ordinary =
        "<html><head><title>Блог</title></head><body><a href='/'>Главная</a>"
        "<script>(function(){var a=document.createElement('script');"
        "a.src='/cdn-cgi/challenge-platform/scripts/jsd/main.js';})();</script></body></html>";
    // Several pages do carry real marks and are still read, because they link to the donor itself
    // or to the target. The clearest pair is /blog-www and the /captcha page of the previous test:
    // the same markup and status, with one menu link added.
    const DonorServer donor({
        {"/mention", html(mention)},
        {"/ordinary", html(ordinary, "Server: cloudflare\r\n")},
        {"/blog-with-link", html(blogPost(kLink))},
        {"/ddos-guard-script-on-page", html("<a href='/'>Главная</a>" + kDdosGuardScript)},
        {"/blog-without", html(blogPost("<p>Купить слона</p>"))},
        // Its menu may name the site with "www." where the page has none.
        {"/blog-www", html(R"(<a href="http://www.127.0.0.1/">Главная</a>)" + kSmartCaptcha)},
        {"/challenge-with-link", html(kCloudflareChallenge + kLink, kCloudflareHeaders)},
        {"/forbidden", html("<p>Forbidden</p>", "Server: cloudflare\r\n", "HTTP/1.1 403 No")},
        {"/template",
         html("<template><title>DDoS-Guard</title><script>_cf_chl_opt</script></template>")},
    });
    // The rows with "нет ссылки" matter as much as those with "есть": they show that the page was
    // read to the end and the link found missing, which a wall would have hidden behind an error.
    // For /challenge-with-link the robots meta of the challenge counts as well, hence noindex and
    // nofollow in the verdict.
    const std::pair<const char*, const char*> verdicts[] = {
        {"/mention", "нет ссылки"},
        {"/ordinary", "нет ссылки"},
        {"/blog-with-link", "есть"},
        {"/ddos-guard-script-on-page", "нет ссылки"},
        {"/blog-without", "нет ссылки"},
        {"/blog-www", "нет ссылки"},
        {"/challenge-with-link", "есть, но страница noindex, страница nofollow"},
        {"/template", "нет ссылки"},
    };
    for (const auto& [path, verdict] : verdicts) {
        const LiveReport r = liveCheck(donor.url(path));
        EXPECT_EQ(r.verdict, verdict) << path;
        EXPECT_EQ(r.error, "") << path;
    }
    // A 403 from the same server software, but with no mark in the page or headers, stays an
    // ordinary HTTP error. The Server header alone does not make a wall.
    EXPECT_EQ(liveCheck(donor.url("/forbidden")).error, "HTTP 403");
}

TEST(BotWalls, TheReaderTellsMarksOfMarkupOnly) {
    const auto marks = [](std::string_view page) {
        return readPage(page, "http://donor.test/").wallMarks;
    };
    // Vectors are compared, so the order of the marks is checked too. It is not the order of the
    // page: the title comes first in the markup, yet its mark follows cf-chl-opt. Both that mark
    // and cf-challenge-platform come from the text of an inline script.
    EXPECT_EQ(
        marks(kCloudflareChallenge),
        (std::vector<std::string>{"cf-chl-opt", "cf-just-a-moment", "cf-challenge-platform"}));
    EXPECT_EQ(marks(kUnderAttack),
              (std::vector<std::string>{"cf-browser-verification", "cf-im-under-attack",
                                        "cf-just-a-moment"}));
    EXPECT_EQ(marks(kSmartCaptcha),
              (std::vector<std::string>{"smart-captcha", "smart-captcha-script"}));
    // Only the first title counts; an SVG's title is no page's.
    EXPECT_TRUE(marks("<title>Блог</title><title>DDoS-Guard</title>").empty());
    EXPECT_TRUE(marks("<svg><title>DDoS-Guard</title></svg>").empty());
    // A class must match as a whole word, so smart-captcha-widget is not smart-captcha, and the
    // title's phrase means nothing in a paragraph.
    EXPECT_TRUE(marks("<p class='smart-captcha-widget'>Just a moment...</p>").empty());
}

TEST(Refresh, ReadAsBrowsersReadIt) {
    // An empty optional means the value is no refresh at all; a PageRefresh with an empty url is a
    // valid refresh that names no address.
    struct Case {
        const char* content;
        std::optional<PageRefresh> refresh;
    };
    // The delay keeps its whole seconds only, so ".5" gives 0 and "1.9.9" gives 1, and a number
    // too large for 32 bits stops at 0xFFFFFFFF instead of wrapping to a small delay that would be
    // followed. A separator is required after the number, which is why "0url=/x" is refused. A
    // quoted address ends at its closing quote, and "uri=" is not a prefix to strip but part of
    // the address.
    const Case cases[] = {
        {"0; url=/moved", PageRefresh{0, "/moved"}},
        {"0;URL='/a b'x", PageRefresh{0, "/a b"}},
        {" 3 , Url = \"/q?x=1\" ", PageRefresh{3, "/q?x=1"}},
        {"5", PageRefresh{5, ""}},
        {"5;", PageRefresh{5, ""}},
        {".5; url=/x", PageRefresh{0, "/x"}},
        {"1.9.9 /x", PageRefresh{1, "/x"}},
        {"2; uri=/x", PageRefresh{2, "uri=/x"}},
        {"2; url /x", PageRefresh{2, "url /x"}},
        {"2; 'x'y", PageRefresh{2, "x"}},
        {"99999999999; url=/x", PageRefresh{0xFFFFFFFF, "/x"}},
        {"", std::nullopt},
        {"; url=/x", std::nullopt},
        {"0url=/x", std::nullopt},
        {"soon; url=/x", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<PageRefresh> got = parseRefresh(c.content);
        // An assertion that stops the test, since got and c.refresh are both dereferenced below
        // once got is known to hold a value.
        ASSERT_EQ(got.has_value(), c.refresh.has_value()) << c.content;
        if (!got) continue;
        EXPECT_EQ(got->delay, c.refresh->delay) << c.content;
        EXPECT_EQ(got->url, c.refresh->url) << c.content;
    }
}

TEST(Refresh, TheFirstReadableMetaOfThePageCounts) {
    const auto refresh = [](std::string_view page) {
        return readPage(page, "http://donor.test/a/b.html").refresh;
    };
    // The first meta has no readable delay and is passed over, so the second wins and the third is
    // ignored. Its address resolves against the base: d#top becomes /c/d, without the fragment,
    // where the page's own address would have given /a/d.
    const auto to = refresh(R"(<base href="/c/"><meta http-equiv="REFRESH" content="x">)"
                            R"(<meta http-equiv="refresh" content="2;url=d#top">)"
                            R"(<meta http-equiv="refresh" content="0;url=/other">)");
    ASSERT_TRUE(to);
    EXPECT_EQ(to->delay, 2u);
    EXPECT_EQ(to->url, "http://donor.test/c/d");
    // A refresh without an address reloads the page, and later ones do not count.
    EXPECT_FALSE(refresh(R"(<meta http-equiv="refresh" content="30">)"
                         R"(<meta http-equiv="refresh" content="0;url=/other">)"));
    EXPECT_FALSE(refresh(R"(<template><meta http-equiv="refresh" content="0;url=/x"></template>)"));
    EXPECT_FALSE(refresh(R"(<meta name="refresh" content="0;url=/x">)"));
    EXPECT_FALSE(refresh(R"(<meta http-equiv="refresh">)"));
    // The reader hands on an address of any scheme it is given here; refusing ftp is left to the
    // live check, as the /ftp case below shows.
    EXPECT_EQ(refresh(R"(<meta http-equiv="refresh" content="0;url=ftp://x/">)")->url, "ftp://x/");
}

TEST(Refresh, FollowedAsARedirectWhenItsDelayIsSmall) {
    const std::string meta0 = R"(<meta http-equiv="refresh" content="0; url=/new">)";
    // The delays sit on both sides of the limit: 5 seconds is followed and 6 is not. The target of
    // /self differs from its own address only by a fragment, so it is read in place and not
    // reported as a loop.
    const DonorServer donor({
        {"/meta", html(meta0 + "<p>Переехали</p>")},
        {"/header", html("<p>Переехали</p>", "Refresh: 5; url=/new\r\n")},
        {"/new", html(kLink)},
        {"/slow", html(R"(<meta http-equiv="refresh" content="6; url=/new">)" + kLink)},
        {"/self", html(R"(<meta http-equiv="refresh" content="0; url=/self#top">)" + kLink)},
        // The header comes first: a page's own refresh does not count beside it.
        {"/header-slow", html(meta0 + kLink, "Refresh: 30; url=/new\r\n")},
        {"/moved", redirect301("/meta")},
        {"/gone", html(meta0, "", "HTTP/1.1 404 Not Found")},
    });
    const LiveReport meta = liveCheck(donor.url("/meta"));
    EXPECT_EQ(meta.verdict, "есть");
    EXPECT_EQ(meta.url, donor.url("/new"));
    ASSERT_EQ(meta.redirects.size(), 1u);
    EXPECT_TRUE(meta.redirects[0].refresh);
    // A refresh hop records the status of the page that held it, here 200, while its url is the
    // address it leads to. The refresh flag tells it from an HTTP redirect.
    EXPECT_EQ(meta.redirects[0].status, 200);
    EXPECT_EQ(meta.redirects[0].url, donor.url("/new"));
    const LiveReport header = liveCheck(donor.url("/header"));
    EXPECT_EQ(header.verdict, "есть");
    ASSERT_EQ(header.redirects.size(), 1u);
    EXPECT_TRUE(header.redirects[0].refresh);
    // A redirect, then a refresh: both counted, in their order.
    const LiveReport moved = liveCheck(donor.url("/moved"));
    EXPECT_EQ(moved.verdict, "есть");
    ASSERT_EQ(moved.redirects.size(), 2u);
    EXPECT_FALSE(moved.redirects[0].refresh);
    EXPECT_EQ(moved.redirects[0].status, 301);
    EXPECT_TRUE(moved.redirects[1].refresh);
    // These pages hold the link themselves, and so does /new, so the verdict alone could not show
    // whether the refresh was followed. The empty list of redirects and the unchanged address do.
    for (const char* path : {"/slow", "/self", "/header-slow"}) {
        const LiveReport r = liveCheck(donor.url(path));
        EXPECT_EQ(r.verdict, "есть") << path << ": read as it is";
        EXPECT_TRUE(r.redirects.empty()) << path;
        EXPECT_EQ(r.url, donor.url(path));
    }
    // The refresh on a 404 page is not followed: the status decides, although /new would have
    // given "есть".
    EXPECT_EQ(liveCheck(donor.url("/gone")).verdict, "нет страницы (HTTP 404)");
}

TEST(Refresh, BoundedAndRefusedAsRedirectsAre) {
    const auto meta = [](std::string_view to) {
        return html(R"(<meta http-equiv="refresh" content="0; url=)" + std::string(to) + R"(">)");
    };
    // Refreshes and 301s are mixed so that both must draw on one count. From /r1 to /r7 there are
    // six hops, one over the limit; starting at /r2 leaves exactly five, which is still allowed.
    const DonorServer donor({
        {"/loop-a", meta("/loop-b")},
        {"/loop-b", redirect301("/loop-a")},
        {"/r1", meta("/r2")},
        {"/r2", redirect301("/r3")},
        {"/r3", meta("/r4")},
        {"/r4", meta("/r5")},
        {"/r5", redirect301("/r6")},
        {"/r6", meta("/r7")},
        {"/r7", html(kLink)},
        {"/ftp", meta("ftp://mysite.ru/")},
        {"/to-local", meta("http://127.0.0.2:1/admin")},
    });
    EXPECT_EQ(liveCheck(donor.url("/loop-a")).error, "перенаправления по кругу");
    EXPECT_EQ(liveCheck(donor.url("/r1")).error, "больше 5 перенаправлений");
    const LiveReport five = liveCheck(donor.url("/r2"));
    EXPECT_EQ(five.verdict, "есть");
    EXPECT_EQ(five.redirects.size(), 5u);
    EXPECT_EQ(liveCheck(donor.url("/ftp")).error, "перенаправление на адрес ftp: отклонено");
    // The address rule of the page's first answer holds for its refresh.
    FetchSettings publicFirst;
    publicFirst.classify = [](std::string_view ip) {
        return ip == "127.0.0.1" ? AddressClass::Public : addressClass(ip);
    };
    const LiveReport refused = liveCheck(donor.url("/to-local"), publicFirst);
    EXPECT_EQ(refused.error, "перенаправление с публичного адреса на локальный отклонено");
    // The refused hop is still listed, so the report shows where the page tried to lead.
    ASSERT_EQ(refused.redirects.size(), 1u);
    EXPECT_TRUE(refused.redirects[0].refresh);
}
