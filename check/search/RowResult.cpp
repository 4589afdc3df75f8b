#include "search/RowResult.h"

namespace veldorik {

std::vector<QueryRecord> RowResult::queries() const {
    std::vector<QueryRecord> all = pageCheck.queries;
    all.insert(all.end(), linkCheck.queries.begin(), linkCheck.queries.end());
    return all;
}

std::string RowResult::error() const {
    std::string joined;
    for (const CheckResult* check : {&pageCheck, &linkCheck}) {
        if (check->state != CheckResult::State::RowFailure) continue;
        if (!joined.empty()) joined += "; ";
        joined += check->text;
    }
    return joined;
}

}  // namespace veldorik
