/*
 * Writes the robots.txt note and the robot's reading as JSON and builds them again from it. The
 * writers give null for an absent value; the readers turn anything but an object into nullopt and
 * take a missing key as empty, zero or false, so an object lacking some keys can still be read.
 * jsonText makes the stored line from either writer's result.
 */
#include "live/RobotsJson.h"

namespace veldorik {
namespace {

nlohmann::json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

std::string textOf(const nlohmann::json& json, const char* key) {
    const auto at = json.find(key);
    return at != json.end() && at->is_string() ? at->get<std::string>() : std::string();
}

// Items that are not strings are skipped, so the result may be shorter than the array.
std::vector<std::string> textsOf(const nlohmann::json& json, const char* key) {
    std::vector<std::string> out;
    const auto at = json.find(key);
    if (at == json.end() || !at->is_array()) return out;
    for (const nlohmann::json& item : *at)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

}  // namespace

std::string jsonText(const nlohmann::json& json) {
    // Without this a null would be dumped as the word "null".
    if (json.is_null()) return {};
    // The -1 keeps the text on one line, false leaves letters outside ASCII unescaped, and replace
    // keeps dump from throwing on bytes that are not UTF-8.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json robotsTxtJson(const std::optional<RobotsTxtNote>& note) {
    if (!note) return nullptr;
    nlohmann::json out = {{"url", note->url},
                          {"read", note->read},
                          {"rule", textOrNull(note->rule)},
                          {"group", textOrNull(note->group)}};
    if (!note->read) out["why"] = note->why;
    return out;
}

nlohmann::json robotViewJson(const std::optional<RobotReading>& robot) {
    if (!robot) return nullptr;
    // Made an array at once, so that a page without redirects is written as [] and not as null.
    nlohmann::json redirects = nlohmann::json::array();
    for (const LiveRedirect& r : robot->redirects)
        redirects.push_back({{"status", r.status}, {"url", r.url}});
    // The error alone decides whether the verdict is null: robotReading leaves the verdict empty
    // on failure, which would otherwise be written as an empty string.
    const bool failed = !robot->error.empty();
    return {{"url", robot->url},
            {"status", robot->status},
            {"redirects", std::move(redirects)},
            {"verdict", failed ? nlohmann::json() : nlohmann::json(robot->verdict)},
            {"links", robot->links},
            {"href", robot->href ? nlohmann::json(*robot->href) : nlohmann::json()},
            {"rel", robot->rel},
            {"robots", robot->robots},
            {"error", textOrNull(robot->error)}};
}

std::optional<RobotsTxtNote> robotsTxtFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    RobotsTxtNote note;
    note.url = textOf(json, "url");
    note.read = json.value("read", false);
    note.why = textOf(json, "why");
    note.rule = textOf(json, "rule");
    note.group = textOf(json, "group");
    return note;
}

std::optional<RobotReading> robotViewFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    RobotReading robot;
    robot.url = textOf(json, "url");
    robot.status = json.value("status", 0L);
    if (const auto r = json.find("redirects"); r != json.end() && r->is_array())
        for (const nlohmann::json& hop : *r)
            if (hop.is_object())
                robot.redirects.push_back({hop.value("status", 0L), textOf(hop, "url")});
    robot.verdict = textOf(json, "verdict");
    robot.links = json.value("links", std::size_t{0});
    // A null href reads as an empty text, and the optional then stays unset, as it was when
    // written.
    if (const std::string href = textOf(json, "href"); !href.empty()) robot.href = href;
    robot.rel = textsOf(json, "rel");
    robot.robots = textsOf(json, "robots");
    robot.error = textOf(json, "error");
    return robot;
}

}  // namespace veldorik
