#include "run/RowPause.h"

namespace veldorik {

bool sentRequest(const RowResult& row) {
    // Every query handed to the back end leaves its record in the check; a verdict known
    // without one leaves none.
    return !row.pageCheck.queries.empty() || !row.linkCheck.queries.empty();
}

}  // namespace veldorik
