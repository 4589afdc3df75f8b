#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik::robots {

// robots.txt as Yandex's main indexing robot reads it (Yandex's Webmaster help, "robot-workings":
// user-agent, allow-disallow, special-characters; "error-dictionary/robots-txt"):
// - the group of `YandexBot` when the file has one, else the group of exactly `Yandex` (letter
//   case aside; `YandexImages` and the other `Yandex...` tokens name other robots), else `*`,
//   else no rules; every group of the chosen token counts, as one;
// - of the Allow and Disallow rules that match an address, the longest as written decides (its
//   `*` and `$` counted), an Allow where an Allow and a Disallow are as long; none: open;
// - `*` is any run of characters, none too; a `$` at the end ends the rule, which is otherwise
//   a prefix; the query is part of what is matched;
// - an empty Disallow closes nothing, an empty Allow is no rule; a rule that starts with
//   neither `/` nor `*` or is longer than 1,024 characters is no rule, and rules past the
//   group's 2,048th are not used;
// - `#` starts a comment; lines end in LF, CR LF or CR; a UTF-8 byte-order mark at the start
//   is no part of the file; blank lines end nothing; Clean-param, Sitemap, Host and
//   Crawl-delay close nothing;
// - a file over 500 KB is not read: the site is open.

// One Allow or Disallow rule of the chosen group.
struct Rule {
    bool allow = false;
    std::string written;   // the value as the file writes it: "/private", "/*.php$"
    std::size_t line = 0;  // its line in the file, from 1
    // The value compared: its escapes made one form (see normalizedAddress), `$` taken off.
    std::string pattern;
    bool anchored = false;  // it ended in `$`
    // What the rule is ranked by: the length of its value with its `*` and `$`.
    std::size_t length() const { return pattern.size() + anchored; }
    // "Disallow: /private": the rule as a line of the file.
    std::string text() const;
};

// What robots.txt says of one address.
struct Decision {
    bool allowed = true;
    std::string rule;   // the deciding rule, "Disallow: /private"; empty when none matched
    std::string group;  // the group it was read from: "YandexBot", "Yandex" or "*"; empty: none
};

class RobotsTxt {
public:
    // Files longer than this are not read (Yandex: "up to 500 KB").
    static constexpr std::size_t kMaxBytes = std::size_t{500} * 1024;
    static constexpr std::size_t kMaxRules = 2048;
    static constexpr std::size_t kMaxRuleLength = 1024;

    // The rules of the file's body for Yandex's main indexing robot.
    static RobotsTxt parse(std::string_view body);

    // What the file says of `address`: a whole address ("https://site.ru/a?b=1#c") or its path
    // and query ("/a?b=1"); the fragment is never matched.
    Decision decide(std::string_view address) const;

    // "YandexBot", "Yandex", "*", or empty when the file has no group for Yandex's robot.
    const std::string& group() const { return m_group; }
    // The chosen group's rules, longest first, an Allow before a Disallow as long.
    const std::vector<Rule>& rules() const { return m_rules; }
    // Whether the file was read at all: false for one over kMaxBytes.
    bool read() const { return m_read; }

private:
    std::string m_group;
    std::vector<Rule> m_rules;
    bool m_read = true;
};

// The path and query of an address as robots.txt rules are compared with them: "/" for an
// address with no path, the fragment left out, every escape of an unreserved or non-ASCII byte
// decoded, every other escape kept (hex digits in capitals), and spaces and control bytes
// escaped. Rules' values are put in the same form.
std::string normalizedAddress(std::string_view address);
std::string normalizedValue(std::string_view value);

// Whether `target` (a normalized address) matches the rule: `*` any run of bytes, a prefix
// unless anchored.
bool matches(const Rule& rule, std::string_view target);

}  // namespace veldorik::robots
