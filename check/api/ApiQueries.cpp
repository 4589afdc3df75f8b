#include "api/ApiQueries.h"

#include <idn2.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/Ascii.h"
#include "base/HostName.h"

namespace veldorik {

namespace {

// An address split where its host ends: "scheme://" (if any), the host (with a port, if any),
// and the rest from the first '/' or '?'.
struct AddressParts {
    std::string_view scheme, host, rest;
};

AddressParts split(std::string_view url) {
    AddressParts parts;
    if (const std::size_t sep = url.find("://");
        sep != std::string_view::npos && sep < url.find_first_of("/?")) {
        parts.scheme = url.substr(0, sep + 3);
        url.remove_prefix(sep + 3);
    }
    const std::size_t hostEnd = std::min(url.find_first_of("/?"), url.size());
    parts.host = url.substr(0, hostEnd);
    parts.rest = url.substr(hostEnd);
    return parts;
}

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

// The host in the form compared: ASCII (punycode) in lower case, the port kept as it is.
std::string comparableHost(std::string_view host) {
    std::string_view port;
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    std::string name = hostToAscii(host).value_or(lowerAscii(host));
    return name + std::string(port);
}

// A page address in the form compared: no scheme, no "www.", host in ASCII lower case, path
// percent-decoded, no fragment, no trailing slash.
std::string comparable(std::string_view url) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!url.empty() && space(url.front())) url.remove_prefix(1);
    while (!url.empty() && space(url.back())) url.remove_suffix(1);
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos)
        url = url.substr(0, hash);
    const AddressParts parts = split(url);
    std::string host = comparableHost(parts.host);
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    std::string rest = percentDecoded(parts.rest);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    return host + rest;
}

// The page as one url: term: a double quote percent-encoded (the query language has no escape
// for it inside quotes, and %22 is how the address itself is written), the whole in quotes when
// it holds a character the operator wants quoted.
std::string urlTerm(std::string_view prefix, std::string_view page) {
    std::string address(prefix);
    for (const char c : page) {
        if (c == '"')
            address += "%22";
        else
            address.push_back(c);
    }
    if (address.find_first_of("'()_") == std::string::npos) return "url:" + address;
    return "url:\"" + address + "\"";
}

std::string urlPart(std::string_view page) {
    std::vector<std::string> forms = {std::string(page)};
    // Whether the url: operator matches a Cyrillic host by its Unicode or its punycode form is
    // said nowhere; the results come back in punycode. Both are asked, for two words more.
    const AddressParts parts = split(page);
    std::optional<std::string> other =
        isAscii(parts.host) ? hostToUnicode(parts.host) : hostToAscii(parts.host);
    if (other && *other != lowerAscii(parts.host))
        forms.push_back(std::string(parts.scheme) + *other + std::string(parts.rest));
    std::string out;
    for (const std::string& form : forms) {
        if (!out.empty()) out += " | ";
        out += urlTerm("", form) + " | " + urlTerm("www.", form);
    }
    return out;
}

}  // namespace

std::optional<std::string> hostToUnicode(std::string_view host) {
    const std::string lower = lowerAscii(host);
    if (!isAscii(host) || (lower.rfind("xn--", 0) != 0 && lower.find(".xn--") == std::string::npos))
        return std::nullopt;
    char* raw = nullptr;
    const int rc = idn2_to_unicode_8z8z(lower.c_str(), &raw, 0);
    const std::unique_ptr<char, Idn2Free> owned(raw);
    if (rc != IDN2_OK || !raw) return std::nullopt;
    return std::string(raw);
}

bool isSamePage(std::string_view returnedUrl, std::string_view page) {
    const std::string a = comparable(returnedUrl);
    return !a.empty() && a == comparable(page);
}

std::string apiPageQuery(std::string_view page) { return urlPart(page); }

std::string apiLinkQuery(std::string_view page, std::string_view anchor, bool quoted) {
    std::string q;
    if (quoted) q.push_back('"');
    q.append(anchor);
    if (quoted) q.push_back('"');
    return q + " " + urlPart(page);
}

std::optional<std::string> queryTooLong(std::string_view q) {
    std::size_t chars = 0;
    for (const char c : q)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    std::size_t words = 0;
    std::size_t i = 0;
    while (i < q.size()) {
        while (i < q.size() && (q[i] == ' ' || q[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < q.size() && q[i] != ' ' && q[i] != '\t') ++i;
        if (i > start && q.substr(start, i - start) != "|") ++words;
    }
    if (chars > kMaxQueryChars)
        return "запрос длиннее " + std::to_string(kMaxQueryChars) + " знаков (" +
               std::to_string(chars) + ")";
    if (words > kMaxQueryWords)
        return "в запросе больше " + std::to_string(kMaxQueryWords) + " слов (" +
               std::to_string(words) + ")";
    return std::nullopt;
}

}  // namespace veldorik
