/*
 * Turns a page's bytes into UTF-8 text. encodingOf picks one encoding name from the byte-order
 * mark, the declared label and the page's own label, and decodePage then copies the bytes, maps
 * them in decodeOwn or passes them to iconv through convert. decodesAsTheyAre and
 * metaCharsetCounts answer questions about that same choice without decoding, so they must follow
 * the same order of sources. The constant tables are all the state there is: the encoding names
 * that pass between the functions are the names in kEncodings.
 */
#include "live/Charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "base/Ascii.h"
#include "base/Utf8.h"
#include "live/Words.h"

namespace veldorik {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The Encoding Standard's labels (https://encoding.spec.whatwg.org/#names-and-labels): each
// encoding with the name iconv knows it by and every label that names it. UTF-7 is no label.
struct Encoding {
    // Compared exactly by encodingNamed, so the names in kBoms and the fallback in encodingOf must
    // be spelled as they are in the table.
    const char* name;
    const char* iconvName;  // nullptr: decoded here
    std::initializer_list<std::string_view> labels;
};
// Labels are in lower case because encodingOfLabel lowers its input before it compares. Some rows
// give iconv a wider set than their name says, such as CP932 for Shift_JIS and CP949 for EUC-KR,
// which also cover the vendor extensions found under those labels. ISO-8859-8-I shares a converter
// with ISO-8859-8: the two differ in text direction, not in what a byte means.
const Encoding kEncodings[] = {
    {"UTF-8",
     "UTF-8",
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     "ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
      "iso_8859-2:1987", "l2", "latin2"}},
    {"ISO-8859-3",
     "ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
      "iso_8859-3:1988", "l3", "latin3"}},
    {"ISO-8859-4",
     "ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
      "iso_8859-4:1988", "l4", "latin4"}},
    {"ISO-8859-5",
     "ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
      "iso_8859-5", "iso_8859-5:1988"}},
    {"ISO-8859-6",
     "ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
      "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
      "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7",
     "ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
      "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     "ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
      "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10",
     "ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15",
     "ISO-8859-15",
     {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874",
     "CP874",
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     "CP1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
      "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     "CP1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK",
     "GBK",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
      "iso-ir-58", "x-gbk"}},
    {"gb18030", "GB18030", {"gb18030"}},
    {"Big5", "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS",
     "CP932",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
      "x-sjis"}},
    {"EUC-KR",
     "CP949",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
    {"replacement",
     nullptr,
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE",
     "UTF-16LE",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", nullptr, {"x-user-defined"}},
};

// Takes a name, not a label: "windows-1251" is found, "cp1251" gives nullptr.
const Encoding* encodingNamed(std::string_view name) {
    for (const Encoding& e : kEncodings)
        if (name == e.name) return &e;
    return nullptr;
}

// The Encoding Standard's own decoders for the two encodings iconv has none of: bytes past
// ASCII to U+F780..U+F7FF, and the whole input to one U+FFFD.
std::string decodeOwn(std::string_view bytes, std::string_view encoding) {
    if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
    std::string out;
    // One byte gives at most three bytes of UTF-8, so the string does not have to grow again.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // A plain char may be signed, and a byte from 0x80 up would then be negative and pass for
        // ASCII below.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
            continue;
        }
        // These code points all take the three-byte form: 0x80 becomes U+F780, written EF 9E 80,
        // and 0xFF becomes U+F7FF, written EF 9F BF.
        const unsigned cp = 0xF780 + (b - 0x80u);
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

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
    // substr stops at the end of a short input, so a page shorter than a mark just does not match
    // it. No mark is the beginning of another, so their order is free.
    for (const Bom& bom : kBoms)
        if (bytes.substr(0, bom.bytes.size()) == bom.bytes) return &bom;
    return nullptr;
}

// Converts with iconv, a byte that starts no character of `charset` (or an unfinished one at the
// end) becoming U+FFFD and setting `lossy`; nullopt when iconv does not know the set.
std::optional<std::string> convert(std::string_view bytes, const std::string& charset,
                                   bool& lossy) {
    // iconv_open takes the target set first and the source set second.
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Closes the descriptor on every way out from here, an exception thrown by a string append
    // included.
    const struct Close {
        iconv_t cd;
        ~Close() { iconv_close(cd); }
    } close{cd};
    std::string out;
    // Only a first guess at the size; the string grows when the text needs more.
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[16384];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    // Each turn converts as much as fits in the buffer, and iconv itself moves `in` and `inLeft`
    // on. Read as UTF-8, the bytes 61 FF 62 take two turns: the first writes "a" and stops at FF,
    // which becomes U+FFFD, and the second writes "b".
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
        // Appended before the result is tested, since iconv may have written good characters ahead
        // of the byte it stopped at.
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (rc != static_cast<std::size_t>(-1)) break;
        // The buffer is full but the input is in order: go on from where iconv stopped, with the
        // buffer empty again.
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a character cut off at the end.
        out.append(kReplacement);
        lossy = true;
        // Past one byte only, so that a good character right after the bad byte is still read.
        // Without this step iconv would stop at the same byte for ever.
        ++in;
        --inLeft;
        // Puts the converter back in its initial state, which matters for sets with shift states
        // such as ISO-2022-JP.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // The input is used up, but a converter may still hold a character back to see whether a
    // combining mark follows it; this call writes it out.
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    return out;
}

}  // namespace

