#include "api/DeferredTransport.h"

#include <nlohmann/json.hpp>

namespace veldorik {
namespace {

// An answer that is not an operation: a 2xx whose body the service should not have sent.
ApiResponse notAnOperation(ApiResponse response) {
    response.status = 502;
    response.body = R"({"message":"the answer is not an operation"})";
    return response;
}

}  // namespace

DeferredTransport::DeferredTransport(ApiTransport& inner, DeferredSettings settings,
                                     Sleeper& sleeper, std::shared_ptr<RequestPacer> pacer)
    : m_inner(inner), m_settings(std::move(settings)), m_sleeper(sleeper),
      m_pacer(std::move(pacer)) {}

long DeferredTransport::statusOfCode(int code) {
    switch (code) {
        case 3: return 400;   // INVALID_ARGUMENT
        case 5: return 404;   // NOT_FOUND
        case 7: return 403;   // PERMISSION_DENIED
        case 8: return 429;   // RESOURCE_EXHAUSTED
        case 12: return 501;  // UNIMPLEMENTED
        case 14: return 503;  // UNAVAILABLE
        case 16: return 401;  // UNAUTHENTICATED
        default: return 500;
    }
}

ApiResponse DeferredTransport::send(const ApiRequest& request) {
    ApiRequest submit = request;
    submit.url += "Async";
    ApiResponse answer = m_inner.send(submit);
    if (!answer.ok || answer.status < 200 || answer.status > 299) return answer;

    ApiRequest poll;
    poll.headers = request.headers;
    for (;;) {
        const nlohmann::json operation = nlohmann::json::parse(answer.body, nullptr, false);
        if (!operation.is_object() || !operation.contains("id") || !operation["id"].is_string())
            return notAnOperation(std::move(answer));
        if (operation.value("done", false)) {
            if (operation.contains("response") && operation["response"].is_object()) {
                answer.body = operation["response"].dump();
                return answer;
            }
            const nlohmann::json error = operation.value("error", nlohmann::json::object());
            answer.status = statusOfCode(error.value("code", 2));
            answer.body = error.dump();
            return answer;
        }
        poll.url = m_settings.operationsUrl + "/" + operation["id"].get<std::string>();
        const auto ms = static_cast<std::uint32_t>(m_settings.pollEvery.count());
        if (!m_sleeper.sleep(ms)) {
            answer.ok = false;
            answer.failure = Message{Message::Id::Stopped};
            return answer;
        }
        if (m_pacer && !m_pacer->awaitTurn(m_sleeper)) {
            answer.ok = false;
            answer.failure = Message{Message::Id::Stopped};
            return answer;
        }
        answer = m_inner.send(poll);
        if (!answer.ok || answer.status < 200 || answer.status > 299) return answer;
    }
}

}  // namespace veldorik
