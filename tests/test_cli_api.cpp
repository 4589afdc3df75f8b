// veldorik-check with the API back ends: its options, a run against a loopback search service,
// the exit status of rows that failed alone, and a key that never shows.

#include <gtest/gtest.h>

#include "CliProcess.h"
#include "SearchApiServer.h"
#include "TestSupport.h"

using namespace veldorik::test;

namespace {

constexpr const char* kKey = "AQVN-cli-secret-7Hq2";
const std::string kKeyEnv = std::string("VELDORIK_API_KEY=") + kKey;

// The key's bytes are in none of the outputs.
void expectNoKey(const TempDir& dir, const std::vector<std::string>& files) {
    for (const auto& f : files)
        EXPECT_EQ(readFile(dir.file(f)).find(kKey), std::string::npos)
            << f << ": " << readFile(dir.file(f));
}

}  // namespace

TEST(CliApi, BadEngineOptionsExitTwoSayingWhatToFix) {
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    const std::string pages = dir.file("pages");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* says;
    } cases[] = {
        {{"--engine", "bing", pages}, {kKeyEnv}, "--engine is html, cloud or xml"},
        {{"--engine", "cloud", pages}, {kKeyEnv}, "folder ID is missing"},
        {{"--engine", "cloud", "--folder-id", "f", pages}, {}, "VELDORIK_API_KEY"},
        {{"--engine", "xml", pages}, {kKeyEnv}, "URL template is missing"},
        {{"--engine", "xml", "--api-url", "http://127.0.0.1:1/x?q=1", pages}, {kKeyEnv}, "{query}"},
        {{"--engine", "xml", "--api-url", "ftp://h/{query}", pages}, {kKeyEnv}, "http://"},
        {{"--engine", "cloud", "--folder-id", "f", "--search-type", "de", pages},
         {kKeyEnv},
         "ru, com or tr"},
        {{"--engine", "cloud", "--folder-id", "f", "--rps", "0", pages}, {kKeyEnv}, "--rps"},
        {{"--engine", "cloud", "--folder-id", "f", "--region", "msk", pages},
         {kKeyEnv},
         "--region"},
        {{"--folder-id", "f", pages}, {kKeyEnv}, "--folder-id needs --engine cloud or xml"},
        {{"--engine", "cloud", "--folder-id", "f", "--api-key-file", dir.file("none"), pages},
         {},
         "key file"},
        {{"--engine", "cloud", "--folder-id", "f", "--api-key", kKey, pages},
         {},
         "unknown option --api-key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runCli(dir, c.args, {}, c.env), 2) << c.says;
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(CliApi, CloudRunWritesVerdictsAndExitsThreeOnARefusedRow) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nabsent.ru\nrefused.ru\n");
    writeFile(dir.file("anchors"), "купить слона\n\n\n");
    const std::vector<std::string> args = {"--engine",
                                           "cloud",
                                           "--api-url",
                                           server.url("/v2/web/search"),
                                           "--folder-id",
                                           "b1g",
                                           "-o",
                                           dir.file("out"),
                                           dir.file("pages"),
                                           dir.file("anchors")};
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 3) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")),
              "found.ru/купить слона: страница - есть в индексе, ссылка - есть в индексе\r\n"
              "absent.ru: страница - нет в индексе, ссылка - не проверялась\r\n"
              "refused.ru: страница - ошибка: Задан пустой поисковый запрос (код 2), "
              "ссылка - не проверялась\r\n");
    // The loopback service speaks plain HTTP: the checker says the key travels unencrypted.
    EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))),
              "veldorik-check: warning: the search service's address is plain HTTP: the key goes "
              "to it unencrypted\n");
    EXPECT_EQ(server.seen().size(), 4u);
    expectNoKey(dir, {"out", "stdout", "stderr"});

    writeFile(dir.file("pages"), "found.ru\n");
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
}

TEST(CliApi, XmlKeyFromFileNeverShows) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nunauth.ru\nnever.ru\n");
    writeFile(dir.file("key"), std::string(kKey) + "\r\nsecond line\n");
    const std::string tmpl = server.url("/xml/") + "{key}?user=12&key={key}&query={query}";
    ASSERT_EQ(runCli(dir, {"--engine", "xml", "--api-url", tmpl, "--api-key-file", dir.file("key"),
                           "--no-link", "-o", dir.file("out"), dir.file("pages")}),
              1);
    EXPECT_EQ(readFile(dir.file("out")),
              "found.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("refused the credentials (HTTP 401)"), std::string::npos) << err;
    // The key went out where the template put it, the first line only.
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(
        seen[0].target.rfind("/xml/" + std::string(kKey) + "?user=12&key=" + kKey + "&query=", 0),
        0u);
    expectNoKey(dir, {"out", "stdout", "stderr"});

    // Nobody listens: the message shows the address with the key masked.
    const std::string dead = "http://127.0.0.1:1/xml/{key}?key={key}&query={query}";
    ASSERT_EQ(runCli(dir,
                     {"--engine", "xml", "--api-url", dead, "--no-link", "-o", dir.file("out"),
                      dir.file("pages")},
                     {}, {kKeyEnv}),
              1);
    EXPECT_NE(readFile(dir.file("stderr")).find("http://127.0.0.1:1/xml/***"), std::string::npos)
        << readFile(dir.file("stderr"));
    expectNoKey(dir, {"out", "stdout", "stderr"});
}
