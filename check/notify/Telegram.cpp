#include <nlohmann/json.hpp>

#include "base/Message.h"
#include "net/ApiClient.h"
#include "net/ProxyAddress.h"
#include "notify/Channels.h"

namespace veldorik {
namespace {

// The Bot API's own words for a refusal ("Unauthorized", "Bad Request: chat not found").
std::string refusal(const ApiResponse& response) {
    const nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
    std::string why = "HTTP " + std::to_string(response.status);
    if (answer.is_object() && answer.contains("description") && answer["description"].is_string())
        why += " (" + answer["description"].get<std::string>() + ")";
    return why;
}

bool accepted(const ApiResponse& response) {
    if (response.status != 200) return false;
    const nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
    return answer.is_object() && answer.value("ok", false) == true;
}

}  // namespace

std::optional<std::string> sendTelegram(const TelegramChannel& channel,
                                        const NotifyMessage& message, const NotifyWay& way) {
    ApiClientSettings settings;
    settings.caFile = way.caFile;
    settings.totalTimeout = way.timeout;
    settings.maxBodyBytes = 1u << 20;
    ApiClient client(settings);
    const ProxyAddress proxy = parseProxyAddress(way.proxy);
    client.setProxy(proxy.host, proxy.port);
    const std::vector<std::string> secrets = {channel.token};
    for (const std::string& part : splitText(message.body, kTelegramMostCharacters)) {
        ApiRequest request;
        request.url = channel.api + "/bot" + channel.token + "/sendMessage";
        request.headers = {"Content-Type: application/json"};
        request.postBody = nlohmann::json{{"chat_id", channel.chat}, {"text", part}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
        const ApiResponse response = client.send(request);
        if (!response.ok) return masked(messageText(response.failure, way.language), secrets);
        if (!accepted(response)) return masked(refusal(response), secrets);
    }
    return std::nullopt;
}

}  // namespace veldorik
