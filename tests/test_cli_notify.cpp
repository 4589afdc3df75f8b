// The checker's notifications: real runs over a loopback search engine whose index loses pages,
// a real history, a fake Bot API and a real SMTP server on loopback.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "CliProcess.h"
#include "NotifyServers.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "html/Queries.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// One constant for the settings file and for the checks that stderr never shows the token, so the
// two can't drift apart.
constexpr std::string_view kToken = "123456:SECRET-TOKEN";

// A search engine that finds every page but those whose request names a word of `gone`.
class ShrinkingIndex {
public:
    // The new words replace the old ones and are not added to them: lose({"three"}) followed by
    // lose({"one"}) brings the page three.ru back. Until the first call everything is found.
    void lose(std::set<std::string> words) {
        const std::lock_guard lock(m_mutex);
        m_gone = std::move(words);
    }
    // The search host's address must stay at index 1, where the proxy test takes it from. All runs
    // in one directory share the same history file, which is what lets a later run see a loss.
    std::vector<std::string> args(const TempDir& dir, std::vector<std::string> more) const {
        std::vector<std::string> all = {"--search-host", m_server.hostPort(),
                                        "--pause-max",   "0",
                                        "--history",     dir.file("history.sqlite3")};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    std::size_t requests() const { return m_server.requests().size(); }

private:
    // The words are looked for in the whole request head, so "one" takes away both the page query
    // and the link query for one.ru. The lock is needed because the server calls this while the
    // test may be calling lose().
    bool gone(const std::string& head) const {
        const std::lock_guard lock(m_mutex);
        for (const std::string& word : m_gone)
            if (head.find(word) != std::string::npos) return true;
        return false;
    }

    // Mutable because gone() is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::set<std::string> m_gone;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the mutex
    // and the words exist before the server can call the handler and outlive it. Any answer
    // without the not-found marker counts as found, so a bare page is enough.
    ScriptedServer m_server{[this](Connection& c) {
        while (auto head = c.readRequest())
            c.send(httpResponse(gone(*head) ? std::string(notFoundMarker())
                                            : std::string("<html>results</html>")));
    }};
};

// The settings file of both channels, private to the user.
std::string writeSettings(const TempDir& dir, const FakeBotApi& bot, const SmtpSink& smtp,
                          mode_t mode = 0600) {
    // The mode is set with chmod after the file is written, so it is exactly the one asked for
    // whatever the umask of the test run is.
    const std::string path = dir.file("notify.conf");
    writeFile(path, "[telegram]\ntoken = " + std::string(kToken) +
                        "\nchat = 42\napi = " + bot.api() + "\n[mail]\nserver = " + smtp.server() +
                        "\nfrom = robot@example.ru\nto = me@example.ru\n");
    ::chmod(path.c_str(), mode);
    return path;
}

std::string err(const TempDir& dir) { return readFile(dir.file("stderr")); }

}  // namespace

// What is wrong with the command line or the settings file stops the run before it asks
// anything.
TEST(CliNotify, UsageAndTheSettingsFile) {
    TempDir dir;
    ShrinkingIndex index;
    FakeBotApi bot;
    SmtpSink smtp(dir);
    writeFile(dir.file("pages"), "a.ru\n");
    const std::string settings = writeSettings(dir, bot, smtp);
    const auto run = [&](std::vector<std::string> more) {
        more.push_back(dir.file("pages"));
        return runCli(dir, index.args(dir, more));
    };
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--notify", settings, "--no-history"},
         "--notify needs the history, which --no-history turns off: it keeps which losses were "
         "told"},
        {{"--notify-digest"}, "--notify-digest goes with --notify FILE"},
        {{"--notify", dir.file("none.conf")}, "cannot read " + dir.file("none.conf") + ": "},
    };
    for (const Case& c : cases) {
        // These runs name a port where nothing listens, and status 2 with the expected text shows
        // that they stopped at the arguments before any query could fail.
        std::vector<std::string> args = {"--search-host", "127.0.0.1:1", dir.file("pages")};
        args.insert(args.begin(), c.args.begin(), c.args.end());
        EXPECT_EQ(runCli(dir, args), 2) << c.said;
        EXPECT_TRUE(contains(err(dir), c.said)) << err(dir);
    }
    ::chmod(settings.c_str(), 0644);
    // 0644 lets the group and others read the file, which is enough for a refusal; the message
    // must give the command that mends it.
    EXPECT_EQ(run({"--notify", settings}), 2);
    EXPECT_TRUE(contains(err(dir),
                         "holds secrets but others may read it: make it private with "
                         "chmod 600 " +
                             settings))
        << err(dir);
    writeFile(settings, "[telegram]\ntoken = " + std::string(kToken) + "\nchat = 1\nchats = 2\n");
    ::chmod(settings.c_str(), 0600);
    EXPECT_EQ(run({"--notify", settings}), 2);
    EXPECT_TRUE(contains(err(dir), "notify.conf line 4: unknown key 'chats' in [telegram]"))
        << err(dir);
    EXPECT_FALSE(contains(err(dir), kToken));
    // Covers the two runs above that were pointed at the live index: a refused settings file means
    // not one query.
    EXPECT_EQ(index.requests(), 0u) << "nothing asked";
    EXPECT_TRUE(bot.posts().empty());
}

