// The core under the locales of users' desktops: the hosts libcurl is handed and the numbers of
// the report never take the locale's ways.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ScriptedServer.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "base/HostName.h"
#include "live/LiveCheck.h"
#include "report/ReportWriter.h"

using namespace veldorik;
using namespace veldorik::test;
using nlohmann::json;

namespace {

const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";
const std::string kElephants = "блог-о-слонах.рф";
const std::string kElephantsAscii = "xn-----8kcbk1cdqecc8a8c.xn--p1ai";
const std::string kElephant = "слон.рф";
const std::string kElephantAscii = "xn--k1aeck.xn--p1ai";

// The locales users' desktops have; each test runs under every one this machine has, the
// process's whole locale set as a program that adopts the user's would set it.
const std::vector<std::string> kLocales = {"C", "C.UTF-8", "ru_RU.UTF-8", "ru_RU.KOI8-R"};

class ProcessLocale {
public:
    explicit ProcessLocale(const std::string& name)
        : m_set(std::setlocale(LC_ALL, name.c_str()) != nullptr) {}
    ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
    bool set() const { return m_set; }

private:
    bool m_set;
};

}  // namespace

TEST(AsciiHost, OnlyTheHostOfTheAddressChanges) {
    struct Case {
        std::string url, expected;
    };
    const Case cases[] = {
        {"http://" + kElephants + ":8080/о-слонах?q=слон#x",
         "http://" + kElephantsAscii + ":8080/о-слонах?q=слон#x"},
        {"https://user:пароль@" + kElephant + "/", "https://user:пароль@" + kElephantAscii + "/"},
        {"https://Слон.РФ", "https://" + kElephantAscii},
        {"http://" + kElephant + "?a", "http://" + kElephantAscii + "?a"},
        // Left as they are: ASCII hosts (case too), IPv6 literals, no authority, no valid name.
        {"http://Example.COM/Путь", "http://Example.COM/Путь"},
        {"http://[::1]:80/слон", "http://[::1]:80/слон"},
        {"слон.рф/путь", "слон.рф/путь"},
        {"http://xn--a.рф/", "http://xn--a.рф/"},
    };
    for (const Case& c : cases) EXPECT_EQ(urlWithAsciiHost(c.url), c.expected) << c.url;
}

// A Cyrillic donor, and a redirect to another Cyrillic host, are asked for by their ASCII names
// under every locale: no locale's character set (KOI8-R, or ASCII in "C") turns them into
// another host, and none makes libcurl refuse them.
TEST(AsciiHost, ACyrillicDonorIsReadUnderEveryLocale) {
    ScriptedServer donor(donorPages({
        {"/", httpResponse("", "Location: http://" + kElephant + "/слон\r\n",
                           "HTTP/1.1 301 Moved Permanently")},
        {"/%D1%81%D0%BB%D0%BE%D0%BD", httpResponse(kLink)},
    }));
    FetchSettings settings;
    settings.connectTo = {"::127.0.0.1:" + std::to_string(donor.port())};  // every host, there
    int tried = 0;
    for (const std::string& name : kLocales) {
        SCOPED_TRACE(name);
        const ProcessLocale locale(name);
        if (!locale.set()) continue;
        ++tried;
        const std::size_t before = donor.requests().size();
        LiveCheck check({*parseTarget("mysite.ru")}, settings);
        const LiveReport r = check.check("http://" + kElephants + "/", "купить слона", true).report;
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.verdict, "есть");
        EXPECT_EQ(r.url, "http://" + kElephant + "/слон");
        const std::vector<std::string> heads = donor.requests();
        // The page, the page it leads to, and that page's robots.txt.
        ASSERT_EQ(heads.size(), before + 3);
        EXPECT_NE(heads[before].find("Host: " + kElephantsAscii + "\r\n"), std::string::npos)
            << heads[before];
        EXPECT_NE(heads[before + 1].find("Host: " + kElephantAscii + "\r\n"), std::string::npos)
            << heads[before + 1];
        EXPECT_EQ(heads[before + 2].rfind("GET /robots.txt ", 0), 0u) << heads[before + 2];
        EXPECT_NE(heads[before + 2].find("Host: " + kElephantAscii + "\r\n"), std::string::npos)
            << heads[before + 2];
    }
    EXPECT_GE(tried, 2) << "neither C nor C.UTF-8 could be set";
}

// A report written while the process's locale has a decimal comma (a window on a Russian
// desktop) holds numbers a reader of XLSX takes: a fraction of a day, a price, a width.
TEST(ReportLocale, NumbersAreWrittenTheSameUnderEveryLocale) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    int tried = 0;
    for (const std::string& name : kLocales) {
        SCOPED_TRACE(name);
        const ProcessLocale locale(name);
        if (!locale.set()) continue;
        ++tried;
        TempDir dir;
        ReportHead head;
        head.when = 1734000000 + 6 * 3600 + 1;  // 2024-12-12 16:40:01 UTC: a fraction of a day
        head.backend = "Yandex Search API";
        head.paidQueries = 46;
        head.price = 18544.5;
        head.costs = true;
        auto created = ReportWriter::create(dir.file("r.xlsx"), head);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(created));
        ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(created);
        ReportRow row;
        row.line = 7;
        row.donor = "https://" + kElephants + "/очень-длинный-адрес-страницы-о-слонах";
        row.pageVerdict = "в индексе";
        writer.add(row);
        ASSERT_FALSE(writer.finish({{head.when, 1, 1, 0, 0}}));

        const json book = readBack(dir.file("r.xlsx"));
        ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
        std::map<std::string, json> said;
        for (const json& r : book["sheets"]["Сводка"]["cells"])
            if (r.size() > 1 && !r[0].is_null() && !r[1].is_null() &&
                (r.size() == 2 || r[2].is_null()))
                said[r[0][1].get<std::string>()] = r[1];
        EXPECT_EQ(said["Проверка"], json({"d", "2024-12-12T16:40:01"}));
        EXPECT_EQ(said["Их цена, ₽"], json({"n", 18544.5}));
        const json& links = book["sheets"]["Ссылки"];
        EXPECT_EQ(links["cells"][1][0], json({"n", 7}));
        EXPECT_GT(links["widths"].value("F", 0.0), 40.0) << "the donor's column";
    }
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_GE(tried, 2) << "neither C nor C.UTF-8 could be set";
}
