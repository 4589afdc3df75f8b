/*
 * Tells the configured channels, Telegram and mail, what a finished run changed. notifyRun gathers
 * from the history what is the same for both, then asks per channel for the losses untold there,
 * builds the message and sends it. Losses are marked as told after the channel has taken the
 * message, so a failure on one leaves them untold there and does not stop the other. testChannels
 * takes the same sending path without touching the history.
 */
#include "notify/Notifier.h"

#include <chrono>

#include "history/HistoryStore.h"
#include "history/LossRecord.h"
#include "live/LiveVerdict.h"

namespace veldorik {
namespace {

// The run's links found but no longer counted: "есть" before, "есть, но ..." now.
std::vector<NoLongerCounted> noLongerCounted(HistoryStore& history, const std::string& since) {
    std::vector<NoLongerCounted> found;
    HistoryStore::Filter filter;
    filter.changedOnly = true;
    filter.since = since;
    history.latest(filter, [&](const HistoryCheck& check) {
        // A check whose earlier record has no live verdict is passed over: there is nothing to
        // compare with.
        const std::optional<std::string>& before = check.previous->liveVerdict;
        if (before && linkOnPage(*before) && check.liveCell.starts_with(kLinkPresentBut) &&
            *before != check.liveCell)
            found.push_back(
                {check.page, check.anchor, check.donor, check.acceptor, *before, check.liveCell});
        return true;
    });
    return found;
}

NotifyCounts countsOf(HistoryStore& history, const NotifyRequest& request) {
    NotifyCounts counts;
    counts.checkedAt = request.runBegan;
    counts.rowErrors = request.rowErrors;
    const std::vector<RunTotals> runs = history.runs(request.runBegan);
    // With no run listed since runBegan the totals stay 0; otherwise the last one listed is used.
    // liveFound stays unset without the live check, which keeps its part out of the message.
    if (!runs.empty()) {
        counts.rows = runs.back().lines;
        counts.pagesIndexed = runs.back().pagesIndexed;
        counts.linksIndexed = runs.back().linksIndexed;
        if (request.live) counts.liveFound = runs.back().liveFound;
    }
    return counts;
}

// Sends on the channel named `name`; nullopt once it took the message.
std::optional<std::string> send(const NotifySettings& settings, const std::string& name,
                                const NotifyMessage& message, const std::string& report,
                                const NotifyWay& way) {
    // Any name but "telegram" means mail, and the optional is read untested, so the name must come
    // from channelsOf for the same settings.
    if (name == "telegram") return sendTelegram(*settings.telegram, message, way);
    return sendMail(*settings.mail, message, report, way);
}

std::vector<std::string> channelsOf(const NotifySettings& settings) {
    std::vector<std::string> names;
    if (settings.telegram) names.emplace_back("telegram");
    if (settings.mail) names.emplace_back("mail");
    return names;
}

}  // namespace

std::vector<ChannelOutcome> notifyRun(const NotifySettings& settings, HistoryStore& history,
                                      const NotifyRequest& request) {
    NotifyContent content;
    content.back = history.losses().backIn(history.runId());
    content.noLongerCounted = noLongerCounted(history, request.runBegan);
    content.counts = countsOf(history, request);
    std::vector<ChannelOutcome> outcomes;
    for (const std::string& name : channelsOf(settings)) {
        ChannelOutcome outcome{name, ChannelOutcome::End::Quiet, 0, {}};
        content.lost = history.losses().untold(name);
        // Links found back or no longer counted do not cause a message by themselves: with no loss
        // and no digest the channel stays Quiet.
        if (!content.lost.empty() || request.digest) {
            const std::optional<std::string> error =
                send(settings, name, notifyMessage(content), request.report, request.way);
            if (error) {
                outcome.end = ChannelOutcome::End::Failed;
                outcome.error = masked(*error, settings.secrets());
            } else {
                outcome.end = ChannelOutcome::End::Sent;
                // Counts every loss of the message, named or not: of 25 losses the text names 20
                // and counts 5, yet all 25 are marked as told.
                outcome.told = content.lost.size();
                std::vector<std::int64_t> ids;
                for (const Loss& loss : content.lost) ids.push_back(loss.id);
                history.losses().markTold(ids, name, std::chrono::system_clock::now());
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<ChannelOutcome> testChannels(const NotifySettings& settings, const NotifyWay& way) {
    std::vector<ChannelOutcome> outcomes;
    for (const std::string& name : channelsOf(settings)) {
        const std::optional<std::string> error = send(settings, name, testMessage(), {}, way);
        outcomes.push_back({name, error ? ChannelOutcome::End::Failed : ChannelOutcome::End::Sent,
                            0, error ? masked(*error, settings.secrets()) : std::string()});
    }
    return outcomes;
}

}  // namespace veldorik