std::optional<std::string> charsetParameter(std::string_view contentType) {
    // `at` stands on the semicolon before the parameter being read. In "text/html;
    // charset=windows-1251" it is 9, the parameter runs to the end, and the value after '=' is
    // returned. The first charset that is not empty wins.
    std::size_t at = contentType.find(';');
    while (at != std::string_view::npos) {
        const std::size_t end = contentType.find(';', at + 1);
        std::string_view param = contentType.substr(at + 1, end == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : end - at - 1);
        // Moved on before the tests below, since their `continue` would otherwise read the same
        // parameter again.
        at = end;
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos) continue;
        if (lowerAscii(collapseSpaces(param.substr(0, eq))) != "charset") continue;
        std::string value = collapseSpaces(param.substr(eq + 1));
        // A lone quote mark is both the front and the back of its value; the size test keeps it
        // from counting as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::optional<std::string> encodingOfLabel(std::string_view label) {
    const std::string key = lowerAscii(collapseSpaces(label));
    for (const Encoding& e : kEncodings)
        for (const std::string_view l : e.labels)
            if (key == l) return std::string(e.name);
    return std::nullopt;
}

std::optional<std::string> encodingOfMeta(std::string_view label) {
    // An unknown label stays nullopt through both comparisons, as an empty optional equals no
    // string.
    std::optional<std::string> encoding = encodingOfLabel(label);
    // A page that names a 16-bit set in its own bytes is not in it: those bytes were read as ASCII.
    if (encoding == "UTF-16BE" || encoding == "UTF-16LE") return std::string("UTF-8");
    if (encoding == "x-user-defined") return std::string("windows-1252");
    return encoding;
}

bool metaCharsetCounts(std::string_view bytes, const std::optional<std::string>& declared) {
    // These are the two sources encodingOf tries before the meta label. A declared label that is
    // unknown does not shut the meta label out, there or here.
    return !(declared && encodingOfLabel(*declared)) && !bomOf(bytes);
}

namespace {

// Whether `bytes` are well-formed UTF-8, eight ASCII bytes at a time where they are ASCII.
bool wellFormedUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    Utf8Check check;
    while (p < end) {
        // Eight bytes may be skipped only between characters: in the middle of one, ASCII bytes
        // are an error that add() has to see. The length test keeps memcpy inside the input.
        if (check.complete() && end - p >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, p, sizeof eight);
            // The mask picks the top bit of each byte, so zero means all eight are ASCII, whatever
            // the machine's byte order.
            if ((eight & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (!check.add(*p++)) return false;
    }
    // False when the input ends in the middle of a character.
    return check.complete();
}

// The encoding decodePage reads the bytes in, and the byte-order mark it drops.
std::string encodingOf(std::string_view bytes, const std::optional<std::string>& declared,
                       const std::optional<std::string>& metaCharset, const Bom*& bom) {
    // Set on every call, to nullptr when there is no mark, so the caller can tell a marked page
    // from one that is UTF-8 for another reason.
    bom = bomOf(bytes);
    if (bom) return bom->charset;
    if (declared)
        if (std::optional<std::string> named = encodingOfLabel(*declared)) return *named;
    if (metaCharset)
        if (std::optional<std::string> named = encodingOfMeta(*metaCharset)) return *named;
    return "UTF-8";
}

}  // namespace

bool decodesAsTheyAre(std::string_view bytes, const std::optional<std::string>& declared,
                      const std::optional<std::string>& metaCharset) {
    const Bom* bom = nullptr;
    // encodingOf has to run first, since it sets `bom`. A page with a mark does not decode as it
    // is, because decodePage cuts the mark off.
    return encodingOf(bytes, declared, metaCharset, bom) == "UTF-8" && !bom &&
           wellFormedUtf8(bytes);
}

DecodedPage decodePage(std::string_view bytes, const std::optional<std::string>& declared,
                       const std::optional<std::string>& metaCharset) {
    const Bom* bom = nullptr;
    const std::string encoding = encodingOf(bytes, declared, metaCharset, bom);
    // Left in, the mark would come out as a U+FEFF at the start of the text.
    if (bom) bytes.remove_prefix(bom->bytes.size());
    DecodedPage page;
    page.charset = encoding;
    // Well-formed UTF-8 is its own text: no conversion to make.
    if (encoding == "UTF-8" && wellFormedUtf8(bytes)) {
        page.text = std::string(bytes);
        return page;
    }
    // Not null, because encodingOf returns only names that kEncodings holds; a name added there
    // without a row here would break the next line.
    const Encoding* e = encodingNamed(encoding);
    if (!e->iconvName) {
        page.text = decodeOwn(bytes, encoding);
        // x-user-defined has a character for every byte, so only the replacement encoding loses
        // anything.
        page.lossy = encoding == "replacement" && !bytes.empty();
        return page;
    }
    // UTF-8 that is not well formed comes this way as well, converted from UTF-8 to UTF-8 so that
    // its bad bytes become U+FFFD.
    if (std::optional<std::string> text = convert(bytes, e->iconvName, page.lossy)) {
        page.text = std::move(*text);
        return page;
    }
    page.lossy = false;
    // iconv lacks the set, so the bytes are read as UTF-8 and the page's charset says so. Should
    // iconv refuse even that, the bytes are passed on unchanged.
    page.text = convert(bytes, "UTF-8", page.lossy).value_or(std::string(bytes));
    page.charset = "UTF-8";
    return page;
}

}  // namespace veldorik
