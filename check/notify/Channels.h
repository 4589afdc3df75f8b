#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/Message.h"
#include "notify/NotifyMessage.h"
#include "notify/NotifySettings.h"

namespace veldorik {

// How a message goes: by the run's proxy rule, the way the search API goes.
struct NotifyWay {
    std::string proxy;   // "host:port" of an HTTP proxy; empty: direct
    std::string caFile;  // the certificates trusted; empty: the system's store
    std::chrono::milliseconds timeout{60'000};
    Language language = Language::English;  // of what is told when a channel fails
};

// Each sends `message`, and gives nullopt once the channel took it, else why not, in
// `way.language` where the words are the program's own, without any of the settings' secrets.

// POST {api}/bot{token}/sendMessage (chat_id, text), the text in parts the Bot API takes.
std::optional<std::string> sendTelegram(const TelegramChannel& channel,
                                        const NotifyMessage& message, const NotifyWay& way);
// Mail through libcurl's SMTP, with `attachment` (a file's path; empty: none) attached.
std::optional<std::string> sendMail(const MailChannel& channel, const NotifyMessage& message,
                                    const std::string& attachment, const NotifyWay& way);

// The most characters the Bot API takes in one message.
inline constexpr std::size_t kTelegramMostCharacters = 4096;

}  // namespace veldorik
