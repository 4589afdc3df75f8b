// The search services' answers: the XML document, the cloud JSON around it, base64, error
// classes, which returned address is the page, and the query texts.

#include <gtest/gtest.h>

#include "api/ApiSearch.h"
#include "api/SearchAnswer.h"
#include "api/Redaction.h"
#include "api/ApiQueries.h"
#include "base/HostName.h"
#include "SearchApiServer.h"

using namespace veldorik;

namespace {

// Builds a minimal answer with one group for each address, in the order given. The count in found
// is 77 whatever the length of the list, so a test can tell a count read from the document from
// one taken off the list. Addresses go in unescaped: one holding "&" or "<" would break the XML.
std::string resultsXml(const std::vector<std::string>& urls) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\"><response "
        "date=\"20250101T000000\"><reqid>1234-abc</reqid><found priority=\"all\">77</found>"
        "<results><grouping attr=\"\" mode=\"flat\">";
    for (const auto& u : urls)
        x += "<group><doc id=\"x\"><url>" + u + "</url><domain>d</domain></doc></group>";
    return x + "</grouping></results></response></yandexsearch>";
}

}  // namespace

TEST(SearchXml, ResultsErrorsAndUnreadableDocuments) {
    // Two addresses against a stated count of 77: found has to come from its own element, and urls
    // has to keep the document's order.
    SearchAnswer a = readSearchXml(resultsXml({"https://www.site.ru/a/", "http://other.ru/"}));
    ASSERT_EQ(a.kind, SearchAnswer::Kind::Results);
    EXPECT_EQ(a.reqid, "1234-abc");
    EXPECT_EQ(a.found, 77);
    EXPECT_EQ(a.urls, (std::vector<std::string>{"https://www.site.ru/a/", "http://other.ru/"}));

    // The reader reports code 15 as an ordinary Error with its text and reqid. That it means
    // "nothing found" is decided separately, by classifyCode.
    a = readSearchXml(
        "<yandexsearch><response><reqid>r</reqid><error code=\"15\">Искомая "
        "комбинация слов нигде не встречается</error></response></yandexsearch>");
    ASSERT_EQ(a.kind, SearchAnswer::Kind::Error);
    EXPECT_EQ(a.errorCode, 15);
    EXPECT_EQ(a.errorText, "Искомая комбинация слов нигде не встречается");
    EXPECT_EQ(a.reqid, "r");

    // An answer with neither an error nor results answers nothing: it is no verdict.
    a = readSearchXml("<yandexsearch><response/></yandexsearch>");
    EXPECT_EQ(a.kind, SearchAnswer::Kind::Unreadable);
    EXPECT_EQ(a.unreadable, "a <response> with neither results nor an error");
    // An empty result list is a result.
    a = readSearchXml("<yandexsearch><response><results><grouping/></results></response>"
                      "</yandexsearch>");
    EXPECT_EQ(a.kind, SearchAnswer::Kind::Results);
    EXPECT_TRUE(a.urls.empty());

    // Each way of being unreadable: no text, no XML, another root element, a cut document, a root
    // without a response, an error without a code, and a code with a letter after its digit. "1x"
    // must not be read as code 1, so the whole attribute has to be a number.
    for (const char* bad : {"", "garbage", "<html><body>captcha</body></html>",
                            "<yandexsearch><response><results><grouping>",  // cut short
                            "<yandexsearch/>",
                            "<yandexsearch><response><error>x</error>"
                            "</response></yandexsearch>",
                            "<yandexsearch><response><error code=\"1x\">x</error></response>"
                            "</yandexsearch>"}) {
        a = readSearchXml(bad);
        EXPECT_EQ(a.kind, SearchAnswer::Kind::Unreadable) << bad;
        // The kind alone is not enough: the reader also has to give a reason, which tells one
        // unreadable answer from another.
        EXPECT_FALSE(a.unreadable.empty()) << bad;
    }
}

