#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "history/HistoryStore.h"
#include "search/SearchBackend.h"

namespace veldorik {

// The pieces the JSON Lines of the rows and of the history share.

// A query's evidence: query, http_status, and reqid, request_id and found when known; of the
// run's own record (`ofRun`) also the check it served and its time, which the history does not keep.
nlohmann::json evidenceJson(const QueryRecord& q, bool ofRun);
// null, or {"checked_at", "page_verdict", "link_verdict"} (a verdict not given is null).
nlohmann::json previousJson(const std::optional<PreviousCheck>& previous);
// The object as one line ended by LF; bytes that are not UTF-8 replaced.
std::string jsonLine(const nlohmann::json& object);

}  // namespace veldorik
