#include "live/Charset.h"

#include <iconv.h>

#include <cerrno>

#include "base/Ascii.h"
#include "live/Words.h"

namespace veldorik {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Bom {
    std::string_view bytes;
    const char* charset;
};
constexpr Bom kBoms[] = {
    {"\xEF\xBB\xBF", "UTF-8"},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
};

const Bom* bomOf(std::string_view bytes) {
    for (const Bom& bom : kBoms)
        if (bytes.substr(0, bom.bytes.size()) == bom.bytes) return &bom;
    return nullptr;
}

// Converts with iconv, a byte that starts no character of `charset` (or an unfinished one at the
// end) becoming U+FFFD and setting `lossy`; nullopt when iconv does not know the set.
std::optional<std::string> convert(std::string_view bytes, const std::string& charset,
                                   bool& lossy) {
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const struct Close {
        iconv_t cd;
        ~Close() { iconv_close(cd); }
    } close{cd};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[16384];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a character cut off at the end.
        out.append(kReplacement);
        lossy = true;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    return out;
}

}  // namespace

std::optional<std::string> charsetParameter(std::string_view contentType) {
    std::size_t at = contentType.find(';');
    while (at != std::string_view::npos) {
        const std::size_t end = contentType.find(';', at + 1);
        std::string_view param = contentType.substr(at + 1, end == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : end - at - 1);
        at = end;
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos) continue;
        if (lowerAscii(collapseSpaces(param.substr(0, eq))) != "charset") continue;
        std::string value = collapseSpaces(param.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

bool metaCharsetCounts(std::string_view bytes, const std::optional<std::string>& declared) {
    return !declared && !bomOf(bytes);
}

DecodedPage decodePage(std::string_view bytes, const std::optional<std::string>& declared,
                       const std::optional<std::string>& metaCharset) {
    std::string charset = "UTF-8";
    const Bom* bom = bomOf(bytes);
    // A byte-order mark outweighs the header, as browsers read pages.
    if (bom) charset = bom->charset;
    else if (declared) charset = *declared;
    else if (metaCharset) charset = *metaCharset;
    if (bom) bytes.remove_prefix(bom->bytes.size());
    // Pages that call themselves ISO-8859-1 or US-ASCII mean Windows-1252, as browsers read them.
    const std::string lower = lowerAscii(charset);
    const std::string used = lower == "iso-8859-1" || lower == "latin1" || lower == "us-ascii"
                                 ? "WINDOWS-1252"
                                 : charset;
    DecodedPage page;
    if (std::optional<std::string> text = convert(bytes, used, page.lossy)) {
        page.text = std::move(*text);
        page.charset = charset;
        return page;
    }
    page.lossy = false;
    page.text = convert(bytes, "UTF-8", page.lossy).value_or(std::string(bytes));
    page.charset = "UTF-8";
    return page;
}

}  // namespace veldorik
