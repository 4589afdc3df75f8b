// robots.txt as Yandex's main indexing robot reads it: Yandex's own examples as the oracle, then
// Protego (Debian's python3-protego, a reader that is not ours) as a second opinion where it
// reads as Yandex does.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReferenceScripts.h"
#include "TestSupport.h"
#include "robots/RobotsTxt.h"

using namespace veldorik::robots;
using namespace veldorik::test;

namespace {

struct Case {
    std::string address;
    bool allowed;
    std::string rule;  // the deciding rule, "" when none matched
};

void expectDecisions(const std::string& file, const std::string& group,
                     const std::vector<Case>& cases) {
    const RobotsTxt robots = RobotsTxt::parse(file);
    EXPECT_EQ(robots.group(), group) << file;
    for (const Case& c : cases) {
        const Decision d = robots.decide(c.address);
        EXPECT_EQ(d.allowed, c.allowed) << file << "\n" << c.address;
        EXPECT_EQ(d.rule, c.rule) << file << "\n" << c.address;
        EXPECT_EQ(d.group, group);
    }
}

}  // namespace

// Yandex's examples of Allow and Disallow ("Disallow and Allow directives"), each with the
// addresses its comment names: a prefix, the query matched too, the longest rule deciding
// whatever the order in the file, an Allow winning a tie, an empty Disallow closing nothing and
// an empty Allow no rule at all.
TEST(Robots, YandexsAllowAndDisallowExamples) {
    expectDecisions("User-agent: Yandex\nDisallow: / # prohibits crawling of the entire site\n",
                    "Yandex", {{"/", false, "Disallow: /"}, {"/a/b.html", false, "Disallow: /"}});
    expectDecisions("User-agent: Yandex\nDisallow: /catalogue\n", "Yandex",
                    {{"/catalogue", false, "Disallow: /catalogue"},
                     {"/catalogue/x", false, "Disallow: /catalogue"},
                     {"/catalogue?id=1", false, "Disallow: /catalogue"},
                     {"/catalog", true, ""}});
    expectDecisions("User-agent: Yandex\nDisallow: /page?\n", "Yandex",
                    {{"/page?id=1", false, "Disallow: /page?"}, {"/page", true, ""}});
    expectDecisions("User-agent: Yandex\nAllow: /cgi-bin\nDisallow: /\n", "Yandex",
                    {{"/cgi-bin/a.pl", true, "Allow: /cgi-bin"}, {"/about", false, "Disallow: /"}});
    expectDecisions("User-agent: Yandex\nAllow: /\nAllow: /catalog/auto\nDisallow: /catalog\n",
                    "Yandex",
                    {{"/", true, "Allow: /"},
                     {"/catalog/moto", false, "Disallow: /catalog"},
                     {"/catalog/auto/x", true, "Allow: /catalog/auto"}});
    expectDecisions("User-agent: Yandex\nAllow: /\nDisallow: /\n", "Yandex",
                    {{"/anything", true, "Allow: /"}});
    expectDecisions("User-agent: Yandex\nAllow: /archive\nDisallow: /\n", "Yandex",
                    {{"/archive/2020", true, "Allow: /archive"}, {"/news", false, "Disallow: /"}});
    expectDecisions(
        "User-agent: Yandex\n"
        "Allow: /obsolete/private/*.html$ # allows HTML files in /obsolete/private/...\n"
        "Disallow: /*.php$  # prohibits all '*.php' on the site\n"
        "Disallow: /*/private/ # prohibits all subpaths with '/private/'\n"
        "Disallow: /*/old/*.zip$ # prohibits all '*.zip' with '/old/' in the path\n",
        "Yandex",
        {{"/obsolete/private/a.html", true, "Allow: /obsolete/private/*.html$"},
         {"/obsolete/private/a.htm", false, "Disallow: /*/private/"},
         {"/index.php", false, "Disallow: /*.php$"},
         {"/index.php?x=1", true, ""},
         {"/a/old/b.zip", false, "Disallow: /*/old/*.zip$"},
         {"/a/old/b.zip.txt", true, ""}});
    expectDecisions("User-agent: Yandex\nDisallow: /add.php?*user=\n", "Yandex",
                    {{"/add.php?user=1", false, "Disallow: /add.php?*user="},
                     {"/add.php?a=1&user=2", false, "Disallow: /add.php?*user="},
                     {"/add.php", true, ""}});
    expectDecisions("User-agent: Yandex\nDisallow: # the same as Allow: /\n", "Yandex",
                    {{"/", true, ""}, {"/x", true, ""}});
    expectDecisions("User-agent: Yandex\nAllow: # not taken into account\nDisallow: /x\n", "Yandex",
                    {{"/", true, ""}, {"/x", false, "Disallow: /x"}});
}

