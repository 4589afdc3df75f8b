#pragma once

#include "search/RowResult.h"

namespace veldorik {

// Whether a finished row sent a request: a query to the search service, or the live check's
// fetch of its page. Only such a row is followed by the pause between requests; a row that
// sent nothing (both checks off without --live, a blank page line, verdicts known without a
// query) goes straight on to the next.
bool sentRequest(const RowResult& row);

}  // namespace veldorik
