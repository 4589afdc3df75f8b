// The live check against a loopback web server serving donor pages.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DonorServer.h"
#include "Gzip.h"
#include "RunBench.h"
#include "ScriptedServer.h"
#include "SearchApiServer.h"
#include "TestSupport.h"
#include "api/DeferredSettings.h"
#include "base/StopFlag.h"
#include "live/LiveCheck.h"
#include "net/HttpClient.h"
#include "run/BackendFactory.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";

// The location goes into the header exactly as given, so a caller can pass an absolute address, a
// rooted path, a bare relative name like "new" or a foreign scheme, and the code under test has to
// resolve it. The body stays empty.
std::string redirect(std::string_view status, std::string_view location) {
    return httpResponse("", "Location: " + std::string(location) + "\r\n",
                        "HTTP/1.1 " + std::string(status));
}

// Defaults fit the common page: no special fetch settings, the anchor of kLink in lower case, and
// no stop flag, which means nothing can interrupt the fetch.
LiveOutcome liveCheck(const std::string& page, FetchSettings settings = {},
                      std::string_view anchor = "купить слона", const StopFlag* stop = nullptr) {
    // A new LiveCheck for each call, so nothing one check learned can reach the next and the cases
    // of a table may run in any order. parseTarget's result is dereferenced unchecked because the
    // literal is a valid host.
    LiveCheck check({*parseTarget("mysite.ru")}, std::move(settings), stop);
    return check.check(page, anchor, true);
}

