#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "live/LiveReport.h"

namespace veldorik {

// The rendered page's note as JSON Lines and the history keep it: null without rendering; else
// {"verdict", "hidden_by", "waited_ms", "budget_reached", "error", "screenshot"} ("verdict" null
// and "error" set when the page was not rendered; "hidden_by" null when the deciding link
// shows or there is none; "screenshot" null when no picture was kept).
nlohmann::json renderJson(const std::optional<RenderNote>& note);
std::optional<RenderNote> renderFromJson(const nlohmann::json& json);

}  // namespace veldorik