TEST(SearchXml, DtdEntitiesAreNeverExpanded) {
    // A billion-laughs document and an external entity: neither may expand into the addresses.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE y [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<yandexsearch><response><results><grouping><group><doc><url>&b;&ext;</url></doc>"
        "</group></grouping></results></response></yandexsearch>";
    const SearchAnswer a = readSearchXml(laughs);
    // The declarations do not make the document unreadable: it still gives a result list with one
    // address, and only the text of that address is in question.
    ASSERT_EQ(a.kind, SearchAnswer::Kind::Results);
    // Must stop the test on a wrong size, because the next lines index the first element.
    ASSERT_EQ(a.urls.size(), 1u);
    // One expanded &a; is ten letters and &b; is ten of those, so even a single level of expansion
    // would put "aaaa" into the address.
    EXPECT_EQ(a.urls[0].find("aaaa"), std::string::npos);
    EXPECT_EQ(a.urls[0].find("root"), std::string::npos);
}

// The xml member is set only when rawData could be decoded; otherwise errorMessage says why. A
// caller can therefore branch on xml alone and still have something to report.
TEST(SearchJson, RawDataErrorsAndGarbage) {
    // This layer only unwraps. The decoded text is a bare root element, which readSearchXml calls
    // unreadable, yet here it counts as a success.
    CloudAnswer c = readCloudJson(R"({"rawData": "PHlhbmRleHNlYXJjaC8+"})");
    ASSERT_TRUE(c.xml);
    EXPECT_EQ(*c.xml, "<yandexsearch/>");
    c = readCloudJson(R"({"code": 3, "message": "folder_id: invalid", "details": []})");
    EXPECT_FALSE(c.xml);
    EXPECT_EQ(c.errorMessage, "folder_id: invalid");
    // Broken JSON, values that are not objects, rawData of the wrong type or not base64, an object
    // with neither known member, and a byte that is not valid UTF-8. None of them brings a message
    // of its own, so the reader has to supply one.
    for (const char* bad : {"", "{", "[]", "null", R"({"rawData": 5})", R"({"rawData": "!!"})",
                            R"({"other": 1})", "{\"rawData\": \"\xff\"}"}) {
        c = readCloudJson(bad);
        EXPECT_FALSE(c.xml) << bad;
        EXPECT_FALSE(c.errorMessage.empty()) << bad;
    }
}

TEST(Base64, DecodesAndRefuses) {
    // "QQ" is 010000 010000: the first eight bits, 01000001, are "A" and the four left over are
    // dropped, so the result is the same with or without padding. Line breaks inside the text are
    // skipped.
    const std::pair<const char*, const char*> good[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QQ", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJD\r\nREVG", "ABCDEF"},
        {"0J/RgA==", "\xD0\x9F\xD1\x80"},
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& [in, out] : good) {
        const auto d = decodeBase64(in);
        // Ends the test on a refusal, so that the empty optional is not dereferenced below.
        ASSERT_TRUE(d) << in;
        EXPECT_EQ(*d, out) << in;
    }
    // A lone character carries six bits, less than a byte. Padding may be absent, but if present
    // it has to complete the group of four and end the text. A space is refused although line
    // breaks are not, and so are "-" and "_" of the URL-safe alphabet.
    for (const char* bad : {"Q", "QQ=", "QQ===", "QQ==QQ", "QU J", "QUJ-", "QUJ_", "Q\0"})
        EXPECT_FALSE(decodeBase64(bad)) << bad;
}

