// The API back ends against the real servers: nginx over HTTPS with a certificate from a test CA
// (verification on), and tinyproxy tunnelling HTTPS with CONNECT.

#include <gtest/gtest.h>

#include "api/ApiSearch.h"
#include "run/CheckRun.h"
#include "CliProcess.h"
#include "Fakes.h"
#include "net/HttpClient.h"
#include "html/Queries.h"
#include "RunBench.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// Fixture for runs of the API back ends over real TLS. SetUp looks up the running servers and the
// two CA files, settings() builds the search settings for an engine and host, and run() sends two
// sites through the bench. Since grid and sleeper refer to members of bench, the tests read
// straight from grid what the run wrote.
class RealTls : public testing::Test {
protected:
    void SetUp() override {
        services = Services::find();
        // A TLS port of 0 counts as no servers. A skip in SetUp also keeps the test body from
        // running, so the tests can build addresses from services.tls without checking it again.
        if (services.tls == 0) GTEST_SKIP() << "the test servers are not running";
        ca = services.dir + "/tls/ca.pem";
        wrongCa = services.dir + "/tls/wrong-ca.pem";
    }

    SearchSettings settings(Engine engine, const std::string& host = "127.0.0.1") const {
        SearchSettings s;
        s.engine = engine;
        s.apiKey = "k3y-over-tls";
        s.folderId = "b1g";
        const std::string base = "https://" + host + ":" + std::to_string(services.tls);
        s.apiUrl = engine == Engine::Cloud ? base + "/v2/web/search"
                                           : base + "/search/xml?key={key}&query={query}";
        return s;
    }

    // The client and the search live only for this call, while bench keeps plain pointers to them.
    // Nothing may run the bench again without setting these pointers first, as each call here
    // does.
    RunOutcome run(const SearchSettings& s, const std::string& caFile, RunOptions options = {}) {
        ApiClientSettings c;
        c.caFile = caFile;
        ApiClient client(c);
        ApiSearch search(s, client, sleeper, clock);
        // These three options overwrite what the caller passed, so a test can usefully set only
        // the others, such as the proxy. The probe goes to the local nginx over plain HTTP.
        options.linkCheck = false;
        options.pauseRange = 0;
        options.probeUrl = "http://127.0.0.1:" + std::to_string(services.nginx) + "/";
        bench.options = options;
        bench.http = &http;
        bench.backend = &search;
        bench.stop = nullptr;
        return bench.run({"site.ru", "absent.ru"});
    }

    Services services;
    std::string ca, wrongCa;
    HttpClient http;
    RunBench bench;
    // Members are initialised in the order they are declared, so both references must stay below
    // bench.
    MemoryGrid& grid = bench.memoryGrid;
    RecordingSleeper& sleeper = bench.recordingSleeper;
    SteadyClock clock;
};

}  // namespace

TEST_F(RealTls, BothBackEndsOverVerifiedHttps) {
    for (Engine engine : {Engine::Cloud, Engine::Xml}) {
        for (const std::string host : {"127.0.0.1", "localhost"}) {
            // The assignment goes through the reference and empties the bench's own grid. Without
            // it, statuses left by the previous pass could satisfy the checks of this one.
            grid = MemoryGrid();
            const RunOutcome o = run(settings(engine, host), ca);
            ASSERT_EQ(o.end, RunEnd::Done) << o.message;
            EXPECT_EQ(grid.cell(1, 1), statusInIndex());
            // The cloud stand-in answers "found" to everything, with another page.
            EXPECT_EQ(grid.cell(1, 2), statusNotInIndex());
        }
    }
}

TEST_F(RealTls, AnUntrustedCertificateStopsTheRunWithAClearMessage) {
    for (const std::string& caFile : {wrongCa, std::string()}) {  // another CA; the system's store
        grid = MemoryGrid();
        const RunOutcome o = run(settings(Engine::Cloud), caFile);
        ASSERT_EQ(o.end, RunEnd::Failed);
        EXPECT_EQ(o.rowsDone, 0u);
        const std::string message = o.message;
        EXPECT_NE(message.find("The search service's certificate could not be verified"),
                  std::string::npos)
            << message;
        // The key was part of the settings of the failed run, so its absence shows that the
        // message does not repeat it.
        EXPECT_EQ(message.find("k3y-over-tls"), std::string::npos) << message;
        // In Russian without libcurl's English words.
        const std::string russian = messageText(o.failure, Language::Russian);
        EXPECT_EQ(russian.rfind("Не удалось проверить сертификат сервиса поиска. ", 0), 0u)
            << russian;
        EXPECT_EQ(russian.find("SSL"), std::string::npos) << russian;
    }
}

TEST_F(RealTls, CloudThroughTinyproxyWithConnect) {
    const std::string log = services.dir + "/tinyproxy.log";
    // The log may already hold lines of earlier runs. Only what lies past this size is searched
    // below, so an old CONNECT line cannot pass for one made here.
    const std::size_t logBefore = readFile(log).size();
    RunOptions options;
    options.useProxy = true;
    options.proxyAddress = "127.0.0.1:" + std::to_string(services.proxy);
    const RunOutcome o = run(settings(Engine::Cloud), ca, options);
    ASSERT_EQ(o.end, RunEnd::Done) << o.message;
    EXPECT_EQ(grid.cell(1, 1), statusInIndex());
    EXPECT_EQ(http.proxyHost(), "127.0.0.1");  // the probe found the proxy alive
    const std::string added = readFile(log).substr(logBefore);
    EXPECT_NE(added.find("CONNECT 127.0.0.1:" + std::to_string(services.tls)), std::string::npos)
        << added;
}

TEST_F(RealTls, CheckerTrustsTheCaNamedBySslCertFile) {
    TempDir dir;
    writeFile(dir.file("pages"), "site.ru\n");
    const std::vector<std::string> args = {"--engine", "xml", "--api-url",
                                           settings(Engine::Xml).apiUrl, dir.file("pages")};
    // The CA reaches the program through its environment, not through a setting. Both calls use
    // the same arguments and key, so the exit codes 0 and 1 can differ only because of the CA
    // file.
    ASSERT_EQ(runCli(dir, args, {}, {"VELDORIK_API_KEY=k3y-over-tls", "SSL_CERT_FILE=" + ca}), 0)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("stdout")),
              "site.ru: страница - есть в индексе, ссылка - не проверялась\r\n");
    ASSERT_EQ(runCli(dir, args, {}, {"VELDORIK_API_KEY=k3y-over-tls", "SSL_CERT_FILE=" + wrongCa}),
              1);
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("certificate could not be verified"), std::string::npos) << err;
    EXPECT_EQ(err.find("k3y-over-tls"), std::string::npos) << err;
}
