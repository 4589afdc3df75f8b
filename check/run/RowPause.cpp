#include "run/RowPause.h"

#include "search/Verdicts.h"

namespace veldorik {

bool sentRequest(const RowResult& row) {
    // Every query handed to the back end leaves its record in the check; a verdict known
    // without one leaves none. A live check without a target to look for fetches nothing.
    return !row.pageCheck.queries.empty() || !row.linkCheck.queries.empty() ||
           (row.live && row.live->verdict != statusNotChecked());
}

}  // namespace veldorik