// Yandex's examples of `*` and `$` ("Using the special characters * and $"): `*` any run of
// characters, none too, and already at the end of every rule; `$` ends the rule.
TEST(Robots, YandexsSpecialCharacterExamples) {
    expectDecisions("User-agent: Yandex\nDisallow: /cgi-bin/*.aspx\nDisallow: /*private\n",
                    "Yandex",
                    {{"/cgi-bin/example.aspx", false, "Disallow: /cgi-bin/*.aspx"},
                     {"/cgi-bin/private/test.aspx", false, "Disallow: /cgi-bin/*.aspx"},
                     {"/private", false, "Disallow: /*private"},
                     {"/cgi-bin/private", false, "Disallow: /*private"},
                     {"/cgi-bin/example.asp", true, ""}});
    // The parts on either side of a `*` never overlap in the address.
    expectDecisions("User-agent: Yandex\nDisallow: /ab*ba$\nDisallow: /x*y*xy\n", "Yandex",
                    {{"/aba", true, ""},
                     {"/abba", false, "Disallow: /ab*ba$"},
                     {"/xyxy", false, "Disallow: /x*y*xy"},
                     {"/xy", true, ""},
                     {"/xyx", true, ""}});
    expectDecisions("User-agent: Yandex\nDisallow: /example$\n", "Yandex",
                    {{"/example", false, "Disallow: /example$"}, {"/example.html", true, ""}});
    for (const std::string rule : {"/example", "/example*", "/example*$"})
        expectDecisions("User-agent: Yandex\nDisallow: " + rule + "\n", "Yandex",
                        {{"/example", false, "Disallow: " + rule},
                         {"/example.html", false, "Disallow: " + rule},
                         {"/exampl", true, ""}});
}

// Yandex's example of robots' groups ("The User-agent directive"), read by the main indexing
// robot: YandexBot's group, else exactly Yandex's, else `*`'s, else no rules at all.
TEST(Robots, TheGroupOfTheMainIndexingRobot) {
    const std::string all =
        "User-agent: YandexBot # will be used only by the main indexing bot\n"
        "Disallow: /*id=\n\n"
        "User-agent: Yandex # will be used by all Yandex bots\n"
        "Disallow: /*sid= # except the main indexing bot\n\n"
        "User-agent: * # will not be used by Yandex bots\n"
        "Disallow: /cgi-bin\n";
    expectDecisions(all, "YandexBot",
                    {{"/a?id=1", false, "Disallow: /*id="},
                     {"/a?sid=1", false, "Disallow: /*id="},
                     {"/cgi-bin", true, ""}});
    const std::string noBot = all.substr(all.find("User-agent: Yandex #"));
    expectDecisions(
        noBot, "Yandex",
        {{"/a?sid=1", false, "Disallow: /*sid="}, {"/a?id=1", true, ""}, {"/cgi-bin", true, ""}});
    const std::string starOnly = all.substr(all.find("User-agent: *"));
    expectDecisions(starOnly, "*", {{"/cgi-bin/a", false, "Disallow: /cgi-bin"}});
    // Other Yandex robots' groups are theirs; a bot with a group without rules is open.
    expectDecisions(
        "User-agent: YandexImages\nDisallow: /\n\nUser-agent: YandexBotX\n"
        "Disallow: /\n\n" +
            starOnly,
        "*", {{"/", true, ""}, {"/cgi-bin", false, "Disallow: /cgi-bin"}});
    expectDecisions("User-agent: YandexImages\nDisallow: /\n", "", {{"/", true, ""}});
    expectDecisions("User-agent: YandexBot\nDisallow:\n\nUser-agent: *\nDisallow: /\n", "YandexBot",
                    {{"/", true, ""}});
    expectDecisions("", "", {{"/", true, ""}});
    // Letter case aside; several groups of one token merged; several names in one group.
    expectDecisions(
        "User-agent: YANDEX\nDisallow: /a\n\nUser-agent: Googlebot\n"
        "User-agent: yandex\nDisallow: /b\n\nUser-agent: Googlebot\nDisallow: /c\n",
        "Yandex", {{"/a", false, "Disallow: /a"}, {"/b", false, "Disallow: /b"}, {"/c", true, ""}});
    // A rule before any User-agent belongs to no group; a blank line ends nothing.
    expectDecisions(
        "Disallow: /\nUser-agent: Yandex\n\nDisallow: /x\nHost: site.ru\n"
        "Disallow: /y\nClean-param: ref /\nCrawl-delay: 2\nSitemap: /s.xml\n",
        "Yandex", {{"/", true, ""}, {"/x", false, "Disallow: /x"}, {"/y", false, "Disallow: /y"}});
}

