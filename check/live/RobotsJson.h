#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "live/LiveReport.h"

namespace veldorik {

// The live report's robots.txt and robot's view as JSON Lines and the history keep them.

// null when robots.txt was not asked (no link found, or the check failed); else {"url", "read",
// "rule", "group"} ("rule" null when the page is open; "group" null when the file has none for
// Yandex's robot), with "why" when the file was not read.
nlohmann::json robotsTxtJson(const std::optional<RobotsTxtNote>& note);
// null without the robot's view; else {"url", "status", "redirects", "verdict", "links", "href",
// "rel", "robots", "error"} of the page as YandexBot was shown it ("verdict" null when its fetch
// failed, "error" null when it did not).
nlohmann::json robotViewJson(const std::optional<RobotReading>& robot);

// The JSON as one line of text (bytes that are not UTF-8 replaced); empty for null.
std::string jsonText(const nlohmann::json& json);

// Back from the JSON (a history's column); nullopt for null or what is not such an object.
std::optional<RobotsTxtNote> robotsTxtFromJson(const nlohmann::json& json);
std::optional<RobotReading> robotViewFromJson(const nlohmann::json& json);

}  // namespace veldorik