TEST(SearchCodes, ClassByCode) {
    // Classes go by single code, not by range: 45 is Other although 44 and 48 are Settings. A code
    // without a class of its own also falls to Other.
    const std::pair<int, CodeClass> table[] = {
        {15, CodeClass::NothingFound},
        {1, CodeClass::QueryRefused},
        {2, CodeClass::QueryRefused},
        {18, CodeClass::QueryRefused},
        {19, CodeClass::QueryRefused},
        {37, CodeClass::QueryRefused},
        {10002, CodeClass::QueryRefused},
        {20, CodeClass::TryAgain},
        {55, CodeClass::TryAgain},
        {32, CodeClass::DailyLimit},
        {31, CodeClass::Settings},
        {33, CodeClass::Settings},
        {42, CodeClass::Settings},
        {44, CodeClass::Settings},
        {48, CodeClass::Settings},
        {100, CodeClass::Other},
        {45, CodeClass::Other},
        {200, CodeClass::Other},
        {0, CodeClass::Other},
    };
    for (const auto& [code, cls] : table) EXPECT_EQ(classifyCode(code), cls) << code;
}

TEST(SearchXml, AnAnswerAsTheLiveServiceWritesIt) {
    // The number beside each address comes back in byLinksOnly, which runs parallel to urls: 0
    // gives false, 1 gives true.
    SearchAnswer a = readSearchXml(test::liveDocument(
        {{"https://xn--e1afmkfd.xn--p1ai/", 0}, {"https://site.ru/%D0%B6", 1}}));
    ASSERT_EQ(a.kind, SearchAnswer::Kind::Results);
    // Three estimates come, phrase, strict and all, and the grouping has its own: the one of all
    // documents is taken.
    EXPECT_EQ(a.found, 4560);
    EXPECT_FALSE(a.reask);
    EXPECT_EQ(a.urls, (std::vector<std::string>{"https://xn--e1afmkfd.xn--p1ai/",
                                                "https://site.ru/%D0%B6"}));
    EXPECT_EQ(a.byLinksOnly, (std::vector<bool>{false, true}));
    // rfind with position 0 tests for a prefix; the rest of the id is left open.
    EXPECT_EQ(a.reqid.rfind("1749719702345678-", 0), 0u);

    a = readSearchXml(test::liveDocument({{"https://site.ru/", 0}}, true));
    EXPECT_TRUE(a.reask);

    // <found> without priorities (an older or a reseller's document): the first one.
    a = readSearchXml("<yandexsearch><response><found>5</found><found>9</found><results/>"
                      "</response></yandexsearch>");
    EXPECT_EQ(a.found, 5);
}

