/*
 * Turns the result of a run into the plain text that the channels send. notifyMessage makes a
 * subject, repeats it as the first line of the body, then adds up to three sections and the line
 * of counts. Each section is a list of ready lines handed to addSection, which does the counting
 * and the cutting. splitText works on finished text and knows nothing of sections.
 */
#include "notify/NotifyMessage.h"

namespace veldorik {
namespace {

// "01.12.2026": the day of an isoUtc time.
std::string dayOf(const std::string& iso) {
    // Too short to hold a date, so it goes out as it is, and substr is not asked for a position
    // past the end. Otherwise "2026-12-01T..." gives "01" from 8, "12" from 5 and "2026" from 0.
    if (iso.size() < 10) return iso;
    return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

std::string linkName(const std::string& page, const std::string& donor, const std::string& acceptor,
                     const std::string& anchor) {
    std::string name = donor.empty() ? page : donor;
    if (!acceptor.empty()) name += " → " + acceptor;
    return anchor.empty() ? name : name + " «" + anchor + "»";
}

// "ссылка в Яше: есть в индексе → нет в индексе" for each thing the loss took.
std::string whatWasLost(const Loss& loss) {
    struct Part {
        int kind;
        const char* name;
        const std::optional<std::string>& before;
        const std::string& now;
    };
    const Part parts[] = {
        {kPageIndexLost, "страница в Яше", loss.before.pageVerdict, loss.pageCell},
        {kLinkIndexLost, "ссылка в Яше", loss.before.linkVerdict, loss.linkCell},
        {kLiveLost, "на странице", loss.before.liveVerdict, loss.liveCell},
    };
    std::string text;
    for (const Part& part : parts) {
        // kinds is a set of bits, so one loss may take several parts, joined by "; " in the order
        // of the array. A part without an earlier verdict shows nothing before its arrow.
        if ((loss.kinds & part.kind) == 0) continue;
        if (!text.empty()) text += "; ";
        text += std::string(part.name) + ": " + part.before.value_or("") + " → " + part.now;
    }
    return text;
}

// A section: its title, then up to kMostNamed lines, then how many more.
void addSection(std::string& body, const std::string& title,
                const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    // The title gives the full count, not the count of named lines: 23 lines give "(23)", 20 of
    // them named and then 3 as the rest. An empty section leaves no title behind.
    body += "\n" + title + " (" + std::to_string(lines.size()) + "):\n";
    for (std::size_t i = 0; i < lines.size() && i < NotifyMessage::kMostNamed; ++i)
        body += "- " + lines[i] + "\n";
    if (lines.size() > NotifyMessage::kMostNamed)
        body += "…и ещё " + std::to_string(lines.size() - NotifyMessage::kMostNamed) + "\n";
}

std::string countsLine(const NotifyCounts& c) {
    std::string line = "Проверка " + dayOf(c.checkedAt) + ": строк " + std::to_string(c.rows) +
                       ", с ошибками " + std::to_string(c.rowErrors) + "; в индексе страниц " +
                       std::to_string(c.pagesIndexed) + ", ссылок " +
                       std::to_string(c.linksIndexed);
    // Tests whether there is a count, not its value: a live check that found 0 links is still
    // told.
    if (c.liveFound) line += "; ссылка на странице: " + std::to_string(*c.liveFound);
    return line + ".\n";
}

}  // namespace

std::string lossLine(const Loss& loss) {
    return linkName(loss.page, loss.donor, loss.acceptor, loss.anchor) + ": " + whatWasLost(loss) +
           "; с " + dayOf(loss.lostAt);
}

NotifyMessage notifyMessage(const NotifyContent& content) {
    NotifyMessage m;
    m.subject = content.lost.empty()
                    ? "Veldorik: новых потерь нет"
                    : "Veldorik: потеряно ссылок: " + std::to_string(content.lost.size());
    m.body = m.subject + "\n";
    std::vector<std::string> lines;
    for (const Loss& loss : content.lost) lines.push_back(lossLine(loss));
    addSection(m.body, "Потеряны", lines);
    // The one vector serves all three sections, so it must be emptied before each is filled, or
    // earlier links would be listed again.
    lines.clear();
    for (const Loss& loss : content.back)
        lines.push_back(linkName(loss.page, loss.donor, loss.acceptor, loss.anchor) +
                        ": потеряна с " + dayOf(loss.lostAt));
    addSection(m.body, "Вернулись", lines);
    lines.clear();
    for (const NoLongerCounted& link : content.noLongerCounted)
        lines.push_back(linkName(link.page, link.donor, link.acceptor, link.anchor) +
                        ": на странице: " + link.before + " → " + link.now);
    addSection(m.body, "Больше не учитываются", lines);
    m.body += "\n" + countsLine(content.counts);
    return m;
}

NotifyMessage testMessage() {
    NotifyMessage m;
    m.subject = "Veldorik: проверка уведомлений";
    m.body =
        m.subject + "\nЭто проверочное сообщение veldorik-check --test-notify: канал работает.\n";
    return m;
}

// With most = 4, "ab\ncd" fills up at "ab\nc", goes back to the line end at 3 and gives "ab\n" and
// "cd". Joined, the parts give the text again, line ends included. most must be at least 2, so
// that any character fits and each pass moves on. Empty text gives no parts.
std::vector<std::string> splitText(const std::string& text, std::size_t most) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        // Walk the characters of the part, counting UTF-16 units, remembering the last line end.
        std::size_t at = start, units = 0, lineEnd = std::string::npos;
        while (at < text.size()) {
            const auto lead = static_cast<unsigned char>(text[at]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // A character of four UTF-8 bytes is a surrogate pair in UTF-16, thus two units; a
            // Cyrillic letter takes two bytes but one unit.
            const std::size_t width = length == 4 ? 2 : 1;
            if (units + width > most) break;
            units += width;
            at += length;
            if (text[at - 1] == '\n') lineEnd = at;
        }
        // Goes back to a line end just when text remains; a last part that fits whole is kept
        // whole.
        if (at < text.size() && lineEnd != std::string::npos && lineEnd > start) at = lineEnd;
        if (at > text.size()) at = text.size();
        parts.push_back(text.substr(start, at - start));
        start = at;
    }
    return parts;
}

}  // namespace veldorik
