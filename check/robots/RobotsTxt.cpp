/*
 * Turns the body of a robots.txt into one sorted rule list and answers for single addresses from
 * it. parse cuts the body into lines and feeds their fields to Groups, which gathers rules under
 * three tokens side by side; only after the last line is one token chosen and its rules moved into
 * the result. The sort that ends parse lets decide stop at its first match, so the order of
 * m_rules must be kept afterwards.
 */
#include "robots/RobotsTxt.h"

#include <algorithm>

#include "base/Ascii.h"

namespace veldorik::robots {
namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone ends here: substr would throw on a start of npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// The groups a file has for Yandex's robots, gathered as the file is read: each token's rules
// in the file's order, every group of one token merged.
struct Groups {
    enum Token { Bot, Yandex, Star, kTokens };
    bool named[kTokens] = {};
    std::vector<Rule> rules[kTokens];
    // The tokens of the group being read, and whether its User-agent lines go on.
    bool current[kTokens] = {};
    bool naming = false;
    // False until the first User-agent line, whichever robot it names; rules above that line
    // belong to nobody and are dropped.
    bool inGroup = false;

    void userAgent(std::string_view value) {
        // A User-agent line straight after another adds its token to the same group: "Yandex" then
        // "*" gives the rules below to both. After a rule or another field it starts a new group.
        if (!naming) std::fill(std::begin(current), std::end(current), false);
        naming = inGroup = true;
        const std::string token = lowered(value);
        const Token which = token == "yandexbot" ? Bot
                            : token == "yandex"  ? Yandex
                            : token == "*"       ? Star
                                                 : kTokens;
        if (which == kTokens) return;
        // Naming a token is enough for parse to choose it, even when no rule follows.
        current[which] = named[which] = true;
    }

    void rule(bool allow, std::string_view value, std::size_t line) {
        // Cleared before the checks below, so that a dropped rule still ends the group's
        // User-agent lines.
        naming = false;
        if (!inGroup || value.empty()) return;  // "Disallow:" closes nothing
        if (value.front() != '/' && value.front() != '*') return;
        if (value.size() > RobotsTxt::kMaxRuleLength) return;
        Rule r;
        r.allow = allow;
        r.written = value;
        r.line = line;
        r.anchored = value.back() == '$';
        if (r.anchored) value.remove_suffix(1);
        r.pattern = normalizedValue(value);
        for (int t = 0; t < kTokens; ++t)
            if (current[t] && rules[t].size() < RobotsTxt::kMaxRules) rules[t].push_back(r);
    }
};

}  // namespace

std::string Rule::text() const { return (allow ? "Allow: " : "Disallow: ") + written; }

RobotsTxt RobotsTxt::parse(std::string_view body) {
    RobotsTxt file;
    if (body.size() > kMaxBytes) {
        file.m_read = false;
        return file;
    }
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    Groups groups;
    std::size_t lineNumber = 0;
    while (!body.empty() || lineNumber == 0) {
        ++lineNumber;
        std::size_t end = body.find_first_of("\r\n");
        std::string_view line = body.substr(0, end);
        if (end == std::string_view::npos) {
            body = {};
        } else {
            // CR LF goes as one line end, or each such line would count twice in lineNumber.
            body.remove_prefix(end + (body.substr(end, 2) == "\r\n" ? 2 : 1));
        }
        line = trimmed(line.substr(0, line.find('#')));
        const std::size_t colon = line.find(':');
        // Blank and comment lines leave here without touching naming, so they don't split a run of
        // User-agent lines.
        if (colon == std::string_view::npos) continue;
        const std::string field = lowered(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (field == "user-agent")
            groups.userAgent(value);
        else if (field == "allow" || field == "disallow")
            groups.rule(field == "allow", value, lineNumber);
        else
            groups.naming = false;  // Sitemap, Host, Clean-param...: a group's, or none's
    }
    for (const auto token : {Groups::Bot, Groups::Yandex, Groups::Star}) {
        if (!groups.named[token]) continue;
        file.m_group = token == Groups::Bot      ? "YandexBot"
                       : token == Groups::Yandex ? "Yandex"
                                                 : "*";
        file.m_rules = std::move(groups.rules[token]);
        break;
    }
    // Longest first, an Allow before a Disallow as long: the first that matches decides.
    std::stable_sort(file.m_rules.begin(), file.m_rules.end(), [](const Rule& a, const Rule& b) {
        if (a.length() != b.length()) return a.length() > b.length();
        return a.allow && !b.allow;
    });
    return file;
}

Decision RobotsTxt::decide(std::string_view address) const {
    Decision decision;
    decision.group = m_group;
    // No rules leaves the default, allowed, with the group still reported.
    if (m_rules.empty()) return decision;
    const std::string target = normalizedAddress(address);
    for (const Rule& rule : m_rules) {
        if (!matches(rule, target)) continue;
        decision.allowed = rule.allow;
        decision.rule = rule.text();
        break;
    }
    return decision;
}

}  // namespace veldorik::robots
