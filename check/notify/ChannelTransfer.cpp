/*
 * Gives the notification channels a common libcurl set-up and a common way to word a failure.
 * setChannelWay() prepares a handle before the transfer; afterwards channelFailure() turns the
 * result code into a sentence in the chosen language, naming the host that hostOf() took from the
 * address. A failure without a sentence of its own falls back to libcurl's text.
 */
#include "notify/ChannelTransfer.h"

#include <memory>

#include "net/CurlCalls.h"
#include "net/CurlShared.h"

namespace veldorik {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// "{0}" stands for the host.
struct FailureText {
    const char* english;
    const char* russian;
};

FailureText failureText(CURLcode code, NetReason reason) {
    // These two codes have sentences more exact than any reason below, so they are tested first.
    if (code == CURLE_LOGIN_DENIED)
        return {"{0} refused the user and password", "{0} не принял пользователя и пароль"};
    if (code == CURLE_USE_SSL_FAILED)
        return {
            "{0} offers no STARTTLS, and the password and the report may not go to it "
            "unencrypted",
            "{0} не предлагает STARTTLS, а пароль и отчёт нельзя отправлять незашифрованными"};
    switch (reason) {
        case NetReason::HostNotFound:
            return {"the name {0} was not found", "имя {0} не найдено"};
        case NetReason::CannotConnect:
            return {"{0} could not be reached", "не удалось соединиться с {0}"};
        case NetReason::TimedOut:
        case NetReason::ConnectTimedOut:
        case NetReason::ReadStalled:
            return {"{0} did not answer in time", "{0} не ответил вовремя"};
        case NetReason::BrokeOff:
        case NetReason::ClosedEarly:
            return {"the connection to {0} broke off", "соединение с {0} оборвалось"};
        case NetReason::Certificate:
            return {"the certificate of {0} could not be verified",
                    "не удалось проверить сертификат {0}"};
        case NetReason::Tls:
            return {"the secure connection to {0} failed",
                    "не удалось установить защищённое соединение с {0}"};
        default:
            // A null text tells channelFailure() to use libcurl's words. Both languages must be
            // null together, as only the English one is tested.
            return {nullptr, nullptr};
    }
}

}  // namespace

std::string hostOf(const std::string& url) {
    const std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    char* raw = nullptr;
    // Whatever goes wrong, the answer is a neutral phrase and not the address, which may hold a
    // token. The flag lets libcurl split URLs whose scheme it cannot transfer itself.
    if (!u ||
        curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || !raw)
        return "the server";
    // The string belongs to libcurl, so it is copied and then released with curl_free.
    std::string host = raw;
    curl_free(raw);
    return host;
}

void setChannelWay(CURL* h, const NotifyWay& way, bool tunnel) {
    const std::string proxy = way.proxy.empty() ? std::string() : "http://" + way.proxy;
    curl::setOption(h, CURLOPT_PROXY, proxy.c_str());  // "" also ignores *_proxy variables
    curl::setOption(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // Makes the proxy open a CONNECT tunnel, without which libcurl would speak HTTP to it.
    if (!proxy.empty() && tunnel) curl::setOption(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl::setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate also names the host connected to.
    curl::setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!way.caFile.empty()) curl::setOption(h, CURLOPT_CAINFO, way.caFile.c_str());
    setTimeouts(h, std::chrono::milliseconds(15'000), way.timeout);
}

std::string channelFailure(CURLcode code, const char* errors, const std::string& host,
                           Language language) {
    const FailureText text = failureText(code, classifyCurl(code, errors, true));
    if (!text.english) {
        const std::string said = errors && *errors ? errors : curl_easy_strerror(code);
        return (language == Language::Russian ? "ошибка сети: " : "network failure: ") + said;
    }
    std::string out = language == Language::Russian ? text.russian : text.english;
    // Each sentence holds "{0}" exactly once, in both languages, so the search succeeds; 3 is its
    // length. A new sentence must keep to that.
    const std::size_t at = out.find("{0}");
    return out.replace(at, 3, host);
}

}  // namespace veldorik
