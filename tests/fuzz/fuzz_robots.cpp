// robots.txt files from a server: whatever they hold, the reading ends, the group is one of
// Yandex's robot's, the rules keep Yandex's limits, and every decision is the one a plain
// reading of the rules gives (the longest matching rule, an Allow on a tie), with `*` matched
// by a table of every place, not by the matcher's shortcut.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "robots/RobotsTxt.h"

using namespace veldorik::robots;

namespace {

// Whether `target` matches the rule, by dynamic programming over both.
bool plainMatch(const Rule& rule, std::string_view target) {
    const std::string& p = rule.pattern;
    // done[j]: the pattern's first i bytes can match the target's first j.
    std::vector<char> done(target.size() + 1, 0), next(target.size() + 1);
    done[0] = 1;
    for (const char c : p) {
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t j = 0; j <= target.size(); ++j) {
            if (c == '*')
                next[j] = done[j] || (j > 0 && next[j - 1]);
            else
                next[j] = j > 0 && done[j - 1] && target[j - 1] == c;
        }
        done.swap(next);
    }
    if (rule.anchored) return done[target.size()];
    for (const char d : done)
        if (d) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const RobotsTxt robots = RobotsTxt::parse(input);
    const std::string& group = robots.group();
    if (!group.empty() && group != "YandexBot" && group != "Yandex" && group != "*") std::abort();
    if (robots.rules().size() > RobotsTxt::kMaxRules) std::abort();
    for (const Rule& r : robots.rules())
        if (r.written.empty() || r.written.size() > RobotsTxt::kMaxRuleLength) std::abort();
    // The file's own lines, and a few usual ones, as addresses.
    std::vector<std::string> addresses = {"/", "https://site.ru/a?b=1#c", "/index.php?id=1"};
    for (std::size_t at = 0; at < input.size() && addresses.size() < 12;) {
        const std::size_t end = std::min(input.find('\n', at), input.size());
        addresses.emplace_back(input.substr(at, std::min<std::size_t>(end - at, 256)));
        at = end + 1;
    }
    for (const std::string& address : addresses) {
        const Decision d = robots.decide(address);
        const std::string target = normalizedAddress(address);
        const Rule* expected = nullptr;
        for (const Rule& r : robots.rules()) {
            if (!plainMatch(r, target)) continue;
            if (!expected || r.length() > expected->length() ||
                (r.length() == expected->length() && r.allow && !expected->allow))
                expected = &r;
        }
        if (d.allowed != (!expected || expected->allow)) std::abort();
        if (d.rule != (expected ? expected->text() : std::string())) std::abort();
    }
    return 0;
}
