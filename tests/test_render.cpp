// Donor pages as people see them, rendered by the browser engine in the renderer program: the
// tricks that hide a link or that only scripts make or take away read in the verdict, and the
// program's life (a stop, a page that never ends, memory past the limit, a program that is not
// there) never ends the run. Needs a user other than root (tests/render-tests.sh runs it as one).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "base/StopFlag.h"
#include "live/LiveCheck.h"
#include "live/PageFetch.h"
#include "live/RenderShots.h"
#include "render/PageRenderer.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

constexpr std::string_view kLink = R"(<a href="http://mysite.test/page">купить слона</a>)";

// Serves each path its page on loopback, kept alive; 404 for any other.
ScriptedServer::Handler pages(std::map<std::string, std::string> byPath) {
    return [byPath = std::move(byPath)](Connection& c) {
        while (const std::optional<std::string> head = c.readRequest()) {
            const std::size_t from = head->find(' ') + 1;
            const std::string path = head->substr(from, head->find(' ', from) - from);
            const auto found = byPath.find(path);
            if (found != byPath.end() && found->second.starts_with("HTTP/1.1 ")) {
                if (!c.send(found->second)) return;  // an answer written whole
            } else if (found == byPath.end()) {
                if (!c.send(httpResponse("", {}, "HTTP/1.1 404 Not Found"))) return;
            } else if (!c.send(httpResponse(found->second,
                                            "Content-Type: text/html; charset=utf-8\r\n"))) {
                return;
            }
        }
    };
}

std::string page(std::string_view head, std::string_view body) {
    return "<!doctype html><html><head>" + std::string(head) + "</head><body><p>text</p>" +
           std::string(body) + "</body></html>";
}

struct Case {
    std::string name, html, verdict, hiddenBy;
};

}  // namespace

