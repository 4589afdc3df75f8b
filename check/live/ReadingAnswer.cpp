/*
 * Turns a PageReading into bytes or JSON and back again. The binary form carries no names:
 * AnswerWriter appends the parts one after another and AnswerReader takes them off the front, so
 * readingToAnswer and readingFromAnswer must go through the same fields in the same order, and a
 * change to one needs its twin in the other. AnswerReader remembers the first misfit, which lets
 * the decoding run on and be judged as a whole at the end. The JSON form finds its fields by name
 * and leaves optional ones out when unset. Both decoders give nullopt for input of the wrong
 * shape.
 */
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "live/PageReader.h"

// The forms a page's reading takes between the reader program and the program that asks: the
// binary answer on the pipe, and JSON for eyes and comparisons.

namespace veldorik {
namespace {

// A missing field and one of the wrong type both give nullopt; a caller that accepts a missing one
// has to ask contains as well.
std::optional<std::string> stringField(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// One item that is not a string turns the whole list down, while an empty array is a good, empty
// list.
std::optional<std::vector<std::string>> stringsField(const nlohmann::json& object,
                                                     const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const nlohmann::json& item : *found) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<bool> boolField(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

// The reading's refresh from its JSON, when it has one: false for a wrong shape.
bool refreshFromJson(const nlohmann::json& json, PageReading& reading) {
    const auto found = json.find("refresh");
    if (found == json.end()) return true;
    if (!found->is_object()) return false;
    const auto delay = found->find("delay");
    auto url = stringField(*found, "url");
    // The parser marks only whole numbers without a minus sign as unsigned, so -1 and 2.5 are
    // refused. The range is checked at 64 bits, before the cast: 4294967296 would otherwise wrap
    // to 0 and turn a long delay into an immediate refresh.
    if (delay == found->end() || !delay->is_number_unsigned() || !url ||
        delay->get<std::uint64_t>() > UINT32_MAX)
        return false;
    reading.refresh =
        PageRefresh{static_cast<std::uint32_t>(delay->get<std::uint64_t>()), std::move(*url)};
    return true;
}

// The answer's parts as readingToAnswer writes them.
class AnswerWriter {
public:
    explicit AnswerWriter(std::string& out) : m_out(out) {}
    // Four bytes in the machine's own byte order, so both ends of the pipe must share it. Lengths,
    // item counts and the refresh delay all go through here; the text "ab" takes 4 + 2 = 6 bytes.
    void count(std::size_t n) {
        const auto value = static_cast<std::uint32_t>(n);
        m_out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void flag(bool set) { m_out.push_back(set ? '\1' : '\0'); }
    void text(std::string_view bytes) {
        count(bytes.size());
        m_out.append(bytes);
    }
    void texts(const std::vector<std::string>& items) {
        count(items.size());
        for (const std::string& item : items) text(item);
    }
    // The flag keeps an unset text apart from an empty one: unset takes 1 byte, empty takes 1 + 4
    // = 5.
    void optionalText(const std::optional<std::string>& item) {
        flag(item.has_value());
        if (item) text(*item);
    }

private:
    std::string& m_out;
};

// The answer's parts read back, each within the bytes left; the first that does not fit, or a
// flag other than 0 or 1, spoils the answer and every part after it.
class AnswerReader {
public:
    explicit AnswerReader(std::string_view in) : m_rest(in) {}
    bool whole() const { return m_good && m_rest.empty(); }
    bool good() const { return m_good; }

    // A count of items that take at least `least` bytes each: no more than the bytes left hold.
    std::size_t count(std::size_t least = 0) {
        std::uint32_t value = 0;
        if (!take(sizeof value)) return 0;
        std::memcpy(&value, m_taken.data(), sizeof value);
        // Callers size a vector by this count before they read an item, so a count the input
        // cannot back must not get through: with 30 bytes left and `least` 15, 2 passes and 3
        // spoils the answer. Dividing, unlike multiplying, cannot overflow. With `least` 0 the
        // value is taken as it is, which suits a delay, and a text's length, which take checks
        // next.
        if (least > 0 && value > m_rest.size() / least) m_good = false;
        return m_good ? value : 0;
    }
    bool flag() {
        if (!take(1)) return false;
        if (m_taken[0] != '\0' && m_taken[0] != '\1') m_good = false;
        return m_taken[0] == '\1';
    }
    std::string text() {
        const std::size_t length = count();
        return m_good && take(length) ? std::string(m_taken) : std::string();
    }
    std::vector<std::string> texts() {
        // Each text needs at least its own four-byte length, hence the bound. Should an item fail
        // later, the rest come out empty and m_good tells.
        std::vector<std::string> items(count(sizeof(std::uint32_t)));
        for (std::string& item : items) item = text();
        return items;
    }
    std::optional<std::string> optionalText() {
        if (!flag()) return std::nullopt;
        return text();
    }

private:
    // Moves the next `n` bytes into m_taken, a view of the caller's buffer that lasts until the
    // next take; text copies it out for that reason. After a failure nothing more is taken, even
    // if it would fit.
    bool take(std::size_t n) {
        if (!m_good || m_rest.size() < n) {
            m_good = false;
            m_taken = {};
            return false;
        }
        m_taken = m_rest.substr(0, n);
        m_rest.remove_prefix(n);
        return true;
    }

    std::string_view m_rest;
    std::string_view m_taken;
    bool m_good = true;
};

// The least bytes a link takes in an answer: href, text and rel's counts and three flags.
constexpr std::size_t kLeastLink = 3 * sizeof(std::uint32_t) + 3;

}  // namespace

std::string readingToAnswer(const PageReading& reading) {
    // Only an estimate, to spare the string regrowing: the links are counted in full, the other
    // fields share the 64 bytes, and `out` still grows if they need more.
    std::size_t size = 64;
    for (const PageLink& link : reading.links) {
        size += kLeastLink + link.href.size() + link.text.size();
        for (const std::string& token : link.rel) size += sizeof(std::uint32_t) + token.size();
    }
    std::string out;
    out.reserve(size);
    AnswerWriter answer(out);
    answer.count(reading.links.size());
    for (const PageLink& link : reading.links) {
        answer.text(link.href);
        answer.flag(link.resolved);
        answer.text(link.text);
        answer.texts(link.rel);
        answer.flag(link.inNoindex);
        answer.flag(link.hiddenInSource);
    }
    answer.texts(reading.robots);
    answer.optionalText(reading.canonical);
    answer.optionalText(reading.metaCharset);
    answer.flag(reading.refresh.has_value());
    if (reading.refresh) {
        answer.count(reading.refresh->delay);
        answer.text(reading.refresh->url);
    }
    answer.texts(reading.wallMarks);
    answer.optionalText(reading.base);
    return out;
}

std::optional<PageReading> readingFromAnswer(std::string_view bytes) {
    AnswerReader answer(bytes);
    PageReading reading;
    // A link takes at least 15 bytes, so the vector never holds more links than a fifteenth of the
    // input's size. A spoilt count gives 0 links, and the check at the end refuses the answer.
    reading.links.resize(answer.count(kLeastLink));
    for (PageLink& link : reading.links) {
        link.href = answer.text();
        link.resolved = answer.flag();
        link.text = answer.text();
        link.rel = answer.texts();
        link.inNoindex = answer.flag();
        link.hiddenInSource = answer.flag();
        // Stops at the first spoilt link instead of walking through the remaining ones, which
        // would all read as empty.
        if (!answer.good()) return std::nullopt;
    }
    reading.robots = answer.texts();
    reading.canonical = answer.optionalText();
    reading.metaCharset = answer.optionalText();
    if (answer.flag()) {
        PageRefresh refresh;
        // Read as a plain count, the same four bytes the writer used for the delay.
        refresh.delay = static_cast<std::uint32_t>(answer.count());
        refresh.url = answer.text();
        reading.refresh = std::move(refresh);
    }
    reading.wallMarks = answer.texts();
    reading.base = answer.optionalText();
    // Bytes left over are refused as well as missing ones: either means the two sides disagree on
    // the layout.
    if (!answer.whole()) return std::nullopt;
    return reading;
}

std::string readingToJson(const PageReading& reading) {
    nlohmann::json links = nlohmann::json::array();
    for (const PageLink& link : reading.links) {
        links.push_back({{"href", link.href},
                         {"resolved", link.resolved},
                         {"text", link.text},
                         {"rel", link.rel},
                         {"inNoindex", link.inNoindex}});
        // Written only when true; readingFromJson takes its absence as false.
        if (link.hiddenInSource) links.back()["hiddenInSource"] = true;
    }
    nlohmann::json json = {{"links", std::move(links)}, {"robots", reading.robots}};
    if (reading.canonical) json["canonical"] = *reading.canonical;
    if (reading.metaCharset) json["metaCharset"] = *reading.metaCharset;
    if (reading.refresh)
        json["refresh"] = {{"delay", reading.refresh->delay}, {"url", reading.refresh->url}};
    if (!reading.wallMarks.empty()) json["wallMarks"] = reading.wallMarks;
    if (reading.base) json["base"] = *reading.base;
    // One compact line with non-ASCII text left unescaped. Bytes that are not valid UTF-8 become
    // U+FFFD, where the default handler would throw; the binary answer keeps such bytes as they
    // are.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<PageReading> readingFromJson(std::string_view text) {
    // With exceptions off, a syntax error yields a discarded value, which is not an object and so
    // fails the next check.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    PageReading reading;
    const auto links = json.find("links");
    if (links == json.end() || !links->is_array()) return std::nullopt;
    for (const nlohmann::json& item : *links) {
        if (!item.is_object()) return std::nullopt;
        auto href = stringField(item, "href");
        auto text = stringField(item, "text");
        auto rel = stringsField(item, "rel");
        const auto resolved = boolField(item, "resolved");
        const auto inNoindex = boolField(item, "inNoindex");
        if (!href || !text || !rel || !resolved || !inNoindex) return std::nullopt;
        const auto hidden = boolField(item, "hiddenInSource");
        // Absent is fine, but present with a type other than boolean refuses the reading.
        if (item.contains("hiddenInSource") && !hidden) return std::nullopt;
        reading.links.push_back({std::move(*href), *resolved, std::move(*text), std::move(*rel),
                                 *inNoindex, hidden.value_or(false)});
    }
    auto robots = stringsField(json, "robots");
    if (!robots) return std::nullopt;
    reading.robots = std::move(*robots);
    for (const auto& [name, field] :
         {std::pair{"canonical", &reading.canonical},
          std::pair{"metaCharset", &reading.metaCharset}, std::pair{"base", &reading.base}}) {
        // These three may be absent; one that is there must be a string, so null is refused.
        if (!json.contains(name)) continue;
        *field = stringField(json, name);
        if (!*field) return std::nullopt;
    }
    if (!refreshFromJson(json, reading)) return std::nullopt;
    if (json.contains("wallMarks")) {
        auto marks = stringsField(json, "wallMarks");
        if (!marks) return std::nullopt;
        reading.wallMarks = std::move(*marks);
    }
    return reading;
}

}  // namespace veldorik
