/*
 * Carries one query through a submission and repeated polls inside a single blocking call, so the
 * caller sees only the final answer. send gets an operation from submit, freshly sent or taken
 * from the journal, then loops: read the answer, return if it is done or too old, otherwise sleep,
 * take a pacer turn and poll. Submissions and polls both go through sendLimited, whose limit is
 * shared by copies of the settings, as the counters are.
 */
#include "api/DeferredTransport.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/Operation.h"

namespace veldorik {
namespace {

ApiResponse stoppedAnswer(ApiResponse answer = {}) {
    answer.ok = false;
    answer.failure = Message{Message::Id::Stopped};
    return answer;
}

}  // namespace

bool InFlightLimit::enter(unsigned most, Sleeper& sleeper) {
    std::unique_lock lock(m_mutex);
    // A limit of 0 counts as 1; otherwise no request could ever enter.
    while (m_now >= std::max(most, 1u)) {
        // A stop sets no flag of ours: look at it now and then.
        m_cv.wait_for(lock, std::chrono::milliseconds(100));
        // The sleeper is asked without the mutex, so leave can free a place meanwhile; the loop
        // then checks the count again under the lock.
        lock.unlock();
        if (!sleeper.sleep(0)) return false;
        lock.lock();
    }
    ++m_now;
    return true;
}

void InFlightLimit::leave() {
    {
        const std::lock_guard lock(m_mutex);
        --m_now;
    }
    m_cv.notify_one();
}

// m_progress refers to the object m_settings.progress points to, so m_settings has to stay
// declared before it and the pointer must not be null.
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
ApiResponse DeferredTransport::submit(const ApiRequest& request, bool mayCollect, bool& collected,
                                      std::chrono::system_clock::time_point& submittedAt) {
    collected = false;
    const std::string body = request.postBody.value_or("");
    const auto now = std::chrono::system_clock::now();
    submittedAt = now;
    if (m_settings.journal && mayCollect) {
        const auto expired = [&](const std::string& id) {
            if (m_settings.tell)
                m_settings.tell("the deferred operation " + id +
                                " is older than 12 hours, and its result gone: its query is "
                                "submitted again");
        };
        if (const auto id = m_settings.journal->pending(body, now, expired, &submittedAt)) {
            ++m_progress.collected;
            collected = true;
            tellProgress();
            // An answer built here as not done lets send treat a journal operation like a fresh
            // one, with the same age check and wait before its first poll.
            ApiResponse earlier;
            earlier.ok = true;
            earlier.status = 200;
            earlier.body = nlohmann::json{{"done", false}, {"id", std::string(*id)}}.dump();
            return earlier;
        }
    }
    ApiRequest async = request;
    async.url += "Async";
    ApiResponse answer = sendLimited(async);
    if (!succeeded(answer)) return answer;
    ++m_progress.submitted;
    const auto operation = readOperation(answer.body);
    if (m_settings.journal && std::holds_alternative<Operation>(operation)) {
        // A failed journal write turns the answer into a failure, so send returns without polling,
        // though the operation was submitted and counted.
        std::string error;
        if (!m_settings.journal->add(body, std::get<Operation>(operation).id, now, error)) {
            answer.ok = false;
            answer.failure = Message::said(error);
        }
    }
    tellProgress();
    return answer;
}

ApiResponse DeferredTransport::sendLimited(const ApiRequest& request) {
    InFlightLimit& limit = *m_settings.inFlight;
    if (!limit.enter(m_settings.mostInFlight, m_sleeper)) return stoppedAnswer();
    // The destructor gives the place back even if the inner send throws.
    struct Leave {
        InFlightLimit& limit;
        ~Leave() { limit.leave(); }
    } leave{limit};
    return m_inner.send(request);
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
    bool collected = false;  // the operation is an earlier run's
    std::chrono::system_clock::time_point submittedAt;
    ApiResponse answer = submit(request, true, collected, submittedAt);
    if (!succeeded(answer)) return answer;

    ApiRequest poll;
    poll.headers = request.headers;
    for (;;) {
        // The strings read are copies, so operation.id stays usable below after a poll overwrites
        // answer.
        const auto read = readOperation(answer.body);
        if (const auto* malformed = std::get_if<std::string>(&read))
            return notAnOperation(std::move(answer), *malformed);
        const Operation& operation = std::get<Operation>(read);
        if (operation.done) {
            ++m_progress.answered;
            tellProgress();
            if (operation.failed) {
                answer.status = statusOfCode(operation.errorCode);
                answer.body = operation.error;
            } else {
                answer.body = operation.response;
            }
            return answer;
        }
        // Checked after done, so a result that arrives late is still taken. The age is looked at
        // only between polls: with pollEvery 60 s and giveUpAfter 90 s, the poll at about 60 s
        // passes and the one at about 120 s, still not done, ends the query.
        if (std::chrono::system_clock::now() - submittedAt >= m_settings.giveUpAfter) {
            ++m_progress.givenUp;
            std::string unwritten;
            if (m_settings.journal)
                m_settings.journal->end(request.postBody.value_or(""), unwritten,
                                        m_settings.giveUpAfter);
            answer.ok = false;
            answer.failure = Message::said(notAnsweredInTime(m_settings.giveUpAfter));
            return answer;
        }
        poll.url = m_settings.operationsUrl + "/" + operation.id;
        const auto ms = static_cast<std::uint32_t>(m_settings.pollEvery.count());
        // The sleep comes first, so a stop during it uses up no pacer turn; without a pacer, only
        // the sleep spaces the polls.
        if (!m_sleeper.sleep(ms) || (m_pacer && !m_pacer->awaitTurn(m_sleeper)))
            return stoppedAnswer(std::move(answer));
        answer = sendLimited(poll);
        // An earlier run's operation that the service no longer knows has no result to collect,
        // whatever its age: its query is submitted again, once.
        if (collected && answer.ok && answer.status == 404) {
            if (m_settings.tell)
                m_settings.tell("the deferred operation " + operation.id +
                                " is no longer known to the service: its query is submitted "
                                "again");
            if (m_pacer && !m_pacer->awaitTurn(m_sleeper)) return stoppedAnswer(std::move(answer));
            // With mayCollect false the journal cannot hand back the same operation. submit also
            // clears collected, so a second 404 is returned as it came, and renews submittedAt, so
            // the wait is counted afresh.
            answer = submit(request, false, collected, submittedAt);
        }
        if (!succeeded(answer)) return answer;
    }
}

}  // namespace veldorik