// --test-notify: a test message on every channel, which worked said; 5 when one did not, its
// secret never said; by the proxy asked for.
TEST(CliNotify, TestMessageOnEveryChannel) {
    TempDir dir;
    FakeBotApi bot;
    SmtpSink smtp(dir);
    // Without a listening mail server the checks of its messages would mean nothing, so the test
    // ends here.
    ASSERT_NE(smtp.port(), 0);
    const std::string settings = writeSettings(dir, bot, smtp);
    EXPECT_EQ(runCli(dir, {"--test-notify", settings}), 0) << err(dir);
    EXPECT_TRUE(contains(err(dir),
                         "veldorik-check: the test message went by telegram\n"
                         "veldorik-check: the test message went by mail\n"))
        << err(dir);
    ASSERT_EQ(bot.texts().size(), 1u);
    EXPECT_TRUE(bot.texts()[0].starts_with("Veldorik: проверка уведомлений\n"));
    ASSERT_EQ(smtp.messages().size(), 1u);
    EXPECT_EQ(smtp.messages()[0]["subject"], "Veldorik: проверка уведомлений");

    // From here on the bot answers each post with this 401, until it is given an empty answer and
    // works normally again.
    bot.refuse(httpResponse(R"({"ok":false,"description":"Unauthorized"})", "",
                            "HTTP/1.1 401 Unauthorized"));
    EXPECT_EQ(runCli(dir, {"--test-notify", settings}), 5);
    EXPECT_TRUE(contains(err(dir),
                         "veldorik-check: the test message could not go by telegram: "
                         "HTTP 401 (Unauthorized)\n"))
        << err(dir);
    EXPECT_FALSE(contains(err(dir), kToken));
    EXPECT_EQ(smtp.messages().size(), 2u) << "the other channel was tried all the same";

    // The Bot API's address nobody answers at, the fake itself as the HTTP proxy on the way.
    bot.refuse({});
    writeFile(settings, "[telegram]\ntoken = t\nchat = 1\napi = http://127.0.0.1:1\n");
    const std::string proxy = bot.api().substr(7);
    EXPECT_EQ(runCli(dir, {"--test-notify", settings, "--proxy", proxy}), 0) << err(dir);
    ASSERT_EQ(bot.posts().size(), 3u);
    // The third post, after the good one and the refused one. A proxy gets the full address in the
    // request line, which shows the way it went; "bott" is "bot" followed by the token t.
    EXPECT_EQ(bot.posts()[2].path, "http://127.0.0.1:1/bott/sendMessage");
    EXPECT_EQ(runCli(dir, {"--test-notify", settings, "--links", "x"}), 2);
}

