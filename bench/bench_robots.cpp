// robots.txt matching: 2,048 rules (Yandex's limit) against 10,000 addresses, each decided by
// the longest matching rule, against a bare loop of glibc's fnmatch over the same rules (a rule
// without `$` given a `*` at its end, one with `$` matched whole), keeping the longest match.
// The rules hold no `?`, `[` or `\`, which fnmatch reads otherwise; both loops must agree.
#include <fnmatch.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "robots/RobotsTxt.h"

namespace {

// The seed is fixed, so each run draws the same rules and addresses. The state wraps by unsigned
// arithmetic, and the shift drops the low 16 bits, which repeat soonest in such a generator.
// `below` must not be 0.
struct Lcg {
    unsigned state = 12345;
    unsigned next(unsigned below) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % below;
    }
};

const char* const kWords[] = {"catalog", "news", "tag", "print", "old", "user", "shop", "cart"};
const char* const kEnds[] = {".html", ".php", ".zip", "/", ""};

std::string word(Lcg& g) { return kWords[g.next(std::size(kWords))]; }

std::string rule(Lcg& g) {
    const std::string section = "/" + word(g) + std::to_string(g.next(64));
    switch (g.next(6)) {
        case 0:
            return "/*" + word(g) + std::to_string(g.next(64));
        case 1:
            return section + "/*" + kEnds[g.next(3)] + "$";
        case 2:
            return "/*/" + word(g) + "/*" + kEnds[g.next(3)];
        case 3:
            return section + "/" + word(g) + "$";
        default:
            return section + "/" + word(g) + std::to_string(g.next(16));
    }
}

std::string address(Lcg& g) {
    std::string a = "/" + word(g) + std::to_string(g.next(64)) + "/" + word(g);
    if (g.next(2)) a += std::to_string(g.next(16));
    if (g.next(3) == 0) a += "/" + word(g) + "/item" + std::to_string(g.next(1000));
    a += kEnds[g.next(std::size(kEnds))];
    if (g.next(4) == 0) a += "?sort=" + word(g) + "&page=" + std::to_string(g.next(9));
    return a;
}

}  // namespace

int main() {
    using namespace veldorik;
    Lcg g;
    std::string file = "User-agent: Yandex\n";
    struct Bare {
        bool allow;
        std::string glob;
        std::size_t length;
    };
    std::vector<Bare> bare;
    for (std::size_t i = 0; i < robots::RobotsTxt::kMaxRules; ++i) {
        const bool allow = g.next(5) == 0;
        const std::string value = rule(g);
        file += (allow ? "Allow: " : "Disallow: ") + value + "\n";
        const bool anchored = value.back() == '$';
        bare.push_back(
            {allow, anchored ? value.substr(0, value.size() - 1) : value + "*", value.size()});
    }
    std::vector<std::string> addresses;
    for (int i = 0; i < 10000; ++i) addresses.push_back(address(g));
    const robots::RobotsTxt robots = robots::RobotsTxt::parse(file);

    std::vector<char> ours(addresses.size()), theirs(addresses.size());
    const double r = bench::ratio(
        9,
        [&] {
            for (std::size_t i = 0; i < addresses.size(); ++i)
                ours[i] = robots.decide(addresses[i]).allowed;
        },
        [&] {
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                const Bare* best = nullptr;
                for (const Bare& b : bare) {
                    if (best && b.length < best->length) continue;
                    // On equal lengths an Allow displaces the best match and a Disallow does not,
                    // so the outcome does not hang on the order of the rules.
                    if (best && b.length == best->length && !b.allow) continue;
                    if (::fnmatch(b.glob.c_str(), addresses[i].c_str(), FNM_NOESCAPE) == 0)
                        best = &b;
                }
                // An address that no rule matches is allowed.
                theirs[i] = !best || best->allow;
            }
        });
    std::size_t closed = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Compared after the timing, so the check costs neither loop anything; a ratio is printed
        // only when every verdict agrees.
        if (ours[i] != theirs[i]) {
            std::fprintf(stderr, "%s: the two loops disagree\n", addresses[i].c_str());
            return 1;
        }
        closed += !ours[i];
    }
    std::printf("robots %.3f %zu %zu\n", r, closed, addresses.size());
    return 0;
}
