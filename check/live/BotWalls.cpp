/*
 * Matches pieces of a page's markup against the rows of kMarks, and both writes and recognises the
 * failure text for a wall. A WallSigns object is fed titles, scripts and attributes as they turn
 * up, and a match sets the flag in m_found at the row's own index, so a mark seen twice is still
 * one flag. marks() then reads the flags back as names.
 */
#include "live/BotWalls.h"

#include <algorithm>
#include <array>

#include "base/Ascii.h"
#include "live/BotWallMarks.h"
#include "live/PageReading.h"
#include "live/Words.h"

namespace veldorik {

using walls::hasToken;
using walls::kMarks;
using walls::Mark;
using walls::Where;

bool isWallHeader(std::string_view lowerName) {
    for (const Mark& mark : kMarks)
        if (mark.where == Where::Header && mark.what == lowerName) return true;
    return false;
}

void WallSigns::title(std::string_view text) {
    if (m_titled) return;
    // Set even when the title matches nothing, so a later title is not looked at.
    m_titled = true;
    const std::string collapsed = collapseSpaces(text);
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (kMarks[i].where == Where::Title && collapsed == kMarks[i].what) m_found[i] = true;
}

void WallSigns::script(std::string_view src) {
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (kMarks[i].where == Where::Script && src.find(kMarks[i].what) != std::string_view::npos)
            m_found[i] = true;
}

// An inline script may hold the address of a script it loads, so the Script marks are searched for
// here too.
void WallSigns::scriptText(std::string_view text) {
    for (std::size_t i = 0; i < kMarks.size(); ++i) {
        const Where where = kMarks[i].where;
        if ((where == Where::Script || where == Where::ScriptText) &&
            text.find(kMarks[i].what) != std::string_view::npos)
            m_found[i] = true;
    }
}

// A token is also a substring, so find rules out the other attributes before hasToken is asked.
void WallSigns::tokens(std::string_view classOrId) {
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (kMarks[i].where == Where::Token &&
            classOrId.find(kMarks[i].what) != std::string_view::npos &&
            hasToken(classOrId, kMarks[i].what))
            m_found[i] = true;
}

std::vector<std::string> WallSigns::marks() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (m_found[i]) out.emplace_back(kMarks[i].name);
    return out;
}

std::string wallFailure(std::string_view service, long status) {
    std::string text = "защита от роботов (" + std::string(service);
    if (status != 200) text += ", HTTP " + std::to_string(status);
    return text + ")";
}

// The prefix must stay the one wallFailure writes, up to the bracket.
bool isWallFailure(std::string_view error) { return error.starts_with("защита от роботов ("); }

}  // namespace veldorik