// Runs of the checker: nothing told until a loss, the loss told once on each channel, a
// channel that fails gives 5 (4 with --fail-on-loss and a loss), and its losses are told the
// next run; history --lost lists what is lost.
TEST(CliNotify, RunsTellNewLossesOnce) {
    TempDir dir;
    ShrinkingIndex index;
    FakeBotApi bot;
    SmtpSink smtp(dir);
    ASSERT_NE(smtp.port(), 0);
    const std::string settings = writeSettings(dir, bot, smtp);
    writeFile(dir.file("pages"), "one.ru\ntwo.ru\nthree.ru\n");
    writeFile(dir.file("anchors"), "слон\nкит\nкот\n");
    const auto run = [&](std::vector<std::string> more) {
        more.insert(more.end(), {"--notify", settings, dir.file("pages"), dir.file("anchors")});
        return runCli(dir, index.args(dir, more));
    };
    // The first run only lays down the history. It can find no loss, so the message comes from
    // --notify-digest alone, as the next run without it shows.
    ASSERT_EQ(run({"--notify-digest"}), 0) << err(dir);
    ASSERT_EQ(bot.texts().size(), 1u) << "the digest, though nothing was lost";
    EXPECT_TRUE(bot.texts()[0].starts_with("Veldorik: новых потерь нет\n")) << bot.texts()[0];
    ASSERT_EQ(run({}), 0) << err(dir);
    EXPECT_EQ(bot.texts().size(), 1u) << "no loss: nothing";
    index.lose({"three"});
    ASSERT_EQ(run({}), 0) << err(dir);
    ASSERT_EQ(bot.texts().size(), 2u);
    EXPECT_TRUE(bot.texts()[1].starts_with("Veldorik: потеряно ссылок: 1\n"));

    // "three" is no longer among the lost words, so this run has both a new loss, one.ru, and a
    // return, three.ru.
    index.lose({"one"});
    ASSERT_EQ(run({"--report", dir.file("report.xlsx")}), 0) << err(dir);
    EXPECT_TRUE(contains(err(dir),
                         "veldorik-check: notified by telegram: 1 new loss\n"
                         "veldorik-check: notified by mail: 1 new loss\n"))
        << err(dir);
    ASSERT_EQ(bot.texts().size(), 3u);
    ASSERT_EQ(smtp.messages().size(), 3u);
    // The third mail, after the digest and the loss of three.ru.
    const auto mail = smtp.messages()[2];
    EXPECT_EQ(mail["subject"], "Veldorik: потеряно ссылок: 1");
    EXPECT_TRUE(contains(mail["body"],
                         "- one.ru «слон»: страница в Яше: есть в индексе → нет в "
                         "индексе; ссылка в Яше: есть в индексе → нет в индексе; с "))
        << mail["body"];
    EXPECT_TRUE(contains(mail["body"], "\nВернулись (1):\n- three.ru «кот»: потеряна с "))
        << mail["body"];
    ASSERT_EQ(mail["attachments"].size(), 1u) << "the run's report";
    EXPECT_GT(mail["attachments"][0]["size"].get<int>(), 1000);

    ASSERT_EQ(run({}), 0) << err(dir);
    EXPECT_EQ(bot.texts().size(), 3u) << "the same loss again: nothing";
    EXPECT_EQ(smtp.messages().size(), 3u);

    // one.ru stays lost and has been told already, so two.ru is the only new loss. Mail takes it
    // while telegram fails, and from here the two channels differ in what they still have to tell.
    index.lose({"one", "two"});
    bot.refuse(httpResponse("", "", "HTTP/1.1 502 Bad Gateway"));
    EXPECT_EQ(run({"--fail-on-loss"}), 4) << "a loss outweighs a channel that failed";
    EXPECT_TRUE(contains(err(dir),
                         "veldorik-check: warning: the telegram notification could not "
                         "be sent: HTTP 502; its losses are told the next run\n"))
        << err(dir);
    EXPECT_FALSE(contains(err(dir), kToken));
    EXPECT_EQ(smtp.messages().size(), 4u);
    // Nothing new was lost, but telegram still owes two.ru and is tried again; without
    // --fail-on-loss its failure decides the status.
    EXPECT_EQ(run({}), 5) << "still untold on telegram, which still fails";
    EXPECT_EQ(bot.posts().size(), 5u);
    bot.refuse({});
    ASSERT_EQ(run({}), 0) << err(dir);
    // Refused posts are counted too: three told, two refused, and this one that gets through.
    ASSERT_EQ(bot.texts().size(), 6u);
    EXPECT_TRUE(
        bot.texts().back().starts_with("Veldorik: потеряно ссылок: 1\n\nПотеряны (1):\n"
                                       "- two.ru «кит»: "))
        << bot.texts().back();
    EXPECT_EQ(smtp.messages().size(), 4u) << "mail had told it";

    ASSERT_EQ(runCli(dir, {"history", "--history", dir.file("history.sqlite3"), "--lost"}), 0);
    const std::string lost = readFile(dir.file("stdout"));
    EXPECT_TRUE(
        lost.starts_with("▼ one.ru «слон»: страница в Яше: есть в индексе → нет в "
                         "индексе; ссылка в Яше: есть в индексе → нет в индексе; с "))
        << lost;
    EXPECT_TRUE(contains(lost, "\r\n▼ two.ru «кит»: ")) << lost;
    // Two lines for one.ru and two.ru; three.ru came back and must not be listed.
    EXPECT_EQ(std::count(lost.begin(), lost.end(), '\n'), 2);
    ASSERT_EQ(runCli(dir, {"history", "--history", dir.file("history.sqlite3"), "--lost",
                           "--format", "jsonl"}),
              0);
    // Only the first line is parsed, since the output holds one JSON object for each lost row.
    const auto first = nlohmann::json::parse(
        readFile(dir.file("stdout")).substr(0, readFile(dir.file("stdout")).find('\n')));
    EXPECT_EQ(first["page"], "one.ru");
    EXPECT_EQ(first["lost"], (nlohmann::json{"page_index", "link_index"}));
    EXPECT_EQ(first["previous"]["link_verdict"], "есть в индексе");
    EXPECT_EQ(runCli(dir, {"history", "--lost", "--changed"}), 2);
}