// The file as servers send it: a byte-order mark, CR LF or CR, comments, letter case of the
// fields, spaces; a file over 500 KB is not read (the site is open); rules past Yandex's limits
// are not rules.
TEST(Robots, TheFileAsServersSendIt) {
    expectDecisions("\xEF\xBB\xBFUser-agent: Yandex\r\nDisallow: /a\r\n", "Yandex",
                    {{"/a", false, "Disallow: /a"}});
    expectDecisions("user-AGENT :  Yandex  \rDISALLOW:\t/a # /b\r\n#Disallow: /c\n", "Yandex",
                    {{"/a", false, "Disallow: /a"}, {"/b", true, ""}, {"/c", true, ""}});

    std::string big = "User-agent: *\nDisallow: /\n";
    big.resize(RobotsTxt::kMaxBytes + 1, '#');
    const RobotsTxt tooBig = RobotsTxt::parse(big);
    EXPECT_FALSE(tooBig.read());
    EXPECT_TRUE(tooBig.decide("/").allowed);
    big.resize(RobotsTxt::kMaxBytes);
    EXPECT_FALSE(RobotsTxt::parse(big).decide("/").allowed) << "500 KB are read";

    expectDecisions("User-agent: Yandex\nDisallow: private\nDisallow: /" +
                        std::string(RobotsTxt::kMaxRuleLength, 'a') + "\n",
                    "Yandex", {{"/private", true, ""}, {"/" + std::string(1100, 'a'), true, ""}});
    std::string many = "User-agent: Yandex\n";
    for (std::size_t i = 0; i < RobotsTxt::kMaxRules; ++i)
        many += "Disallow: /r" + std::to_string(i) + "$\n";
    many += "Disallow: /past\n";
    const RobotsTxt limited = RobotsTxt::parse(many);
    EXPECT_EQ(limited.rules().size(), RobotsTxt::kMaxRules);
    EXPECT_FALSE(limited.decide("/r2047").allowed);
    EXPECT_TRUE(limited.decide("/past").allowed) << "the 2,049th rule is not used";
}

// Rules and addresses compared in one form: escapes of unreserved and non-ASCII bytes decoded,
// reserved ones kept (an escaped "/" is not a "/"), hex digits' case aside; whole addresses
// reduced to their path and query, without the fragment.
TEST(Robots, EscapesAndWholeAddresses) {
    expectDecisions(
        "User-agent: Yandex\nDisallow: /каталог\nDisallow: /%7Euser\n"
        "Disallow: /a%2Fb\nDisallow: /q?x%3D1\nDisallow: /page$\n",
        "Yandex",
        {{"/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3/1", false, "Disallow: /каталог"},
         {"/%d0%ba%d0%b0%d1%82%d0%b0%d0%bb%d0%be%d0%b3", false, "Disallow: /каталог"},
         {"/~user/x", false, "Disallow: /%7Euser"},
         {"/a%2fb", false, "Disallow: /a%2Fb"},
         {"/a/b", true, ""},
         {"/q?x=1", true, ""},
         {"/q?x%3d1", false, "Disallow: /q?x%3D1"},
         {"https://site.ru/page#top", false, "Disallow: /page$"},
         {"https://site.ru:8443/page?x", true, ""},
         {"http://site.ru", true, ""}});
    EXPECT_EQ(normalizedAddress("https://site.ru"), "/");
    EXPECT_EQ(normalizedAddress("https://site.ru?x=1#y"), "/?x=1");
    EXPECT_EQ(normalizedAddress("/a b%41%2f"), "/a%20bA%2F");
    const RobotsTxt root = RobotsTxt::parse("User-agent: Yandex\nDisallow: /$\n");
    EXPECT_FALSE(root.decide("https://site.ru").allowed);
    EXPECT_TRUE(root.decide("https://site.ru/?a").allowed);
}

