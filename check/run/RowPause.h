#pragma once

#include "search/RowResult.h"

namespace veldorik {

// Whether a finished row sent a request to the search service: only such a row is followed by
// the pause between requests. A row that asked nothing (both checks off, a blank page line,
// verdicts known without a query) goes straight on to the next.
bool sentRequest(const RowResult& row);

}  // namespace veldorik
