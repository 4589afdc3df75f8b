/*
 * Derives a finished row's query list, error text and live cell from the results stored in it,
 * afresh on each call, so there is no copy to keep in step with them.
 */
#include "search/RowResult.h"

#include "search/Verdicts.h"

namespace veldorik {

std::vector<QueryRecord> RowResult::queries() const {
    const CheckResult& first = linkFirst ? linkCheck : pageCheck;
    const CheckResult& second = linkFirst ? pageCheck : linkCheck;
    std::vector<QueryRecord> all = first.queries;
    all.insert(all.end(), second.queries.begin(), second.queries.end());
    return all;
}

std::string RowResult::error() const {
    std::string joined;
    // The page's reason precedes the link's even when linkFirst is set: only queries() follows the
    // order of sending.
    for (const CheckResult* check : {&pageCheck, &linkCheck}) {
        if (check->state != CheckResult::State::RowFailure) continue;
        if (!joined.empty()) joined += "; ";
        joined += check->text;
    }
    if (live && live->failed()) {
        if (!joined.empty()) joined += "; ";
        joined += live->error;
    }
    return joined;
}

std::string RowResult::liveCell() const {
    if (!live) return std::string();
    return live->failed() ? rowFailureCell(live->error) : live->verdict;
}

}  // namespace veldorik