// Protego's reading, where it reads as Yandex does: files without a byte-order mark, the token
// YandexBot (or `*`), rules without "=" or "&" before a "?", no index.html rule. Where they part,
// Yandex's reading wins, and the known cases are checked to part still (so that a Protego that
// comes to agree is noticed): Protego takes the group of any token YandexBot's name contains
// (`Bot`); it decodes an escaped "=" (or "&") before comparing; it reads a byte-order mark as part
// of the first line; it reads a file over 500 KB; it takes a rule that starts with neither "/" nor
// "*" as if it began with "/".
TEST(Robots, ProtegoAgreesWhereItReadsAsYandex) {
    const std::vector<std::string> files = {
        "User-agent: YandexBot\nDisallow: /private\nAllow: /private/open\n",
        "User-agent: YandexBot\nDisallow: /*.php$\nAllow: /obsolete/*.html$\nDisallow: /*/old/\n",
        "User-agent: YandexBot\nDisallow: /page?\nDisallow: /list?*sort=\nAllow: /page?ok\n",
        "User-agent: YandexBot\nAllow: /cgi-bin\nDisallow: /\n",
        "User-agent: YandexBot\nDisallow: /каталог\nDisallow: /%7Euser\nDisallow: /example$\n",
        "User-agent: Googlebot\nDisallow: /\n\nUser-agent: *\nDisallow: /tmp/\nAllow: /tmp/ok$\n",
        "User-agent: YandexBot\r\nDisallow: /a # comment\r\nDisallow: /*private\r\n",
    };
    const std::vector<std::string> paths = {
        "/",
        "/private",
        "/private/open/x",
        "/private/other",
        "/index.php",
        "/a.php?x=1",
        "/obsolete/a.html",
        "/x/old/y",
        "/page",
        "/page?id=1",
        "/page?ok=1",
        "/list?a=1&sort=2",
        "/cgi-bin/x",
        "/about",
        "/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3",
        "/~user/a",
        "/example",
        "/example.html",
        "/tmp/x",
        "/tmp/ok",
        "/a/b",
        "/x/private/y",
    };
    nlohmann::json cases = nlohmann::json::array();
    std::vector<bool> ours;
    const auto add = [&](const std::string& file, const std::string& path) {
        cases.push_back({{"file", file}, {"address", "https://site.ru" + path}});
        ours.push_back(RobotsTxt::parse(file).decide("https://site.ru" + path).allowed);
    };
    for (const std::string& file : files)
        for (const std::string& path : paths) add(file, path);
    const std::size_t agreeing = ours.size();
    add("User-agent: Bot\nDisallow: /\n\nUser-agent: *\nDisallow: /x\n", "/a");
    add("User-agent: YandexBot\nDisallow: /a%3Db\n", "/a=b");
    add("\xEF\xBB\xBFUser-agent: YandexBot\nDisallow: /a\n", "/a");
    add("User-agent: YandexBot\nDisallow: /\n" + std::string(RobotsTxt::kMaxBytes, '#'), "/a");
    add("User-agent: YandexBot\nDisallow: private\n", "/private");
    TempDir dir;
    writeFile(dir.file("cases.json"), cases.dump());
    const std::optional<std::string> said =
        referenceScript("protego_decide.py", {dir.file("cases.json")});
    ASSERT_TRUE(said) << "protego_decide.py failed: is python3-protego installed?";
    const std::string& out = *said;
    ASSERT_EQ(out.size(), 2 * ours.size()) << out;
    std::size_t open = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const bool theirs = out[2 * i] == '1';
        open += i < agreeing && theirs;
        EXPECT_EQ(ours[i] == theirs, i < agreeing)
            << (i < agreeing ? "disagree: " : "agree now: ")
            << cases[i]["file"].get<std::string>().substr(0, 200) << "\n"
            << cases[i]["address"];
    }
    EXPECT_GT(open, 0u);
    EXPECT_LT(open, agreeing) << "some addresses closed, some open";
}
