#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// What the search services' XML document says about one query (both API back ends send the
// same document; the cloud one wraps it in JSON as base64).
struct SearchAnswer {
    enum class Kind { Results, Error, Unreadable };
    Kind kind = Kind::Unreadable;
    int errorCode = 0;      // Kind::Error
    std::string errorText;  // Kind::Error: the service's own text (UTF-8)
    std::string reqid;
    std::optional<std::int64_t> found;
    std::vector<std::string> urls;  // of the returned documents, in order
    std::string unreadable;         // Kind::Unreadable: why, for a message
};

// Reads the <yandexsearch> document. Never expands entities from a DTD and never fetches
// anything; anything that is not such a document is Unreadable.
SearchAnswer readSearchXml(std::string_view xml);

// The cloud service's JSON answer: the XML document (decoded from "rawData") or, for an error
// answer, its "code" and "message".
struct CloudAnswer {
    std::optional<std::string> xml;
    std::string errorMessage;  // when there is no XML: the answer's message, or why unreadable
};
CloudAnswer readCloudJson(std::string_view json);

// Standard base64 (RFC 4648, padding optional, line breaks ignored); nullopt on any other byte.
std::optional<std::string> decodeBase64(std::string_view text);

// How a service error code is handled.
enum class CodeClass {
    NothingFound,  // 15: the verdict "not in the index"
    QueryRefused,  // the query itself was refused: that row's failure, the run goes on
    TryAgain,      // overloaded or a passing fault: retried after a wait
    DailyLimit,    // the day's queries are spent: the run stops
    Settings,      // settings or access wrong: the run stops
    Other          // anything else, a reseller's own codes included: the run stops
};
CodeClass classifyCode(int code);

// Whether a returned document address is page P (as typed, without scheme and "www."):
// the scheme, a leading "www.", one trailing slash and the host's letter case are ignored.
bool isSamePage(std::string_view returnedUrl, std::string_view page);

// The query texts in the service's language, UTF-8; page and anchor are UTF-8 too.
// Page: url:P | url:www.P (P in double quotes when it holds ' " ( ) _).
std::string apiPageQuery(std::string_view page);
// Link: the anchor as an exact phrase in quotes, or as loose words, with the same url: part.
std::string apiLinkQuery(std::string_view page, std::string_view anchor, bool quoted);

// The service's limits on a query; a longer one is refused before it is sent.
inline constexpr std::size_t kMaxQueryChars = 400;
inline constexpr std::size_t kMaxQueryWords = 40;
// Why the query cannot be sent (UTF-8), or nullopt when it is within the limits.
std::optional<std::string> queryTooLong(std::string_view utf8Query);

}  // namespace veldorik