TEST(Render, VerdictsOfWhatPeopleSee) {
    const std::string link(kLink);
    const std::vector<Case> cases = {
        {"plain", page("", link), "есть", ""},
        {"inline-none",
         page("", R"(<a style="display:none" href="http://mysite.test/page">купить слона</a>)"),
         "есть, но скрыта", "display:none"},
        {"hidden-attr", page("", "<div hidden>" + link + "</div>"), "есть, но скрыта", "hidden"},
        {"class-none", page("<style>.x{display:none}</style>", "<div class=x>" + link + "</div>"),
         "есть, но скрыта", "display:none"},
        {"visibility", page("", "<div style='visibility:hidden'>" + link + "</div>"),
         "есть, но скрыта", "visibility:hidden"},
        {"opacity", page("", "<div style='opacity:0'>" + link + "</div>"), "есть, но скрыта",
         "opacity:0"},
        {"font-size", page("", "<div style='font-size:0'>" + link + "</div>"), "есть, но скрыта",
         "font-size:0"},
        {"off-page", page("", "<div style='position:absolute;left:-10000px'>" + link + "</div>"),
         "есть, но скрыта", "off-page"},
        {"clip", page("", "<div style='overflow:hidden;height:0'>" + link + "</div>"),
         "есть, но скрыта", "overflow:hidden"},
        {"removed",
         page("", "<div id=d>" + link +
                      "</div><script>document.getElementById('d')"
                      ".remove()</script>"),
         "есть, но убрана скриптом", ""},
        {"inserted",
         page("",
              "<div id=d></div><script>document.getElementById('d').innerHTML="
              "'<a href=\"http://mysite.test/page\">купить слона</a>'"
              "</script>"),
         "есть, но только после скриптов", ""},
        {"late",
         page("",
              "<div id=d></div><script>setTimeout(function(){document."
              "getElementById('d').innerHTML='<a href=\"http://mysite.test/"
              "page\">купить слона</a>'},700)</script>"),
         "есть, но только после скриптов", ""},
        {"inserted-hidden",
         page("",
              "<div id=d style='display:none'></div><script>document.getElementById('d')"
              ".innerHTML='<a href=\"http://mysite.test/page\">купить слона</a>'</script>"),
         "есть, но только после скриптов, скрыта", "display:none"},
        {"noscript", page("", "<noscript>" + link + "</noscript>"), "есть, но скрыта", "noscript"},
        {"narrow-only",
         page("<style>@media (max-width:600px){.n{display:none}}</style>",
              "<div class=n>" + link + "</div>"),
         "есть", ""},
        // The source reads an inline display:none; a script shows the link: the render decides.
        {"shown-by-script",
         page("", R"(<a id=l style="display:none" href="http://mysite.test/page">купить слона</a>)"
                  "<script>document.getElementById('l').style.display='inline'</script>"),
         "есть", ""},
        // A page that names no encoding, in UTF-8 and in the Russian web's own set: read as the
        // live check reads it, not as the engine would guess.
        {"undeclared-utf8",
         httpResponse(page("", std::string(kLink)), "Content-Type: text/html\r\n"), "есть", ""},
        {"undeclared-1251",
         httpResponse(cp(page("", std::string(kLink))), "Content-Type: text/html\r\n"), "есть", ""},
        {"none-anywhere", page("", "<a href='http://other.test/'>x</a>"), "нет ссылки", ""},
    };
    std::map<std::string, std::string> byPath;
    for (const Case& c : cases) byPath["/" + c.name] = c.html;
    const ScriptedServer server(pages(byPath));
    LiveCheck live({*parseTarget("mysite.test")});
    ASSERT_EQ(live.setRendering({}), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LiveOutcome outcome =
            live.check("http://" + server.hostPort() + "/" + c.name, "купить слона", true);
        ASSERT_FALSE(outcome.stopped);
        EXPECT_EQ(outcome.report.error, "");
        EXPECT_EQ(outcome.report.verdict, c.verdict);
        ASSERT_TRUE(outcome.report.render);
        EXPECT_EQ(outcome.report.render->error, "");
        EXPECT_EQ(outcome.report.render->hiddenBy, c.hiddenBy);
        EXPECT_FALSE(outcome.report.render->budgetReached);
        // The rule's least wait after the load, and a link a timer makes 0.7 s after it found.
        EXPECT_GE(outcome.report.render->waitedMs, 1500);
    }
}

TEST(Render, PictureOfThePageWithTheLinkOutlined) {
    const ScriptedServer server(
        pages({{"/tall", page("", "<div style='height:9000px'></div>" + std::string(kLink))}}));
    const TempDir dir;
    LiveCheck live({*parseTarget("mysite.test")});
    ASSERT_EQ(live.setRendering({}), "");
    live.setScreenshots(dir.path().string(), false);
    LiveOutcome outcome = live.check("http://" + server.hostPort() + "/tall", "купить слона", true);
    live.keepScreenshot(outcome.report, 7);
    ASSERT_TRUE(outcome.report.render);
    EXPECT_EQ(outcome.report.render->error, "");
    const std::string name = outcome.report.render->screenshot;
    ASSERT_TRUE(name.starts_with("row-7-") && name.ends_with("Z.png")) << name;
    const std::string png = readFile(dir.file(name));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The IHDR chunk: width and height, big-endian, from byte 16.
    const auto word = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(word(16), 1366);
    EXPECT_EQ(word(20), 6000);  // the page is taller: cut at the most a picture takes
    // Only losses: a link plainly there gets none.
    live.setScreenshots(dir.path().string(), true);
    outcome.report.render->screenshot.clear();
    live.keepScreenshot(outcome.report, 8);
    EXPECT_EQ(outcome.report.render->screenshot, "");
}

TEST(Render, TheProgramsLifeNeverEndsTheRun) {
    const ScriptedServer server(pages({
        {"/plain", page("", std::string(kLink))},
        {"/busy", page("", "<script>for(;;){}</script>")},
        {"/greedy", page("", "<script>var a=[];for(;;){a.push(new Array(1e6).fill(1))}</script>")},
    }));
    const std::string base = "http://" + server.hostPort();
    {
        // A page whose script never ends: its budget, then the next page in a new renderer.
        RendererSettings settings;
        settings.budget = std::chrono::seconds(3);
        PageRenderer renderer(settings);
        ASSERT_EQ(renderer.start(), "");
        const PageRender busy = renderer.render(base + "/busy");
        EXPECT_FALSE(busy.page);
        EXPECT_EQ(busy.error, "страница не отрисована: отрисовка заняла больше 3 с");
        const PageRender next = renderer.render(base + "/plain");
        ASSERT_TRUE(next.page) << next.error;
        EXPECT_EQ(next.page->links.size(), 1u);
    }
    {
        // Memory past the limit: the whole group killed, said as such.
        RendererSettings settings;
        settings.memoryBytes = std::size_t{400} << 20;
        settings.heapMiB = 4096;
        PageRenderer renderer(settings);
        const PageRender greedy = renderer.render(base + "/greedy");
        EXPECT_FALSE(greedy.page);
        EXPECT_EQ(greedy.error,
                  "страница не отрисована: отрисовке не хватило памяти (больше 400 МБ)");
    }
    {
        // A stop ends a render under way at once.
        StopFlag stop;
        PageRenderer renderer({}, &stop);
        ASSERT_EQ(renderer.start(), "");
        std::thread stopper([&] {
            // Once the page is asked for, the render is under way.
            EXPECT_TRUE(waitUntil(
                [&] {
                    for (const std::string& head : server.requests())
                        if (head.starts_with("GET /busy")) return true;
                    return false;
                },
                std::chrono::seconds(60), "the renderer asking for the page"));
            stop.request();
        });
        const auto began = std::chrono::steady_clock::now();
        const PageRender slow = renderer.render(base + "/busy");
        stopper.join();
        EXPECT_TRUE(slow.stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    }
    {
        RendererSettings settings;
        settings.program = "/nonexistent/veldorik-page-renderer";
        PageRenderer renderer(settings);
        EXPECT_EQ(renderer.start(), "программа отрисовки veldorik-page-renderer не запускается");
        LiveCheck live({*parseTarget("mysite.test")});
        EXPECT_NE(live.setRendering(settings), "");
        // Without a renderer the source's verdict stands, as without rendering.
        const LiveOutcome plain = live.check(base + "/plain", "купить слона", true);
        EXPECT_EQ(plain.report.verdict, "есть");
        EXPECT_FALSE(plain.report.render);
    }
}

// Every request of the engine goes through the guard: a page answered from a public address
// (127.0.0.1 counts as one here) reaches no local one by any way a page has, the name that
// leads there and the IPv6 form of loopback included; the same page from a local address
// reaches them all (so the page does try each).
TEST(Render, NoRequestOfAPublicPageReachesALocalAddress) {
    std::atomic<int> reachedInside{0};
    const ScriptedServer inside([&](Connection& c) {
        while (c.readRequest()) {
            ++reachedInside;
            c.send(httpResponse("x", "Access-Control-Allow-Origin: *\r\n"));
        }
    });
    const std::string q = std::to_string(inside.port());
    const std::string mapped = "http://[::ffff:127.0.0.1]:" + q;
    const std::string named = "http://inside.test:" + q;
    const std::string tries = "<img src='" + mapped + "/img'><img src='http://127.0.0.2:" + q +
                              "/img'>"
                              "<iframe src='" +
                              named +
                              "/frame'></iframe><script src='/redirect'></script><script>"
                              "fetch('" +
                              mapped +
                              "/fetch').catch(function(){});"
                              "var x=new XMLHttpRequest();x.open('GET','" +
                              named +
                              "/xhr');x.send();"
                              "try{new WebSocket('ws://[::ffff:127.0.0.1]:" +
                              q +
                              "/ws')}catch(e){}"
                              "new Worker('/worker.js');</script>" +
                              std::string(kLink);
    const ScriptedServer donor(pages({
        {"/page", page("", tries)},
        {"/redirect",
         "HTTP/1.1 302 Found\r\nLocation: " + mapped + "/redirected\r\nContent-Length: 0\r\n\r\n"},
        {"/worker.js", httpResponse("fetch('" + mapped + "/worker').catch(function(){});",
                                    "Content-Type: text/javascript\r\n")},
    }));
    FetchSettings publicFirst;
    publicFirst.resolve = {"inside.test:" + q + ":[::ffff:127.0.0.1]"};
    publicFirst.classify = [](std::string_view ip) {
        return ip == "127.0.0.1" ? AddressClass::Public : addressClass(ip);
    };
    LiveCheck guarded({*parseTarget("mysite.test")}, publicFirst);
    ASSERT_EQ(guarded.setRendering({}), "");
    const LiveOutcome seen =
        guarded.check("http://" + donor.hostPort() + "/page", "купить слона", true);
    EXPECT_EQ(seen.report.verdict, "есть");
    EXPECT_EQ(reachedInside.load(), 0);
    // img twice, frame, redirect, fetch, XHR, WebSocket, the worker's fetch.
    EXPECT_GE(guarded.renderer()->refused(), 7);

    FetchSettings asIs;
    asIs.resolve = publicFirst.resolve;
    LiveCheck open({*parseTarget("mysite.test")}, asIs);
    ASSERT_EQ(open.setRendering({}), "");
    EXPECT_EQ(
        open.check("http://" + donor.hostPort() + "/page", "купить слона", true).report.verdict,
        "есть");
    EXPECT_GE(reachedInside.load(), 7);
}

// The checker with --render: the verdict of the page as people see it, the note in JSON Lines,
// pictures of the losses only, and with --evidence the picture of a lost link beside its page.
TEST(Render, CheckerRendersAndKeepsPicturesOfLosses) {
    const ScriptedServer donor(pages({
        {"/plain", page("", std::string(kLink))},
        {"/hidden", page("", "<div hidden>" + std::string(kLink) + "</div>")},
        {"/gone", page("", "<p>no link here</p>")},
    }));
    TempDir dir;
    const std::string base = "http://" + donor.hostPort();
    writeFile(dir.file("pages"), base + "/plain\n" + base + "/hidden\n" + base + "/gone\n");
    writeFile(dir.file("anchors"), "купить слона\nкупить слона\nкупить слона\n");
    ASSERT_EQ(
        runCli(dir, {"--no-page", "--no-link", "--live", "--render", "--target", "mysite.test",
                     "--pause-max", "0", "--format", "jsonl", "--no-history", "--screenshots",
                     dir.file("shots"), "--screenshots-of", "losses", "--evidence",
                     dir.file("evidence"), dir.file("pages"), dir.file("anchors")}),
        0)
        << readFile(dir.file("stderr"));
    std::vector<nlohmann::json> rows;
    const std::string out = readFile(dir.file("stdout"));
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        rows.push_back(nlohmann::json::parse(out.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(rows.size(), 3u) << out;
    EXPECT_EQ(rows[0]["live"]["verdict"], "есть") << rows[0];
    EXPECT_TRUE(rows[0]["live"]["render"]["hidden_by"].is_null()) << rows[0];
    EXPECT_TRUE(rows[0]["live"]["render"]["screenshot"].is_null()) << rows[0];
    EXPECT_EQ(rows[1]["live"]["verdict"], "есть, но скрыта") << rows[1];
    EXPECT_EQ(rows[1]["live"]["render"]["verdict"], "есть") << rows[1];
    EXPECT_EQ(rows[1]["live"]["render"]["hidden_by"], "hidden") << rows[1];
    const std::string shot = rows[1]["live"]["render"]["screenshot"].get<std::string>();
    EXPECT_TRUE(shot.starts_with("row-2-")) << shot;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "shots" / shot));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "shots"),
                            std::filesystem::directory_iterator()),
              2);
    // The lost link's evidence: its page, its record and a copy of its picture, named there.
    EXPECT_EQ(rows[2]["live"]["verdict"], "нет ссылки") << rows[2];
    const std::string gone = rows[2]["live"]["render"]["screenshot"].get<std::string>();
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "evidence"))
        kept.push_back(entry.path().filename().string());
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 3u);
    const std::string stem = kept[0].substr(0, kept[0].size() - 5);  // "….html"
    EXPECT_EQ(kept, (std::vector<std::string>{stem + ".html", stem + ".json", stem + ".png"}));
    const nlohmann::json record =
        nlohmann::json::parse(readFile((dir.path() / "evidence" / (stem + ".json")).string()));
    EXPECT_EQ(record["screenshot"], stem + ".png");
    EXPECT_EQ(readFile((dir.path() / "evidence" / (stem + ".png")).string()),
              readFile((dir.path() / "shots" / gone).string()));
}

