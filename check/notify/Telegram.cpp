/*
 * Sends a message to a Telegram chat through the Bot API, as JSON over HTTP POST. sendTelegram
 * sets up one curl handle, cuts the body into parts that fit the limit and posts them in order on
 * that handle. post reports both a failed transfer and a refusal by the API as text, and
 * sendTelegram masks the token in it before handing it on.
 */
#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "net/CurlCalls.h"
#include "net/CurlShared.h"
#include "notify/ChannelTransfer.h"

namespace veldorik {
namespace {

// The most of an answer kept: the Bot API's are a few hundred bytes.
constexpr std::size_t kMostAnswer = std::size_t{1} << 20;

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* answer) {
    auto& body = *static_cast<std::string*>(answer);
    const std::size_t n = size * count;
    // Taking fewer bytes than offered makes libcurl end the transfer with an error, which post
    // then reports. An answer of exactly kMostAnswer bytes still fits.
    if (body.size() + n > kMostAnswer) return 0;
    body.append(data, n);
    return n;
}

// The Bot API's own words for a refusal ("Unauthorized", "Bad Request: chat not found").
std::string refusal(long status, const std::string& body) {
    // The false turns off exceptions: a body that is not JSON gives a discarded value, which is no
    // object, and the status alone is told.
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    std::string why = "HTTP " + std::to_string(status);
    if (answer.is_object() && answer.contains("description") && answer["description"].is_string())
        why += " (" + answer["description"].get<std::string>() + ")";
    return why;
}

bool accepted(long status, const std::string& body) {
    if (status != 200) return false;
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    // Both signs are needed: status 200 with the body "{}" has no "ok", so it counts as refused.
    return answer.is_object() && answer.value("ok", false);
}

// One sendMessage; nullopt once the Bot API took it.
std::optional<std::string> post(CURL* h, const TelegramChannel& channel, const std::string& text,
                                const NotifyWay& way) {
    const std::string url = channel.api + "/bot" + channel.token + "/sendMessage";
    // With replace, bytes that are not valid UTF-8 become U+FFFD; by default dump would throw on
    // them.
    const std::string json = nlohmann::json{{"chat_id", channel.chat}, {"text", text}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"));
    std::string answer;
    char errors[CURL_ERROR_SIZE] = "";
    curl::setOption(h, CURLOPT_URL, url.c_str());
    curl::setOption(h, CURLOPT_HTTPHEADER, headers.get());
    curl::setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    // libcurl does not copy these bytes, so json has to live until the transfer is over, as do
    // headers and answer.
    curl::setOption(h, CURLOPT_POSTFIELDS, json.c_str());
    curl::setOption(h, CURLOPT_WRITEFUNCTION, onBody);
    curl::setOption(h, CURLOPT_WRITEDATA, &answer);
    curl::setOption(h, CURLOPT_ERRORBUFFER, errors);
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) return channelFailure(code, errors, hostOf(channel.api), way.language);
    long status = 0;
    curl::getInfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!accepted(status, answer)) return refusal(status, answer);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> sendTelegram(const TelegramChannel& channel,
                                        const NotifyMessage& message, const NotifyWay& way) {
    initCurlOnce();
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return "libcurl cannot start";
    CURL* h = handle.get();
    curl::setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed, so the address with the token is asked of the configured host
    // alone; the 3xx status ends as a refusal.
    curl::setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl::setOption(h, CURLOPT_USERAGENT, "Veldorik/1.0");
    setChannelWay(h, way, false);
    // The first part that fails ends the sending, though earlier parts are already in the chat.
    // The whole message then counts as failed, so notifyRun keeps its losses untold.
    for (const std::string& part : splitText(message.body, kTelegramMostCharacters))
        if (std::optional<std::string> failed = post(h, channel, part, way))
            return masked(*failed, {channel.token});
    return std::nullopt;
}

}  // namespace veldorik
