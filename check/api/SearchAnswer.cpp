/*
 * Turns what a search service sends back into plain structs and sorts its error codes into
 * classes. Cloud JSON is unwrapped first, its base64 field decoded to XML, and that XML then goes
 * through the same reader as a document that came bare. Malformed input is reported in the
 * returned value, as an Unreadable answer, an error message or nullopt, so a caller has to look at
 * the outcome before using the other fields. The functions share no mutable state and can be
 * called in any order.
 */
#include "api/SearchAnswer.h"

#include <array>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "base/Ascii.h"

namespace veldorik {
namespace {

// Strict whole-text parse: blanks around the number are dropped, then every remaining character
// must belong to it. " 42\n" gives 42, while "42a", "+42", an empty text and a value beyond 64
// bits give nullopt. A minus sign is accepted, so callers that need a positive number check the
// range themselves.
std::optional<std::int64_t> toInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Starts from a fresh answer, so fields already read, such as reqid or found, are not carried into
// an unreadable one.
SearchAnswer unreadable(std::string why) {
    SearchAnswer a;
    a.kind = SearchAnswer::Kind::Unreadable;
    a.unreadable = std::move(why);
    return a;
}

}  // namespace

std::optional<std::time_t> savedCopyTime(std::string_view url) {
    const std::size_t query = url.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    // `at` stands on the '?' or '&' before each field. For "?x=1&la=1780#top" the fields are "x=1"
    // and then "la=1780", the fragment being cut off at '#'.
    for (std::size_t at = query; at != std::string_view::npos; at = url.find('&', at + 1)) {
        const std::string_view field = url.substr(at + 1, url.find_first_of("&#", at + 1) - at - 1);
        if (!field.starts_with("la=")) continue;
        const std::optional<std::int64_t> seconds = toInteger(field.substr(3));
        // The first la= field decides: when its value is not a positive number, no later one is
        // tried.
        if (!seconds || *seconds <= 0) return std::nullopt;
        return static_cast<std::time_t>(*seconds);
    }
    return std::nullopt;
}

std::optional<std::time_t> searchTime(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    const std::string trimmedText(text);
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tee = 0, end = 0;
    // Exactly 7 conversions means the text ended after the seconds. The last %c is there to catch
    // anything left over: "20150908T103000Z" converts 8 and is refused.
    if (std::sscanf(trimmedText.c_str(), "%4d%2d%2d%c%2d%2d%2d%c", &year, &month, &day, &tee,
                    &hour, &minute, &second, &end) != 7 ||
        tee != 'T' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC whatever the process's time zone; mktime would shift the
    // result by the local offset. "20150908T103000" gives 1441708200.
    return timegm(&tm);
}

SearchAnswer readSearchXml(std::string_view xml) {
    pugi::xml_document doc;
    // Default parsing: no DOCTYPE kept, only the five predefined entities and character
    // references are expanded, nothing is loaded from outside.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return unreadable(std::string("not XML (") + parsed.description() + " at byte " +
                          std::to_string(parsed.offset) + ")");
    const pugi::xml_node root = doc.child("yandexsearch");
    if (!root) return unreadable("XML without <yandexsearch>");
    const pugi::xml_node response = root.child("response");
    if (!response) return unreadable("XML without <response>");

    SearchAnswer a;
    // pugixml returns empty handles for missing nodes and an empty string for their text, so the
    // chained lookups here and below need no checks of their own.
    a.reqid = response.child("reqid").text().as_string();
    // There are three, "phrase", "strict" and "all", in that order; the estimate wanted is the
    // one of all documents.
    pugi::xml_node found = response.find_child_by_attribute("found", "priority", "all");
    if (!found) found = response.child("found");
    if (found) a.found = toInteger(found.text().as_string());
    a.reask = static_cast<bool>(response.child("reask"));
    // Looked for before the results, so a response holding both counts as an error. The reqid,
    // found and reask read above stay in the answer.
    if (const pugi::xml_node error = response.child("error")) {
        const std::optional<std::int64_t> code = toInteger(error.attribute("code").as_string());
        // The upper bound also keeps the narrowing to int below lossless.
        if (!code || *code < 0 || *code > 1'000'000)
            return unreadable("an <error> without a numeric code");
        a.kind = SearchAnswer::Kind::Error;
        a.errorCode = static_cast<int>(*code);
        a.errorText = error.text().as_string();
        return a;
    }
    // An answer about nothing is no verdict: a <response> holds results or an error.
    const pugi::xml_node results = response.child("results");
    if (!results) return unreadable("a <response> with neither results nor an error");
    a.kind = SearchAnswer::Kind::Results;
    // Groups are flattened in document order. An empty <results> is still Kind::Results, with no
    // urls.
    for (pugi::xml_node grouping : results.children("grouping"))
        for (pugi::xml_node group : grouping.children("group"))
            for (pugi::xml_node d : group.children("doc"))
                if (const pugi::xml_node url = d.child("url")) {
                    // The three vectors are parallel: each document with a <url> adds one entry to
                    // each, and one without is skipped in all. A missing property counts as false
                    // and missing dates as nullopt, which keeps the indexes aligned.
                    a.urls.emplace_back(url.text().as_string());
                    a.byLinksOnly.push_back(
                        toInteger(d.child("properties").child("_PassagesType").text().as_string()) ==
                        1);
                    a.copies.push_back(
                        {savedCopyTime(d.child("saved-copy-url").text().as_string()),
                         searchTime(d.child("modtime").text().as_string())});
                }
    return a;
}

CloudAnswer readCloudJson(std::string_view json) {
    CloudAnswer out;
    // With exceptions turned off, a syntax error comes back as a discarded value, tested on the
    // next line.
    const nlohmann::json value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        out.errorMessage = "an answer that is not JSON";
        return out;
    }
    // When "rawData" is present it settles the outcome, good or bad; "message" and "details" are
    // read only without it.
    if (const auto raw = value.find("rawData"); raw != value.end()) {
        if (!raw->is_string()) {
            out.errorMessage = "\"rawData\" is not a string";
            return out;
        }
        if (std::optional<std::string> xml = decodeBase64(raw->get_ref<const std::string&>()))
            out.xml = std::move(xml);
        else
            out.errorMessage = "\"rawData\" is not base64";
        return out;
    }
    if (const auto message = value.find("message"); message != value.end() && message->is_string())
        out.errorMessage = message->get<std::string>();
    else
        out.errorMessage = "a JSON answer without \"rawData\"";
    if (const auto details = value.find("details"); details != value.end() && details->is_array()) {
        for (const nlohmann::json& detail : *details) {
            if (!detail.is_object()) continue;
            const auto violations = detail.find("fieldViolations");
            if (violations == detail.end() || !violations->is_array()) continue;
            for (const nlohmann::json& v : *violations) {
                if (!v.is_object()) continue;
                const auto field = v.find("field");
                const auto description = v.find("description");
                // Both vectors grow together, with "" for a missing or non-string member, so that
                // violations[i] always speaks of violatedFields[i].
                out.violatedFields.push_back(
                    field != v.end() && field->is_string() ? field->get<std::string>() : "");
                out.violations.push_back(description != v.end() && description->is_string()
                                             ? description->get<std::string>()
                                             : "");
            }
        }
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // Built at compile time: each alphabet character maps to its 6-bit value, and -1 marks every
    // other byte.
    static constexpr std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const signed char v = table[static_cast<unsigned char>(c)];
        if (v < 0 || padding > 0) return std::nullopt;  // a data byte after padding is bad too
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        // Four characters of 6 bits make 24 bits, which is three whole bytes.
        if (++count == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xFF));
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
            out.push_back(static_cast<char>(bits & 0xFF));
            bits = 0;
            count = 0;
        }
    }
    // One leftover character holds only 6 bits, less than a byte. Padding may be absent, but when
    // present it must complete the group of four: "TWE=" and "TWE" pass, "TQ=" and "TWFu=" do not.
    if (count == 1 || padding > 2 || (padding > 0 && (count + padding) % 4 != 0))
        return std::nullopt;
    // Two leftover characters hold 12 bits, one byte and 4 spare; three hold 18, two bytes and 2
    // spare. The spare bits are dropped: "TWE=" gives "Ma".
    if (count == 2) {
        out.push_back(static_cast<char>((bits >> 4) & 0xFF));
    } else if (count == 3) {
        out.push_back(static_cast<char>((bits >> 10) & 0xFF));
        out.push_back(static_cast<char>((bits >> 2) & 0xFF));
    }
    return out;
}

// A code not listed falls to Other, so a new one that should be retried or charged to a single
// query needs its own case here.
CodeClass classifyCode(int code) {
    switch (code) {
        case 15:
            return CodeClass::NothingFound;
        case 1:
        case 2:
        case 18:
        case 19:
        case 37:
        case 10002:
            return CodeClass::QueryRefused;
        case 20:
        case 55:
            return CodeClass::TryAgain;
        case 32:
            return CodeClass::DailyLimit;
        case 31:
        case 33:
        case 42:
        case 44:
        case 48:
            return CodeClass::Settings;
        default:
            return CodeClass::Other;
    }
}

}  // namespace veldorik