// One page for each way a link can be present, spoiled or absent, then the expected cell text for
// each path. The pages and the expectations are tied by path alone, so a new page needs an entry
// in both tables or it is served and not checked.
TEST(LiveFetch, VerdictsOfServedPages) {
    // The anchor's words as windows-1251 bytes and, below, as KOI8-R bytes. Each reads as "Купить
    // слона" in its own encoding alone, so a wrong choice of encoding shows as "другой текст
    // ссылки" rather than "есть".
    const std::string cp1251Link =
        "<a href='http://mysite.ru'>\xCA\xF3\xEF\xE8\xF2\xFC \xF1\xEB\xEE\xED\xE0</a>";
    const std::string koi8Link = "<a href='http://mysite.ru'>\xEB\xD5\xD0\xC9\xD4\xD8 \xD3\xCC\xCF\xCE\xC1</a>";
    // Some entries hold a trap. In /noindex-tag the </div> comes while <noindex> is still open,
    // and must not close it. In /no-link the target's name merely begins a longer host. /variants
    // has no scheme, capitals, an explicit port and a deeper path, yet still leads to the target.
    // /robots-other addresses its noindex to another robot, so it does not count, while
    // /robots-header names yandex and does.
    const DonorServer donor({
        {"/plain", httpResponse(kLink, "Content-Type: text/html; charset=utf-8\r\n")},
        {"/cp1251-header", httpResponse(cp1251Link, "Content-Type: text/html; charset=windows-1251\r\n")},
        {"/cp1251-meta", httpResponse("<meta charset=\"windows-1251\">" + cp1251Link, "Content-Type: text/html\r\n")},
        {"/cp1251-unnamed", httpResponse(cp1251Link)},
        {"/koi8-equiv", httpResponse("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">" + koi8Link, "Content-Type: text/html\r\n")},
        {"/gzip", httpResponse(gzipped("<html>" + std::string(5000, ' ') + kLink),
                               "Content-Encoding: gzip\r\n")},
        {"/robots-header", httpResponse(kLink, "X-Robots-Tag: yandex: noindex\r\n")},
        {"/robots-other", httpResponse(kLink, "X-Robots-Tag: googlebot: noindex\r\n")},
        {"/gone", httpResponse("", "", "HTTP/1.1 410 Gone")},
        {"/no-link", httpResponse(R"(<a href="http://mysite.ru.evil.test/">Купить слона</a>)")},
        {"/rel", httpResponse(R"(<a rel="sponsored nofollow" href="http://mysite.ru/">Купить слона</a>)")},
        {"/noindex-tag", httpResponse("<div><noindex><p>x</div>" + kLink + "</noindex>")},
        {"/noindex-comment", httpResponse("<!--noindex-->" + kLink + "<!--/noindex-->", "Content-Type: text/html\r\n")},
        {"/robots-meta", httpResponse(R"(<meta name="yandex" content="nofollow">)" + kLink, "Content-Type: text/html\r\n")},
        {"/canonical", httpResponse(R"(<link rel="canonical" href="/other">)" + kLink, "Content-Type: text/html\r\n")},
        {"/variants", httpResponse(R"(<a href="//WWW.mysite.ru:443/catalog/x">Купить слона</a>)")},
        {"/other-text", httpResponse(R"(<a href="http://mysite.ru/">Продать слона</a>)")},
    });
    // /missing is not among the served pages, so the server's own 404 is what gets judged. For
    // /rel the page says "sponsored nofollow" and the cell "nofollow, sponsored": the order of the
    // words is the report's, not the page's.
    const std::map<std::string, std::string> expected = {
        {"/plain", "есть"},
        {"/cp1251-header", "есть"},
        {"/cp1251-meta", "есть"},
        {"/koi8-equiv", "есть"},
        {"/cp1251-unnamed", "есть"},
        {"/gzip", "есть"},
        {"/robots-header", "есть, но страница noindex"},
        {"/robots-other", "есть"},
        {"/gone", "нет страницы (HTTP 410)"},
        {"/missing", "нет страницы (HTTP 404)"},
        {"/no-link", "нет ссылки"},
        {"/rel", "есть, но nofollow, sponsored"},
        {"/noindex-tag", "есть, но в noindex"},
        {"/noindex-comment", "есть, но в noindex"},
        {"/robots-meta", "есть, но страница nofollow"},
        {"/canonical", "есть, но canonical на другую страницу"},
        {"/variants", "есть"},
        {"/other-text", "другой текст ссылки"},
    };
    // Error must be empty even for 404 and 410: a page that is gone is a verdict on the link,
    // whereas a 503, in RedirectsFollowedRecordedAndBounded, is an error with no verdict.
    for (const auto& [path, verdict] : expected) {
        const LiveOutcome o = liveCheck(donor.url(path));
        EXPECT_EQ(o.report.verdict, verdict) << path;
        EXPECT_EQ(o.report.error, "") << path;
        EXPECT_FALSE(o.stopped);
    }
    const LiveReport plain = liveCheck(donor.url("/plain")).report;
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.href, "https://www.mysite.ru/");
    EXPECT_EQ(plain.links, 1u);
    // A copy of the log after all the checks above. It must hold something before back() is called
    // on it, hence the ASSERT; the header checks then look at whichever request came last.
    const std::vector<std::string> requests = donor.server().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().find("User-Agent: Mozilla/5.0 (compatible; Veldorik/"), std::string::npos);
    EXPECT_NE(requests.back().find("Accept-Encoding: "), std::string::npos);
}

// Hrefs read as browsers read them: a backslash ends the host, what stands before the last
// '@' is no host, an escaped host is decoded.
TEST(LiveFetch, HrefsLeadWhereBrowsersGo) {
    // Puts the href into the attribute untouched, so odd characters reach the parser as a real
    // page would carry them. In the C++ literals below each doubled backslash is one backslash on
    // the page.
    const auto page = [](std::string_view href) {
        return httpResponse("<p><a href=\"" + std::string(href) + "\">Купить слона</a></p>");
    };
    // Worked through: in /evil-first the host ends at the backslash, giving evil.test with the
    // rest as path, and /mysite-first is the reverse. In /two-at everything up to the second '@'
    // is user data, leaving mysite.ru. In /escaped %73 is the letter s. In /backslashes the two
    // leading backslashes act as "//", so a host follows.
    const DonorServer donor({
        {"/evil-first", page("https://evil.test\\@mysite.ru/")},
        {"/mysite-first", page("https://mysite.ru\\@evil.test/")},
        {"/two-at", page("https://mysite.ru@evil.test@mysite.ru/")},
        {"/escaped", page("https://my%73ite.ru/")},
        {"/backslashes", page("\\\\mysite.ru\\x")},
        {"/scheme-only", page("https:mysite.ru")},
    });
    struct Case {
        const char* path;
        const char* verdict;
    };
    for (const Case& c :
         {Case{"/evil-first", "нет ссылки"}, Case{"/mysite-first", "есть"}, Case{"/two-at", "есть"},
          Case{"/escaped", "есть"}, Case{"/backslashes", "есть"}, Case{"/scheme-only", "есть"}})
        EXPECT_EQ(liveCheck(donor.url(c.path)).report.verdict, c.verdict) << c.path;
}

// A page's encoding by the Encoding Standard: a byte-order mark, then the header's label,
// then a <meta> in the first 1024 bytes, each label through the standard's table.
TEST(LiveFetch, EncodingsAsTheStandardOrdersThem) {
    // The same link in three encodings. The tags of the first two are plain ASCII, so the link is
    // found whatever encoding is chosen and only its text can go wrong. The UTF-7 form hides the
    // tag's own brackets, so a reader that does not decode UTF-7 sees no link at all.
    const std::string cp1251 =
        "<a href=\"https://mysite.ru/\">\xCA\xF3\xEF\xE8\xF2\xFC \xF1\xEB\xEE\xED\xE0</a>";
    const std::string koi8 =
        "<a href=\"https://mysite.ru/\">\xEB\xD5\xD0\xC9\xD4\xD8 \xD3\xCC\xCF\xCE\xC1</a>";
    const std::string utf7 =
        "+ADw-a href=+ACI-https://mysite.ru/+ACI-+AD4-+BBoEQwQ/BDgEQgRM "
        "+BEEEOwQ+BD0EMA-+ADw-/a+AD4-";
    const auto typed = [](std::string_view label) {
        return "Content-Type: text/html; charset=" + std::string(label) + "\r\n";
    };
    // 4 + 1100 + 3 = 1107 bytes of comment, which pushes a <meta> placed after it beyond the first
    // 1024 bytes.
    const std::string filler = "<!--" + std::string(1100, ' ') + "-->";
    struct Case {
        const char* name;
        std::string response;
        const char* verdict;
    };
    // Each case is built so that the wrong choice changes the verdict. With the byte-order mark,
    // for example, obeying the header would read UTF-8 as windows-1251 and give "другой текст
    // ссылки". A <meta> naming utf-16 must not be obeyed literally: the page's tags were readable
    // as single bytes, so the standard takes it as UTF-8. The last case expects garbled text,
    // which shows that the late <meta> went unread.
    const std::vector<Case> cases = {
        {"byte-order mark beats the header",
         httpResponse("\xEF\xBB\xBF" + kLink, typed("windows-1251")), "есть"},
        {"header beats the meta", httpResponse("<meta charset=utf-8>" + cp1251, typed("cp1251")),
         "есть"},
        {"x-cp1251 in the header", httpResponse(cp1251, typed("x-cp1251")), "есть"},
        {"koi8-r in the header", httpResponse(koi8, typed("KOI8-R")), "есть"},
        {"koi8-r in the meta", httpResponse("<meta charset=\"koi8-r\">" + koi8, "Content-Type: text/html\r\n"), "есть"},
        {"unknown header label passed over",
         httpResponse("<meta charset=koi8-r>" + koi8, typed("no-such")), "есть"},
        {"utf-7 in the header is no label", httpResponse(utf7, typed("utf-7")), "нет ссылки"},
        {"utf-7 in the meta is no label", httpResponse("<meta charset=utf-7>" + utf7, "Content-Type: text/html\r\n"),
         "нет ссылки"},
        {"utf-16 meta on a UTF-8 page", httpResponse("<meta charset=\"utf-16\">" + kLink, "Content-Type: text/html\r\n"), "есть"},
        {"meta past 1024 bytes", httpResponse(filler + "<meta charset=\"koi8-r\">" + koi8),
         "другой текст ссылки"},
    };
    // Paths are the case's index, "/0", "/1" and on, because the names contain spaces. The loop
    // that checks rebuilds the same path from the same index.
    std::map<std::string, std::string> pages;
    for (std::size_t i = 0; i < cases.size(); ++i)
        pages["/" + std::to_string(i)] = cases[i].response;
    const DonorServer donor(pages);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LiveReport r = liveCheck(donor.url("/" + std::to_string(i))).report;
        EXPECT_EQ(r.verdict, cases[i].verdict) << cases[i].name << ": " << r.error;
    }
}

// Redirects are followed up to five, each recorded, and a loop, a longer chain or a foreign scheme
// ends the check with an error. The keys of the served pages include the query, so /middle?x=1 is
// found only if the query survives the redirect.
TEST(LiveFetch, RedirectsFollowedRecordedAndBounded) {
    const DonorServer donor({
        {"/old", redirect("301 Moved Permanently", "/middle?x=1")},
        {"/middle?x=1", redirect("302 Found", "new")},
        {"/new", httpResponse(kLink)},
        {"/loop-a", redirect("302 Found", "/loop-b")},
        {"/loop-b", redirect("307 Temporary Redirect", "/loop-a")},
        {"/r1", redirect("302 Found", "/r2")},
        {"/r2", redirect("302 Found", "/r3")},
        {"/r3", redirect("302 Found", "/r4")},
        {"/r4", redirect("302 Found", "/r5")},
        {"/r5", redirect("302 Found", "/r6")},
        {"/r6", redirect("302 Found", "/r7")},
        {"/r7", httpResponse(kLink)},
        {"/ftp", redirect("301 Moved Permanently", "ftp://mysite.ru/")},
        {"/js", redirect("301 Moved Permanently", "javascript:alert(1)")},
        {"/error", httpResponse("oops", "", "HTTP/1.1 503 Service Unavailable")},
    });
    // Two hops: a rooted path with a query, then the bare "new", which resolves against /middle to
    // /new. Each recorded entry pairs the status of the answer that redirected with the address it
    // led to, so entry 0 is 301 and /middle?x=1, and the report's url is the page finally read.
    const LiveReport moved = liveCheck(donor.url("/old")).report;
    EXPECT_EQ(moved.verdict, "есть");
    EXPECT_EQ(moved.url, donor.url("/new"));
    ASSERT_EQ(moved.redirects.size(), 2u);
    EXPECT_EQ(moved.redirects[0].status, 301);
    EXPECT_EQ(moved.redirects[0].url, donor.url("/middle?x=1"));
    EXPECT_EQ(moved.redirects[1].url, donor.url("/new"));

    struct Case {
        const char* path;
        std::string error;
    };
    // From /r1 to /r7 there are six redirects, one over the limit. /loop-a returns to itself after
    // two, so the circle must be noticed as such before the count runs out. The 503 has a body,
    // which must not be searched for links: the verdict stays empty.
    for (const Case& c : {Case{"/loop-a", "перенаправления по кругу"},
                          Case{"/r1", "больше 5 перенаправлений"},
                          Case{"/ftp", "перенаправление на адрес ftp: отклонено"},
                          Case{"/js", "перенаправление на адрес javascript: отклонено"},
                          Case{"/error", "HTTP 503"}}) {
        const LiveReport r = liveCheck(donor.url(c.path)).report;
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_EQ(r.verdict, "") << c.path;
    }
    EXPECT_EQ(liveCheck(donor.url("/r2")).report.verdict, "есть");  // five redirects are fine
}

// The limit applies to the page after decompression and is inclusive. Each page starts with a good
// link, so without the limit all three would read "есть".
TEST(LiveFetch, PageTooLargeFailsTheRow) {
    // Longer than the limit by exactly kLink's size. Spaces compress very well, so /bomb is small
    // on the wire and can fail only if the decompressed size is what is counted.
    const std::string big = kLink + std::string(kMaxPageBytes, ' ');
    const DonorServer donor({
        {"/big", httpResponse(big)},
        {"/bomb", httpResponse(gzipped(big), "Content-Encoding: gzip\r\n")},
        {"/just", httpResponse(kLink + std::string(kMaxPageBytes - kLink.size(), ' '))},
    });
    // /just is padded to exactly kMaxPageBytes and must pass; one that stops at "greater or equal"
    // would fail here.
    EXPECT_EQ(liveCheck(donor.url("/big")).report.error, "страница больше 8 МБ");
    EXPECT_EQ(liveCheck(donor.url("/bomb")).report.error, "страница больше 8 МБ");
    EXPECT_EQ(liveCheck(donor.url("/just")).report.verdict, "есть");
}

// A page answered from a public address may not send the check to a local one. The servers here
// live on loopback, so the settings' classify function is replaced to have one loopback address
// pass as public.
TEST(LiveFetch, NoRedirectFromAPublicAddressToALocalOne) {
    const DonorServer donor({
        {"/to-local", redirect("302 Found", "http://127.0.0.2:1/admin")},
        {"/to-self", redirect("302 Found", "/page")},
        {"/page", httpResponse(kLink)},
    });
    // The first host counts as public here; 127.0.0.2 keeps its real class, loopback.
    FetchSettings publicFirst;
    publicFirst.classify = [](std::string_view ip) {
        return ip == "127.0.0.1" ? AddressClass::Public : addressClass(ip);
    };
    // The refused redirect is still recorded, so the report shows where the page tried to lead.
    // The error has its own text, which tells a refusal by rule from a failed connection to port
    // 1.
    const LiveReport refused = liveCheck(donor.url("/to-local"), publicFirst).report;
    EXPECT_EQ(refused.error, "перенаправление с публичного адреса на локальный отклонено");
    EXPECT_EQ(refused.redirects.size(), 1u);
    // Public to the same public address is allowed, so the rule does not block redirects in
    // general.
    EXPECT_EQ(liveCheck(donor.url("/to-self"), publicFirst).report.verdict, "есть");
    // From a local address anywhere may follow: the tests' own pages live there.
    EXPECT_NE(liveCheck(donor.url("/to-local")).report.error,
              "перенаправление с публичного адреса на локальный отклонено");

    struct Case {
        const char* ip;
        AddressClass cls;
    };
    for (const Case& c : {Case{"8.8.8.8", AddressClass::Public}, Case{"127.0.0.1", AddressClass::Local},
                          Case{"10.1.2.3", AddressClass::Local}, Case{"172.16.0.1", AddressClass::Local},
                          Case{"172.32.0.1", AddressClass::Public}, Case{"192.168.1.1", AddressClass::Local},
                          Case{"169.254.1.1", AddressClass::Local}, Case{"100.64.0.1", AddressClass::Local},
                          Case{"0.0.0.0", AddressClass::Local}, Case{"::1", AddressClass::Local},
                          Case{"::ffff:10.0.0.1", AddressClass::Local}, Case{"fd00::1", AddressClass::Local},
                          Case{"fe80::1", AddressClass::Local}, Case{"2a00:1450::1", AddressClass::Public},
                          Case{"not an address", AddressClass::Local}})
        EXPECT_EQ(addressClass(c.ip), c.cls) << c.ip;
}

// IPv6 forms that carry an IPv4 address are classed by the address they carry.
TEST(LiveFetch, AddressesInsideIPv6FormsClassedByWhatTheyCarry) {
    struct Case {
        const char* ip;
        AddressClass cls;
    };
    for (const Case& c : {
             Case{"::127.0.0.1", AddressClass::Local},
             Case{"::10.0.0.1", AddressClass::Local},
             Case{"::8.8.8.8", AddressClass::Public},
             Case{"::", AddressClass::Local},
             Case{"::ffff:127.0.0.1", AddressClass::Local},
             Case{"::ffff:169.254.169.254", AddressClass::Local},
             Case{"::ffff:8.8.8.8", AddressClass::Public},
             Case{"64:ff9b::7f00:1", AddressClass::Local},
             Case{"64:ff9b::a9fe:a9fe", AddressClass::Local},
             Case{"64:ff9b::808:808", AddressClass::Public},
             Case{"64:ff9b::1:7f00:1", AddressClass::Public},
             Case{"2002:7f00:1::1", AddressClass::Local},
             Case{"2002:c0a8:101::", AddressClass::Local},
             Case{"2002:6440:1::1", AddressClass::Local},
             Case{"2002:808:808::1", AddressClass::Public},
             Case{"ff02::1", AddressClass::Local},
             Case{"fc00::1", AddressClass::Local},
             Case{"febf::1", AddressClass::Local},
         })
        EXPECT_EQ(addressClass(c.ip), c.cls) << c.ip;
}

// The rule comes from the address that answered the page's own request. A name with a local
// address that refuses (tried first) and one that answers (counted as public here) is a public
// page: its redirects to other loopback forms are refused before anything is sent; the same
// page answered from a local address may redirect locally, as a test server does.
TEST(LiveFetch, TheAddressThatAnsweredMakesTheRule) {
    // Atomic because the server's handler counts while the test's own thread waits in liveCheck
    // and later reads the value.
    std::atomic<int> reachedInside{0};
    // Pages asked of it (robots.txt, asked of the host a link was found on, aside).
    const ScriptedServer inside([&](Connection& c) {
        while (const auto head = c.readRequest()) {
            if (head->rfind("GET /admin ", 0) == 0) ++reachedInside;
            c.send(httpResponse(kLink));
        }
    });
    const std::string insidePort = std::to_string(inside.port());
    // Four ways to write a loopback target: plain IPv4, IPv4 mapped into IPv6, IPv6 itself, and a
    // name. The name shows nothing local in its spelling, so the rule has to look at the address
    // it resolves to.
    const DonorServer donor({
        {"/to-address", redirect("302 Found", "http://127.0.0.2:" + insidePort + "/admin")},
        {"/to-mapped", redirect("302 Found", "http://[::ffff:127.0.0.1]:" + insidePort + "/admin")},
        {"/to-six", redirect("302 Found", "http://[::1]:" + insidePort + "/admin")},
        {"/to-name", redirect("302 Found", "http://inside.test:" + insidePort + "/admin")},
        {"/to-self", redirect("302 Found", "/page")},
        {"/page", httpResponse(kLink)},
    });
    const std::string donorAt = "http://donor.test:" + std::to_string(donor.server().port());
    FetchSettings twoFaced;
    twoFaced.resolve = {"donor.test:" + std::to_string(donor.server().port()) + ":[::1],127.0.0.1",
                        "inside.test:" + insidePort + ":127.0.0.2"};
    twoFaced.classify = [](std::string_view ip) {
        return ip == "127.0.0.1" ? AddressClass::Public : addressClass(ip);
    };
    for (const char* path : {"/to-address", "/to-mapped", "/to-six", "/to-name"}) {
        const LiveReport r = liveCheck(donorAt + path, twoFaced).report;
        EXPECT_EQ(r.error, "перенаправление с публичного адреса на локальный отклонено") << path;
        EXPECT_EQ(r.redirects.size(), 1u) << path;
        EXPECT_EQ(r.verdict, "") << path;
    }
    // The error text alone would not prove that nothing was sent; the counter does. It must be
    // read before the asIs part below, which reaches the inside server on purpose.
    EXPECT_EQ(reachedInside.load(), 0);
    EXPECT_EQ(liveCheck(donorAt + "/to-self", twoFaced).report.verdict, "есть");

    // The same name and addresses with the real classes: the page is now answered from a local
    // address, so its redirect is followed. The count going from 0 to 1 also shows that the
    // counter works.
    FetchSettings asIs;
    asIs.resolve = {"donor.test:" + std::to_string(donor.server().port()) + ":[::1],127.0.0.1",
                    "inside.test:" + insidePort + ":127.0.0.1"};
    const LiveReport followed = liveCheck(donorAt + "/to-name", asIs).report;
    EXPECT_EQ(followed.verdict, "есть") << followed.error;
    EXPECT_EQ(reachedInside.load(), 1);
}

// An address without a scheme is tried over https, then over http if no answer came. The same port
// serves both tries, so the connection's number decides what it gets.
TEST(LiveFetch, HttpsFirstThenHttpWhenNoAnswerCame) {
    // Every other connection is the TLS try, answered with bytes that are no TLS.
    std::atomic<int> connections{0};
    const ScriptedServer server([&](Connection& c) {
        // The old value is tested: connection 0 gets bytes that break the TLS handshake,
        // connection 1 the page, connection 2 garbage again. The last is the robots.txt request,
        // and its failure leaves the verdict at "есть".
        if (connections++ % 2 == 0) {
            c.send("not TLS\r\n\r\n");
            c.close();
            return;
        }
        while (c.readRequest()) c.send(httpResponse(kLink));
    });
    // No scheme is given, which is what causes the two tries; the report's url must name the one
    // that worked.
    const LiveReport r = liveCheck(server.hostPort() + "/page").report;
    EXPECT_EQ(r.verdict, "есть");
    EXPECT_EQ(r.url, "http://" + server.hostPort() + "/page");
    // The third asks the http page's robots.txt.
    EXPECT_EQ(connections.load(), 3);

    // Nobody listening: both tries fail, and the row with them.
    const ScriptedServer closed([](Connection&) {});
    const int deadPort = closed.port();
    const std::string dead = "127.0.0.1:" + std::to_string(deadPort) + "/page";
    // Status stays 0 since no HTTP answer was read, and the error carries the reason.
    const LiveReport failed = liveCheck(dead).report;
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(failed.status, 0);
}

// An answer whose head passes libcurl's limit is said as such, not as memory run out.
TEST(LiveFetch, OverlongHeaderSaidAsSuch) {
    // The status line and the empty body are in order, so the 200,000 filler bytes are the one
    // thing that can fail this answer.
    const ScriptedServer server(
        answerAlways("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(200'000, 'x') +
                     "\r\nContent-Length: 0\r\n\r\n"));
    const LiveReport r = liveCheck("http://" + server.hostPort() + "/").report;
    EXPECT_EQ(r.error, "слишком длинный заголовок ответа");
    EXPECT_EQ(r.verdict, "");
}

// Two separate matters: a page fetched through a proxy, and a check whose stop was asked for
// before it began.
TEST(LiveFetch, ThroughTheProxyAndStopped) {
    // The donor server plays the proxy. Names under .invalid never resolve, so "есть" can come
    // only if the request went to the proxy, and the host name was left for it to deal with.
    const DonorServer proxy({{"/page", httpResponse(kLink)}});
    LiveCheck check({*parseTarget("mysite.ru")});
    check.setProxy("127.0.0.1", proxy.server().port());
    // With an empty anchor the link's text is not compared, and finding the link is enough.
    const LiveOutcome through = check.check("http://donor.invalid/page", "", true);
    EXPECT_EQ(through.report.verdict, "есть");
    // The page, then its host's robots.txt, both through the proxy.
    ASSERT_EQ(proxy.server().requests().size(), 2u);
    // A proxy gets the whole address in the request line, where an ordinary server gets just the
    // path.
    EXPECT_EQ(proxy.server().requests()[0].rfind("GET http://donor.invalid/page HTTP/1.1", 0), 0u);
    EXPECT_EQ(proxy.server().requests()[1].rfind("GET http://donor.invalid/robots.txt HTTP/1.1", 0),
              0u);

    // The flag is raised before the check starts, so the outcome is stopped with no verdict and
    // not a connection error from port 1.
    StopFlag stop;
    stop.request();
    const LiveOutcome stopped = liveCheck("http://127.0.0.1:1/", {}, "", &stop);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.report.verdict, "");
}

// In a run, a live check that fails is its row's failure and the run goes on; a stop during a
// fetch ends the run without finishing that row. A row whose page was fetched is paused after,
// though it asked the search service nothing; the blank row fetched nothing and is not.
TEST(LiveRun, FailuresStayInTheirRowAndAStopEndsTheRun) {
    const DonorServer donor({{"/ok", httpResponse(kLink)},
                             {"/fails", httpResponse("", "", "HTTP/1.1 503 Service Unavailable")}});
    // Index and link queries are off, leaving the live check as the rows' work. The pauses go to a
    // sleeper that records them, so the large pauseRange can be counted without being waited out.
    RunBench bench;
    bench.options.pageCheck = false;
    bench.options.linkCheck = false;
    bench.options.pauseRange = 5000;
    // The live check and the run watch the same flag. The bench gets a plain pointer, so the check
    // has to outlive the run.
    LiveCheck live({*parseTarget("mysite.ru")}, {}, &bench.stopFlag);
    bench.live = &live;
    // Three pages but two anchors: the last row has neither page nor anchor. It still counts as
    // done, with no live result. The 503 row fails, yet is paused after like the good one, which
    // makes two pauses.
    const RunOutcome done = bench.run({donor.url("/fails"), donor.url("/ok"), ""}, {"", "Купить слона"});
    EXPECT_EQ(done.end, RunEnd::Done);
    EXPECT_EQ(done.rowsDone, 3u);
    EXPECT_EQ(done.rowFailures, 1u);
    EXPECT_EQ(done.requests, 0u);
    ASSERT_EQ(bench.memoryGrid.done.size(), 3u);
    EXPECT_EQ(bench.memoryGrid.done[0].liveCell(), "ошибка: HTTP 503");
    EXPECT_EQ(bench.memoryGrid.done[0].error(), "HTTP 503");
    EXPECT_EQ(bench.memoryGrid.done[1].liveCell(), "есть");
    EXPECT_FALSE(bench.memoryGrid.done[2].live);
    EXPECT_EQ(bench.recordingSleeper.pauses.size(), 2u);

    // Reads the request and then goes silent, so the fetch hangs after the request was sent. That
    // is the moment at which the stop has to work.
    const ScriptedServer stalls([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    RunBench stopped;
    stopped.options.pageCheck = false;
    stopped.options.linkCheck = false;
    // With timeouts of an hour a timeout cannot pass for the stop: if the flag did not interrupt
    // the fetch, the run would simply hang.
    FetchSettings patient;
    patient.readTimeout = std::chrono::hours(1);
    patient.totalTimeout = std::chrono::hours(1);
    LiveCheck slow({*parseTarget("mysite.ru")}, patient, &stopped.stopFlag);
    stopped.live = &slow;
    // run() blocks this thread, so the stop comes from another one, and only after the server has
    // seen the request. Raised earlier, it could end the run before any fetch began.
    std::thread stopper([&] {
        // Stopped even if the request never came, so that the run ends and the test fails.
        EXPECT_TRUE(waitUntil([&] { return !stalls.requests().empty(); }, std::chrono::seconds(60),
                              "the page's request to reach the server"));
        stopped.stopFlag.request();
    });
    const RunOutcome outcome = stopped.run({"http://" + stalls.hostPort() + "/"});
    // Joined before the checks and before the captured bench and server go out of scope.
    stopper.join();
    EXPECT_EQ(outcome.end, RunEnd::Stopped);
    // The interrupted row is neither counted nor written to the grid, so it does not look
    // finished.
    EXPECT_EQ(outcome.rowsDone, 0u);
    EXPECT_TRUE(stopped.memoryGrid.done.empty());
}

// The ways a run asks its rows' queries: one at a time, through a queue, and through the
// deferred queue of the cloud service's back end a real run makes.
enum class RunPath { OneAtATime, Deferred, Service };

// A back end that answers every query at once ("нет в индексе"), along the path it is made for.
class PathBackend final : public SearchBackend {
public:
    explicit PathBackend(RunPath path) : m_path(path) {}
    SearchOutcome pageCheck(std::string_view) override { return answer(); }
    SearchOutcome linkCheck(std::string_view, std::string_view, bool) override { return answer(); }
    void setProxy(const std::string&, int) override {}
    // Along with queue() this decides the path the run takes: for OneAtATime no waiting and no
    // queue, for Deferred both. The Service path is driven by the real back end from
    // serviceBackend instead.
    bool waitsForAnswers() const override { return m_path != RunPath::OneAtATime; }
    std::unique_ptr<QueryQueue> queue(const StopFlag&) override {
        return m_path == RunPath::Deferred ? std::make_unique<Queue>() : nullptr;
    }

private:
    // One try is recorded so that the answer looks like that of a query which was really asked.
    static SearchOutcome answer() {
        SearchOutcome o = SearchOutcome::verdict(statusNotInIndex());
        o.record.tries = 1;
        return o;
    }
    // A queue with no delay: add() answers at once under the caller's ticket, and take() hands
    // over whatever has gathered since the last call. The ticket is what lets the run match an
    // answer to its row.
    class Queue final : public QueryQueue {
    public:
        void add(std::size_t ticket, CheckKind, std::string_view, std::string_view,
                 bool) override {
            m_done.push_back({ticket, answer()});
            ++m_submitted;
        }
        bool wantsMore() override { return true; }
        // Empties the list as it returns it, so no answer is handed over twice. The flag is
        // ignored because nothing is ever pending; m_submitted is a running total and does not go
        // down here.
        std::vector<Done> take(bool) override { return std::exchange(m_done, {}); }
        std::size_t submitted() const override { return m_submitted; }
        std::size_t collected() const override { return 0; }

    private:
        std::vector<Done> m_done;
        std::size_t m_submitted = 0;
    };
    RunPath m_path;
};

// The cloud service's back end on `service`, its queries deferred, as a real run makes it.
std::unique_ptr<SearchBackend> serviceBackend(const SearchApiServer& service, HttpGet& http,
                                              StopFlag& stop, Sleeper& sleeper) {
    // Both the search address and the operations address point at the loopback service. Polling
    // every 20 ms keeps the wait for deferred answers short.
    const SearchSettings s = cloudSettings(service);
    DeferredSettings deferred;
    deferred.operationsUrl = service.url("/operations");
    deferred.pollEvery = std::chrono::milliseconds(20);
    return makeSearchBackend(s, http, &stop, sleeper, {}, deferred);
}

// The rows of a table of links: each row's donor as written and acceptor.
class TableLinks final : public LinkSource {
public:
    explicit TableLinks(std::vector<LineLink> links) : m_links(std::move(links)) {}
    // A row past the end of the table gets an empty LineLink, so the run may ask for any row
    // number.
    LineLink link(std::size_t i) const override {
        return i < m_links.size() ? m_links[i] : LineLink();
    }

private:
    std::vector<LineLink> m_links;
};

// A run over a table: each row's donor fetched as the table wrote it, and its own acceptor looked
// for (the run's target serving a row without one), whichever way the run asks its queries.
TEST(LiveRun, EachRowLooksForItsOwnAcceptor) {
    // Page /a links to other.ru first and to the row's acceptor second. As other.ru is also the
    // run's target below, a row that used the run's target instead of its own would report the
    // first href and be caught.
    const DonorServer donor({
        {"/a?from=table", httpResponse(R"(<a href="https://other.ru/">Купить слона</a>)"
                                       R"(<a href="https://mysite.ru/shop/">Купить слона</a>)")},
        {"/b", httpResponse(R"(<a href="https://www.mysite.ru/old-shop">Купить слона</a>)")},
        {"/c", httpResponse(R"(<a href="https://other.ru/">Купить слона</a>)")},
    });
    // The pages as the lines hold them (asked at https first, were they fetched as they are,
    // and then at "/a", which is no page), and each row's donor and acceptor.
    const std::string host = donor.server().hostPort();
    const std::vector<std::string> pages = {host + "/a", host + "/b", host + "/b", host + "/c"};
    const std::vector<std::string> anchors(4, "Купить слона");
    // Rows 2 and 3 read the same page. Asked for /shop, its link to /old-shop is "ссылка на другую
    // страницу"; asked for the bare host, it is "есть". In row 1 the acceptor has no final slash
    // and the link does, and they still match. The text in row 4 should merely travel through to
    // the result.
    const TableLinks links({
        {donor.url("/a?from=table"), "mysite.ru/shop", {}},
        {donor.url("/b"), "https://mysite.ru/shop", {}},
        {donor.url("/b"), "mysite.ru", {}},
        {donor.url("/c"), "", {"the run's target serves it"}},
    });
    // The same rows and expectations for each path, with a new bench each time so that no grid or
    // flag is shared.
    for (const RunPath path : {RunPath::OneAtATime, RunPath::Deferred, RunPath::Service}) {
        const std::string name = path == RunPath::OneAtATime ? "one at a time"
                                 : path == RunPath::Deferred ? "deferred"
                                                             : "the service's deferred queue";
        PathBackend fake(path);
        RunBench bench;
        // The loopback service finds every page in the index.
        SearchApiServer service;
        HttpClient http({}, &bench.stopFlag);
        StopFlagSleeper sleeper(bench.stopFlag);
        // Declared after the client, the sleeper and the bench that it is given references to, so
        // it is destroyed before them.
        std::unique_ptr<SearchBackend> real;
        if (path == RunPath::Service) real = serviceBackend(service, http, bench.stopFlag, sleeper);
        bench.backend = real ? real.get() : &fake;
        // The fake says "not in index" and the loopback service says "in index", so the index cell
        // checked below also shows which back end answered.
        const std::string& indexed = real ? statusInIndex() : statusNotInIndex();
        bench.options.linkCheck = false;
        bench.options.pauseRange = 0;
        // Fewer than the four rows, so a queued run has to take answers in before it can send the
        // rest.
        bench.options.maxInFlight = 2;
        LiveCheck live({*parseTarget("other.ru")}, {}, &bench.stopFlag);
        bench.live = &live;
        bench.links = &links;
        const RunOutcome outcome = bench.run(pages, anchors);
        EXPECT_EQ(outcome.end, RunEnd::Done) << name;
        EXPECT_EQ(outcome.liveWithoutTarget, 0u) << name;
        const std::vector<RowResult>& done = bench.memoryGrid.done;
        ASSERT_EQ(done.size(), 4u) << name;
        const std::vector<std::string> verdicts = {"есть", "ссылка на другую страницу", "есть",
                                                   "есть"};
        const std::vector<std::string> hrefs = {"https://mysite.ru/shop/",
                                                "https://www.mysite.ru/old-shop",
                                                "https://www.mysite.ru/old-shop",
                                                "https://other.ru/"};
        // Row i of the grid is compared with row i of the table, so results must come out in the
        // table's order on the queued paths too. The ASSERTs guard the dereferences that follow
        // them.
        for (std::size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].liveCell(), verdicts[i]) << name << ", row " << i + 1;
            ASSERT_TRUE(done[i].live) << name << ", row " << i + 1;
            EXPECT_EQ(done[i].live->href, hrefs[i]) << name << ", row " << i + 1;
            ASSERT_TRUE(done[i].link) << name << ", row " << i + 1;
            EXPECT_EQ(done[i].link->donor, links.link(i).donor) << name;
            EXPECT_EQ(done[i].link->others, links.link(i).others) << name;
            EXPECT_EQ(done[i].cells[1], indexed) << name << ": the index still asked";
        }
        // The address fetched is the table's, query included; the line's own /a is not served and
        // would have given a 404.
        EXPECT_EQ(done[0].live->url, donor.url("/a?from=table")) << name;
    }

    // No run's target: a row without an acceptor is not fetched and reads "не проверялась".
    const std::size_t before = pageRequests(donor.server().requests()).size();
    RunBench bench;
    bench.options.pageCheck = false;
    bench.options.linkCheck = false;
    bench.options.pauseRange = 0;
    // No targets at all: rows can be checked only against their own acceptors, which leaves row 4
    // with nothing to look for.
    LiveCheck live({}, {}, &bench.stopFlag);
    bench.live = &live;
    bench.links = &links;
    const RunOutcome outcome = bench.run(pages, anchors);
    EXPECT_EQ(outcome.end, RunEnd::Done);
    EXPECT_EQ(outcome.liveWithoutTarget, 1u);
    EXPECT_EQ(outcome.rowFailures, 0u) << "a row without a target is no failure";
    ASSERT_EQ(bench.memoryGrid.done.size(), 4u);
    EXPECT_EQ(bench.memoryGrid.done[2].liveCell(), "есть");
    EXPECT_EQ(bench.memoryGrid.done[3].liveCell(), "не проверялась");
    EXPECT_EQ(bench.memoryGrid.done[3].error(), "");
    // Three new page requests: /a once and /b twice, since rows 2 and 3 each fetch it for
    // themselves.
    const std::vector<std::string> requests = pageRequests(donor.server().requests());
    EXPECT_EQ(requests.size() - before, 3u) << "the fourth row's page is not fetched";
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].rfind("GET /c ", 0), std::string::npos) << requests[i];
}

// An acceptor that names no host fails its row unfetched; the run goes on.
TEST(LiveRun, AnAcceptorThatNamesNoHostFailsItsRow) {
    const DonorServer donor({{"/ok", httpResponse(kLink)}});
    // Row 1's acceptor has a scheme the check does not accept; row 2 has none and falls back to
    // the run's mysite.ru. Both name the same good page, so the difference in outcome comes from
    // the acceptor.
    const TableLinks links({{donor.url("/ok"), "ftp://mysite.ru/shop", {}}, {donor.url("/ok"), "", {}}});
    RunBench bench;
    bench.options.pageCheck = false;
    bench.options.linkCheck = false;
    bench.options.pauseRange = 0;
    LiveCheck live({*parseTarget("mysite.ru")}, {}, &bench.stopFlag);
    bench.live = &live;
    bench.links = &links;
    const RunOutcome outcome =
        bench.run({donor.url("/ok"), donor.url("/ok")}, {"Купить слона", "Купить слона"});
    EXPECT_EQ(outcome.end, RunEnd::Done);
    EXPECT_EQ(outcome.rowFailures, 1u);
    ASSERT_EQ(bench.memoryGrid.done.size(), 2u);
    // The message repeats the acceptor as the table wrote it. Below, one page request for two rows
    // shows that the failed row was turned down before any fetch.
    EXPECT_EQ(bench.memoryGrid.done[0].liveCell(), "ошибка: акцептор не понят: ftp://mysite.ru/shop");
    EXPECT_EQ(bench.memoryGrid.done[1].liveCell(), "есть");
    EXPECT_EQ(pageRequests(donor.server().requests()).size(), 1u);
}

// The live check over HTTPS (nginx of tests/services.sh): the certificate verified against the
// trusted ones, and a page whose certificate fails is not read over TLS (the http try that
// follows meets nginx's TLS port, which answers 400).
TEST(LiveOverTls, CertificateVerified) {
    const Services services = Services::find();
    // Port 0 means the services were not started; the test is then skipped, not failed, so the
    // suite still runs without them.
    if (services.tls == 0) GTEST_SKIP() << "the test servers are not running";
    // Written without a scheme so that https is tried first and http can follow on the same port.
    const std::string page = "127.0.0.1:" + std::to_string(services.tls) + "/donor.html";
    FetchSettings trusted;
    trusted.caFile = services.dir + "/tls/ca.pem";
    const LiveReport read = liveCheck(page, trusted).report;
    EXPECT_EQ(read.verdict, "есть") << read.error;
    EXPECT_EQ(read.url, "https://" + page);

    // The same page with an authority that did not sign its certificate. The 400 and the http
    // address in the report show that the answer came from the second try, so nothing was read
    // over the unverified connection.
    FetchSettings wrong;
    wrong.caFile = services.dir + "/tls/wrong-ca.pem";
    const LiveReport refused = liveCheck(page, wrong).report;
    EXPECT_EQ(refused.verdict, "");
    EXPECT_EQ(refused.url, "http://" + page);
    EXPECT_EQ(refused.error, "HTTP 400");
}

// A bare line whose https try meets a certificate that fails and whose http try is refused
// names both (the line's host is sent to nginx's TLS port and to a port nobody listens on).
TEST(LiveOverTls, CertificateFailureAndRefusedHttpBothSaid) {
    const Services services = Services::find();
    if (services.tls == 0) GTEST_SKIP() << "the test servers are not running";
    int deadPort = 0;
    {
        // The server lives just long enough to be given a port. Leaving the block destroys it, and
        // the later http try is then refused there.
        const ScriptedServer closed([](Connection&) {});
        deadPort = closed.port();
    }
    FetchSettings wrong;
    wrong.caFile = services.dir + "/tls/wrong-ca.pem";
    // Entries in libcurl's form, host:port:connect-host:connect-port. The two tries differ in
    // their default port, 443 or 80, and so can be sent to different places while the address and
    // the name being verified stay donor.test.
    wrong.connectTo = {"donor.test:443:127.0.0.1:" + std::to_string(services.tls),
                       "donor.test:80:127.0.0.1:" + std::to_string(deadPort)};
    const LiveReport r = liveCheck("donor.test/donor.html", wrong).report;
    // Neither try brought an HTTP answer, so both reasons are given in the order they were tried.
    // The url is that of the last try and shows the donor's name, not the address connected to.
    EXPECT_EQ(r.error, "https: сертификат не прошёл проверку; http: соединение отклонено");
    EXPECT_EQ(r.url, "http://donor.test/donor.html");
    EXPECT_EQ(r.verdict, "");
}

}  // namespace