// With the user's proxy, the guard asks it for what the engine wants, a name only it knows
// included (as the live check's fetches through it do).
TEST(Render, ThroughTheUsersProxy) {
    const ScriptedServer userProxy([](Connection& c) {
        while (const std::optional<std::string> head = c.readRequest()) {
            const bool style = head->find(".css ") != std::string::npos;
            if (!c.send(httpResponse(style ? "a{color:red}"
                                           : page("<link rel=stylesheet "
                                                  "href='/site.css'>",
                                                  std::string(kLink)),
                                     style ? "Content-Type: text/css\r\n"
                                           : "Content-Type: text/html; charset=utf-8\r\n")))
                return;
        }
    });
    LiveCheck live({*parseTarget("mysite.test")});
    live.setProxy("127.0.0.1", userProxy.port());
    ASSERT_EQ(live.setRendering({}), "");
    const LiveOutcome seen = live.check("http://donor.invalid/page", "купить слона", true);
    EXPECT_EQ(seen.report.verdict, "есть") << seen.report.error;
    ASSERT_TRUE(seen.report.render);
    EXPECT_EQ(seen.report.render->error, "");
    EXPECT_EQ(seen.report.render->verdict, "есть");
    bool styleAsked = false;
    for (const std::string& head : userProxy.requests())
        styleAsked = styleAsked || head.starts_with("GET http://donor.invalid:80/site.css ");
    EXPECT_TRUE(styleAsked) << "the page's style asked of the user's proxy";
}
