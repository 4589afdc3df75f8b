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
      m_pacer(std::move(pacer)), m_progress(*m_settings.progress) {}

void DeferredTransport::tellProgress() const {
    if (!m_settings.tell) return;
    std::string text = "deferred queries: " + std::to_string(m_progress.submitted) +
                       " submitted, ";
    if (m_progress.collected > 0)
        text += std::to_string(m_progress.collected) + " submitted before, ";
    m_settings.tell(text + std::to_string(m_progress.answered) + " answered");
}

// The query submitted, its operation kept in the journal before any wait; or the operation an
// earlier run submitted for it.
ApiResponse DeferredTransport::submit(const ApiRequest& request) {
    const std::string body = request.postBody.value_or("");
    const auto now = std::chrono::system_clock::now();
    if (m_settings.journal) {
        const auto expired = [&](const std::string& id) {
            if (m_settings.tell)
                m_settings.tell("the deferred operation " + id +
                                " is older than 12 hours, and its result gone: its query is "
                                "submitted again");
        };
        if (const auto id = m_settings.journal->pending(body, now, expired)) {
            ++m_progress.collected;
            ApiResponse earlier;
            earlier.ok = true;
            earlier.status = 200;
            earlier.body = nlohmann::json{{"done", false}, {"id", std::string(*id)}}.dump();
            return earlier;
        }
    }
    ApiRequest async = request;
    async.url += "Async";
    ApiResponse answer = m_inner.send(async);
    if (!answer.ok || answer.status < 200 || answer.status > 299) return answer;
    ++m_progress.submitted;
    const nlohmann::json operation = nlohmann::json::parse(answer.body, nullptr, false);
    if (m_settings.journal && operation.is_object() && operation.contains("id") &&
        operation["id"].is_string()) {
        std::string error;
        if (!m_settings.journal->add(body, operation["id"].get<std::string>(), now, error)) {
            answer.ok = false;
            answer.failure = Message::said(error);
        }
    }
    tellProgress();
    return answer;
}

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
    ApiResponse answer = submit(request);
    if (!answer.ok || answer.status < 200 || answer.status > 299) return answer;

    ApiRequest poll;
    poll.headers = request.headers;
    for (;;) {
        const nlohmann::json operation = nlohmann::json::parse(answer.body, nullptr, false);
        if (!operation.is_object() || !operation.contains("id") || !operation["id"].is_string())
            return notAnOperation(std::move(answer));
        if (operation.value("done", false)) {
            ++m_progress.answered;
            tellProgress();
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
