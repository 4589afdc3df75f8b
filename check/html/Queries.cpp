#include "html/Queries.h"

#include "base/Ascii.h"
#include "search/Verdicts.h"

namespace veldorik {

std::string ConvertStr(std::string_view text, char from, char to) {
    std::string out(text);
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i)
        if (out[i] == from) out[i] = to;
    return out;
}

namespace {

// The bytes of P and A that would change the query: "#" would cut the URL, "&" start another
// parameter, "+" read as a space, "%" start an escape; a control byte would break the request
// line. Every other byte goes out as typed.
std::string escapeQueryBytes(std::string_view text) {
    return percentEncodeWhere(text, [](unsigned char c) {
        return c == '#' || c == '&' || c == '+' || c == '%' || c < 0x20 || c == 0x7F;
    });
}

}  // namespace

std::string pageQuery(std::string_view searchHost, std::string_view typedPage) {
    const std::string page = escapeQueryBytes(typedPage);
    std::string url;
    url.reserve(searchHost.size() + 2 * page.size() + 64);
    url.append("http://").append(searchHost);
    url.append("/yandsearch?text=url%3D%22www.").append(page);
    url.append("%22+%7C+url%3D%22").append(page).append("%22");
    return url;
}

std::string linkQuery(std::string_view searchHost, std::string_view typedPage,
                      std::string_view anchor, bool quoted) {
    const std::string page = escapeQueryBytes(typedPage);
    std::string url;
    url.reserve(searchHost.size() + 2 * page.size() + anchor.size() + 96);
    url.append("http://").append(searchHost).append("/yandsearch?text=");
    if (quoted) url.push_back('"');
    // Escaped first, so that a typed "+" stays a plus sign and a space still becomes one.
    url.append(ConvertStr(escapeQueryBytes(anchor), ' ', '+'));
    if (quoted) url.push_back('"');
    url.append("%3C%3C%28url%3D%22www.").append(page);
    url.append("+%22+%7C+url%3D%22").append(page).append("+%22%29");
    return url;
}

std::string_view notFoundMarker() {
    // Kept as UTF-8 bytes (the source's own encoding) and compared as such.
    static constexpr std::string_view marker = "Искомая комбинация слов нигде не встречается.";
    static_assert(marker.size() == 84);
    return marker;
}

const std::string& verdictFor(bool markerFound) {
    return markerFound ? statusNotInIndex() : statusInIndex();
}

}  // namespace veldorik
