#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "history/HistoryStore.h"
#include "search/SearchBackend.h"

namespace veldorik {

// The pieces the JSON Lines of the rows and of the history share.

// A query's evidence: query, http_status, (ms), and reqid, request_id and found when known.
nlohmann::json evidenceJson(const QueryRecord& q, bool withTime);
// null, or {"checked_at", "page_verdict", "link_verdict"} (a verdict not given is null).
nlohmann::json previousJson(const std::optional<PreviousCheck>& previous);
// The object as one line ended by LF; bytes that are not UTF-8 replaced.
std::string jsonLine(const nlohmann::json& object);

}  // namespace veldorik