// The channels go as the run's requests went: through the proxy when it answered its probe
// (tinyproxy of tests/services.sh), direct when it was dropped.
TEST(CliNotify, ByTheRunsProxyRule) {
    const Services services = Services::find();
    // The proxy is a real one started outside the test, so without it the test is skipped rather
    // than failed.
    if (services.proxy == 0) GTEST_SKIP() << "the test servers are not running";
    TempDir dir;
    ShrinkingIndex index;
    FakeBotApi bot;
    const std::string settings = dir.file("notify.conf");
    writeFile(settings, "[telegram]\ntoken = " + std::string(kToken) +
                            "\nchat = 42\napi = " + bot.api() + "\n");
    ::chmod(settings.c_str(), 0600);
    writeFile(dir.file("pages"), "one.ru\ntwo.ru\n");
    // The probe page is on the fake search engine itself, whose address is at index 1 of its
    // arguments and which answers any path.
    const std::string probe = "http://" + index.args(dir, {})[1] + "/probe";
    const auto run = [&](const std::string& proxy) {
        return runCli(dir, index.args(dir, {"--no-link", "--notify", settings, "--proxy", proxy,
                                            "--probe-url", probe, dir.file("pages")}));
    };
    const std::string tinyproxy = "127.0.0.1:" + std::to_string(services.proxy);
    const std::string log = services.dir + "/tinyproxy.log";
    ASSERT_EQ(run(tinyproxy), 0) << err(dir);
    index.lose({"one"});
    // The log is measured after the first run, so that only lines added by the second one are
    // searched for the post.
    const std::size_t before = readFile(log).size();
    ASSERT_EQ(run(tinyproxy), 0) << err(dir);
    // The first run had no loss to tell, so this is the only post so far.
    ASSERT_EQ(bot.posts().size(), 1u);
    EXPECT_TRUE(contains(readFile(log).substr(before), "POST " + bot.api() + "/bot"))
        << "through the proxy the run kept";

    // It accepts connections and closes them at once, so the probe through it fails and the run
    // goes on without a proxy.
    const ScriptedServer deadProxy([](Connection& c) { c.close(); });
    index.lose({"one", "two"});
    ASSERT_EQ(run(deadProxy.hostPort()), 0) << err(dir);
    EXPECT_TRUE(contains(err(dir), "failed on the probe page")) << err(dir);
    ASSERT_EQ(bot.posts().size(), 2u) << "direct, as the run went once the proxy was dropped";
    // one.ru was told in the run before, so only two.ru is named. There is no link part because
    // the runs have --no-link.
    EXPECT_TRUE(
        bot.texts()[1].starts_with("Veldorik: потеряно ссылок: 1\n\nПотеряны (1):\n"
                                   "- two.ru: страница в Яше: есть в индексе → нет "
                                   "в индексе; с "))
        << bot.texts()[1];
}
