#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/LinkTerms.h"

namespace veldorik {

// What the search services' XML document says about one query (both API back ends send the
// same document; the cloud one wraps it in JSON as base64).
struct SearchAnswer {
    enum class Kind { Results, Error, Unreadable };
    Kind kind = Kind::Unreadable;
    int errorCode = 0;      // Kind::Error
    std::string errorText;  // Kind::Error: the service's own text (UTF-8)
    std::string reqid;
    // The estimate of all documents found (<found priority="all">; the first <found> when none
    // is marked so).
    std::optional<std::int64_t> found;
    // The service corrected the query (<reask>) and answered the corrected one, not the one asked.
    bool reask = false;
    std::vector<std::string> urls;  // of the returned documents, in order
    // For each of urls: the document matched only through the text of links pointing to it
    // (properties/_PassagesType 1), not through its own text.
    std::vector<bool> byLinksOnly;
    // For each of urls: the time of its saved copy (`la=` of <saved-copy-url>) and its
    // <modtime>, each absent when the document gives none.
    std::vector<CopyDates> copies;
    std::string unreadable;         // Kind::Unreadable: why, for a message
};

// The `la=` time of a <saved-copy-url> ("https://yandexwebcache.net/yandbtm?...&la=1780...&...");
// nullopt when it has none that is a number of seconds.
std::optional<std::time_t> savedCopyTime(std::string_view url);
// A <modtime> ("20150908T103000", UTC); nullopt when it is not one.
std::optional<std::time_t> searchTime(std::string_view text);

// Reads the <yandexsearch> document. Never expands entities from a DTD and never fetches
// anything; anything that is not such a document is Unreadable.
SearchAnswer readSearchXml(std::string_view xml);

// The cloud service's JSON answer: the XML document (decoded from "rawData") or, for an error
// answer, its "code" and "message".
struct CloudAnswer {
    std::optional<std::string> xml;
    std::string errorMessage;  // when there is no XML: the answer's message, or why unreadable
    // An error answer's details (google.rpc.BadRequest): the fields it names and what it says of
    // them, in order.
    std::vector<std::string> violatedFields;
    std::vector<std::string> violations;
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

}  // namespace veldorik
