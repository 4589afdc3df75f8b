/*
 * Converts a rendered page's note to JSON and back; an empty text is written as null and read back
 * as empty, so the two directions agree.
 */
#include "live/RenderJson.h"

namespace veldorik {

namespace {

nlohmann::json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

// A missing key, a null and a value that is not a string all give an empty text.
std::string textOf(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

nlohmann::json renderJson(const std::optional<RenderNote>& note) {
    if (!note) return nullptr;
    // The note's height, box and screenshotPath are not written, so a note read back does not
    // carry what the run found for them.
    return {{"verdict", textOrNull(note->verdict)}, {"hidden_by", textOrNull(note->hiddenBy)},
            {"waited_ms", note->waitedMs},          {"budget_reached", note->budgetReached},
            {"error", textOrNull(note->error)},     {"screenshot", textOrNull(note->screenshot)}};
}

std::optional<RenderNote> renderFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    RenderNote note;
    note.verdict = textOf(json, "verdict");
    note.hiddenBy = textOf(json, "hidden_by");
    note.error = textOf(json, "error");
    note.screenshot = textOf(json, "screenshot");
    if (const auto waited = json.find("waited_ms"); waited != json.end() && waited->is_number())
        note.waitedMs = waited->get<long>();
    note.budgetReached = json.value("budget_reached", false);
    return note;
}

}  // namespace veldorik