TEST(SamePage, SchemeWwwSlashAndHostCaseIgnored) {
    // The host is compared whole, so neither a longer host that begins with the page's nor a
    // subdomain other than www matches. The fragment is dropped, but the query string counts. Two
    // empty strings are not the same page, so an empty address cannot pass for a hit.
    const struct {
        const char* returned;
        const char* page;
        bool same;
    } cases[] = {
        {"http://site.ru/", "site.ru", true},
        {"https://www.site.ru", "site.ru", true},
        {"https://WWW.Site.RU/a/b/", "site.ru/a/b", true},
        {"https://site.ru/a/b", "site.ru/a/b/", true},
        {"http://site.ru/a/b#top", "site.ru/a/b", true},
        {"http://site.ru/a?x=1", "site.ru/a?x=1", true},
        {"http://site.ru/A", "site.ru/a", false},  // the path's case counts
        {"http://site.ru/a/b/c", "site.ru/a/b", false},
        {"http://site.ru.evil.com/", "site.ru", false},
        {"http://sub.site.ru/", "site.ru", false},
        {"http://site.ru/a?x=2", "site.ru/a?x=1", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSamePage(c.returned, c.page), c.same) << c.returned << " " << c.page;
}

// The service writes hosts in punycode and paths percent-encoded; pages are typed in Cyrillic,
// or copied from a browser's address bar encoded. Every pair of forms is one page.
TEST(SamePage, AsTheServiceWritesAddresses) {
    // The literal is split inside an escape: "%D0%" and "BE" join into "%D0%BE".
    const std::string wikiEncoded =
        "https://ru.wikipedia.org/wiki/%D0%9B%D0%B0%D1%81%D1%82%D0%BE%D1%87%D0%BA%D0%B8%D0%BD%D0%"
        "BE_%D0%B3%D0%BD%D0%B5%D0%B7%D0%B4%D0%BE_(%D0%9A%D1%80%D1%8B%D0%BC)";
    // Forms are compared decoded. "%zz" is no valid escape and stays plain text, so it differs
    // from "%ZZ" by case, while "%d0" and "%D0" decode to one byte.
    const struct {
        std::string returned;
        std::string page;
        bool same;
    } cases[] = {
        {"http://xn--e1afmkfd.xn--p1ai/", "пример.рф", true},
        {"https://www.xn--e1afmkfd.xn--p1ai/", "www.пример.рф/", true},
        {"https://xn--e1afmkfd.xn--p1ai/", "ПРИМЕР.РФ", true},  // Cyrillic case folded too
        {"https://XN--E1AFMKFD.XN--P1AI/", "xn--e1afmkfd.xn--p1ai", true},
        {"https://пример.рф/", "xn--e1afmkfd.xn--p1ai", true},
        {"https://xn--e1afmkfd.xn--p1ai/a", "пример.рф/b", false},
        {"https://xn--e1afmkfd.xn--p1ai/", "пример.рус", false},
        {wikiEncoded, "ru.wikipedia.org/wiki/Ласточкино_гнездо_(Крым)", true},
        {wikiEncoded + "/", "ru.wikipedia.org/wiki/Ласточкино_гнездо_(Крым)", true},
        {wikiEncoded, "ru.wikipedia.org/wiki/Ласточкино_гнездо", false},
        // Hex digits in either case, on either side.
        {"https://site.ru/%d0%b6", "site.ru/%D0%B6", true},
        {"https://site.ru/%D0%B6", "site.ru/ж", true},
        {"https://site.ru/a%22b", "site.ru/a\"b", true},
        // A stray '%' is a character like any other.
        {"https://site.ru/100%", "site.ru/100%", true},
        {"https://site.ru/%zz", "site.ru/%ZZ", false},
        // Both sides decoded: the path's case still counts.
        {"https://site.ru/%D0%96", "site.ru/ж", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSamePage(c.returned, c.page), c.same) << c.returned << " " << c.page;
    EXPECT_EQ(hostToAscii("Пример.РФ"), "xn--e1afmkfd.xn--p1ai");
    EXPECT_EQ(hostToUnicode("XN--E1AFMKFD.xn--p1ai"), "пример.рф");
    // A host without a punycode label has no second form, so nothing is returned.
    EXPECT_FALSE(hostToUnicode("site.ru"));
    std::string tooLong;  // a label of more than 63 bytes in punycode
    // Punycode spends at least one digit on each such letter and adds "xn--", so 70 letters need
    // at least 74 bytes.
    for (int i = 0; i < 70; ++i) tooLong += "ж";
    EXPECT_FALSE(hostToAscii(tooLong + ".рф"));
}

TEST(ApiQueries, PageAndLinkTexts) {
    EXPECT_EQ(apiPageQuery("site.ru/a"), "url:site.ru/a | url:www.site.ru/a");
    for (const char* odd : {"site.ru/a_b", "site.ru/(a)", "site.ru/a'b"}) {
        const std::string p = odd;
        EXPECT_EQ(apiPageQuery(p), "url:\"" + p + "\" | url:\"www." + p + "\"") << odd;
    }
    // A double quote would end the quoted term: it goes as %22, the way the address itself is
    // written, and the term stays one.
    EXPECT_EQ(apiPageQuery("site.ru/a\"b"), "url:site.ru/a%22b | url:www.site.ru/a%22b");
    // Both rules at once: the underscore brings the outer quotes, and the address's own quotes
    // become %22, so they cannot close the term early.
    EXPECT_EQ(apiPageQuery("site.ru/\"a_b\""),
              "url:\"site.ru/%22a_b%22\" | url:\"www.site.ru/%22a_b%22\"");
    // An internationalized host is asked in both its forms, the typed one first.
    EXPECT_EQ(apiPageQuery("пример.рф/о"),
              "url:пример.рф/о | url:www.пример.рф/о | url:xn--e1afmkfd.xn--p1ai/о | "
              "url:www.xn--e1afmkfd.xn--p1ai/о");
    EXPECT_EQ(apiPageQuery("xn--e1afmkfd.xn--p1ai"),
              "url:xn--e1afmkfd.xn--p1ai | url:www.xn--e1afmkfd.xn--p1ai | url:пример.рф | "
              "url:www.пример.рф");
    // A host IDNA refuses is asked as typed.
    std::string tooLong;
    for (int i = 0; i < 70; ++i) tooLong += "ж";
    EXPECT_EQ(apiPageQuery(tooLong + ".рф"), "url:" + tooLong + ".рф | url:www." + tooLong + ".рф");
    // The flag only decides whether the phrase is quoted; the address terms after it stay the
    // same.
    EXPECT_EQ(apiLinkQuery("site.ru", "купить слона", true),
              "\"купить слона\" url:site.ru | url:www.site.ru");
    EXPECT_EQ(apiLinkQuery("site.ru", "купить слона", false),
              "купить слона url:site.ru | url:www.site.ru");
}

TEST(ApiQueries, LimitsOfLengthAndWords) {
    EXPECT_FALSE(queryTooLong(apiPageQuery("site.ru")));
    // 400 characters, counted as characters, not bytes: Cyrillic takes two bytes each.
    EXPECT_FALSE(queryTooLong(std::string(200, 'a') + std::string(200, ' ')));
    std::string cyr;
    for (int i = 0; i < 400; ++i) cyr += "ж";
    EXPECT_FALSE(queryTooLong(cyr));
    // The 401st character is the first one too many.
    EXPECT_TRUE(queryTooLong(cyr + "ж"));
    std::string words;
    // 38 words and the two address terms make 40, which still passes; the extra "x" below makes
    // 41. The text is far below 400 characters, so only the word count can decide.
    for (int i = 0; i < 38; ++i) words += "w ";
    EXPECT_FALSE(queryTooLong(words + "url:a | url:www.a"));  // "|" is not a word
    EXPECT_TRUE(queryTooLong(words + "x url:a | url:www.a"));
}

TEST(ApiSecrets, RedactUrl) {
    // Values are masked in two ways: by parameter name in any case, as with user, key, apikey and
    // token, and by the key's own text wherever it stands, even in the path. The name also catches
    // a key that is percent-encoded in the address. Login data before "@" is masked too, while
    // folderid, the query and the fragment stay readable.
    const struct {
        const char* url;
        const char* key;
        const char* shown;
    } cases[] = {
        {"https://x.com/xml?user=12&key=s3cret&query=a", "s3cret",
         "https://x.com/xml?user=***&key=***&query=a"},
        {"https://x.com/xml?folderid=f&apikey=AQVN+x/y&query=a", "AQVN+x/y",
         "https://x.com/xml?folderid=f&apikey=***&query=a"},
        {"https://x.com/s3cret/xml?q=1", "s3cret", "https://x.com/***/xml?q=1"},
        {"https://x.com/xml?token=AQVN%2Bx%2Fy", "AQVN+x/y", "https://x.com/xml?token=***"},
        {"https://bob:pw@x.com/xml?KEY=abc#frag", "", "https://***@x.com/xml?KEY=***#frag"},
        {"https://x.com/xml", "", "https://x.com/xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactUrl(c.url, c.key), c.shown) << c.url;
    // A space becomes %20 rather than "+", a slash is encoded too, and a Cyrillic letter gives one
    // escape for each of its two UTF-8 bytes.
    EXPECT_EQ(percentEncode("a b/ж~-._"), "a%20b%2F%D0%B6~-._");
}
