/*
 * Reads the renderer's JSON answer into a RenderedPage, wholly or not at all. Only "links" and
 * each link's "href" are required; other absent fields take defaults. A scalar field of the wrong
 * type makes the library throw, also from within linkFromJson(), and renderedFromJson() turns that
 * into nullopt.
 */
#include <nlohmann/json.hpp>

#include "render/PageRenderer.h"

namespace veldorik {

namespace {

using nlohmann::json;

std::optional<RenderedLink> linkFromJson(const json& each) {
    // The null default makes a missing href fail the same test as one that is not a string.
    if (!each.is_object() || !each.value("href", json()).is_string()) return std::nullopt;
    RenderedLink link;
    link.href = each["href"].get<std::string>();
    link.text = each.value("text", std::string());
    link.hiddenBy = each.value("hidden", std::string());
    link.noscript = each.value("noscript", false);
    for (const json& token : each.value("rel", json::array()))
        if (token.is_string()) link.rel.push_back(token.get<std::string>());
    const json box = each.value("box", json::array());
    // Anything but four elements leaves the box at zeros; an element that is no number leaves just
    // its own place at zero.
    if (box.is_array() && box.size() == 4)
        for (std::size_t i = 0; i < 4; ++i)
            if (box[i].is_number()) link.box[i] = box[i].get<double>();
    return link;
}

}  // namespace

std::optional<RenderedPage> renderedFromJson(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which fails the is_object()
    // test below.
    const json said = json::parse(text, nullptr, false);
    if (!said.is_object() || said.contains("error") || !said.value("links", json()).is_array())
        return std::nullopt;
    try {
        RenderedPage page;
        page.url = said.value("url", std::string());
        page.loaded = said.value("loaded", false);
        page.budgetReached = said.value("budget_reached", false);
        page.waitedMs = said.value("waited_ms", 0L);
        page.loadedMs = said.value("loaded_ms", -1L);
        page.width = said.value("width", 0);
        page.height = said.value("height", 0);
        for (const json& each : said["links"]) {
            std::optional<RenderedLink> link = linkFromJson(each);
            // One unreadable link rejects the whole page, so a caller never gets a list with links
            // silently left out.
            if (!link) return std::nullopt;
            page.links.push_back(std::move(*link));
        }
        return page;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace veldorik
