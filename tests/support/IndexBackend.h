#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/SearchBackend.h"
#include "search/Verdicts.h"

namespace veldorik::test {

// A search service as a fixed index: the pages in it, what their link queries find, and the
// queries it refuses; it keeps what it was asked, in order ("page P", "link P|A"). No network:
// for counting and ordering queries, in tests and benchmarks alike.
class IndexBackend final : public SearchBackend {
public:
    bool paid = true;
    std::set<std::string> indexed;                                  // pages in the index
    std::map<std::pair<std::string, std::string>, std::string> links;  // (page, anchor): verdict
    std::set<std::string> refusedAnchors;  // their link queries fail that check alone
    std::vector<std::string> asked;

    // A page in the index whose copy holds these anchors (verdict "есть в индексе").
    void page(const std::string& address, const std::vector<std::string>& anchors = {}) {
        indexed.insert(address);
        for (const std::string& a : anchors) links[{address, a}] = statusInIndex();
    }

    SearchOutcome pageCheck(std::string_view page) override {
        asked.push_back("page " + std::string(page));
        return sent(SearchOutcome::verdict(indexed.count(std::string(page)) ? statusInIndex()
                                                                            : statusNotInIndex()));
    }
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor, bool) override {
        const std::string p(page), a(anchor);
        asked.push_back("link " + p + "|" + a);
        if (refusedAnchors.count(a)) return sent(SearchOutcome::rowFailure("refused"));
        // Only an indexed page has a copy to find the anchor in.
        const auto it = links.find({p, a});
        return sent(SearchOutcome::verdict(it != links.end() && indexed.count(p)
                                               ? it->second
                                               : statusNotInIndex()));
    }
    void setProxy(const std::string&, int) override {}
    bool paysPerQuery() const override { return paid; }

private:
    static SearchOutcome sent(SearchOutcome outcome) {
        outcome.record.tries = 1;
        return outcome;
    }
};

// A list of placed links as a webmaster's often is, and the index it is checked against: most
// links found, some lost from pages still indexed, pages gone from the index, pages with
// several links, a link found only through links to its page, and lines given twice. Asking
// everything, its 20 lines cost 40 queries; planned, 22.
struct MixedList {
    std::vector<std::string> pages, anchors;
};
inline MixedList mixedList(IndexBackend& index) {
    index.page("a.ru", {"купить слона", "слоны оптом"});
    index.page("b.ru", {"слон недорого"});
    index.page("c.ru");  // its links are gone
    index.page("e.ru");
    index.links[{"e.ru", "слон недорого"}] = statusLinksOnly();
    index.page("f.ru", {"купить слона"});
    index.page("h.ru", {"слон"});
    index.page("i.ru", {"слоны оптом"});
    index.page("j.ru");
    for (const char* p : {"k.ru", "n.ru"}) index.page(p, {"купить слона"});
    index.page("l.ru", {"слоны"});
    index.page("o.ru", {"слоны оптом"});
    // d.ru, g.ru and m.ru are not in the index.
    return {{"a.ru", "b.ru", "c.ru", "d.ru", "d.ru", "a.ru", "e.ru", "f.ru", "f.ru", "g.ru",
             "h.ru", "c.ru", "i.ru", "j.ru", "k.ru", "b.ru", "l.ru", "m.ru", "n.ru", "o.ru"},
            {"купить слона", "слон недорого", "слоны оптом", "слон", "купить слона",
             "слоны оптом", "слон недорого", "купить слона", "купить слона", "слоны", "слон",
             "купить слона", "слоны оптом", "слон", "купить слона", "слон недорого", "слоны",
             "слон недорого", "купить слона", "слоны оптом"}};
}

}  // namespace veldorik::test
