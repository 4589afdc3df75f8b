#pragma once

#include <string>
#include <vector>

#include "notify/Channels.h"
#include "notify/NotifyMessage.h"
#include "notify/NotifySettings.h"

namespace veldorik {

class HistoryStore;

// What a run asks of its channels once it is over.
struct NotifyRequest {
    bool digest = false;  // a message even without a loss to tell, with the run's counts
    std::string report;   // the run's report, attached to mail; empty: none
    bool live = false;    // the run had the live check: its count is told
    std::size_t rowErrors = 0;
    std::string runBegan;  // isoUtc: when the run began, for what it checked
    NotifyWay way;
};

// What became of one channel.
struct ChannelOutcome {
    enum class End { Quiet, Sent, Failed };
    std::string channel;  // "telegram", "mail"
    End end = End::Quiet;
    std::size_t told = 0;  // the losses it told
    std::string error;     // why it failed, without a secret
};

// Tells each channel of `settings` the losses of `history` not yet told on it (every loss
// still open and not dealt with), with the links the run found back and those no longer
// counted; a channel with nothing new to tell gets nothing (with `digest`, the counts all the
// same). The losses a channel took are kept as told on it; a channel that fails keeps them
// untold, for the next run. Throws HistoryError.
std::vector<ChannelOutcome> notifyRun(const NotifySettings& settings, HistoryStore& history,
                                      const NotifyRequest& request);

// Sends the test message on every channel.
std::vector<ChannelOutcome> testChannels(const NotifySettings& settings, const NotifyWay& way);

}  // namespace veldorik
