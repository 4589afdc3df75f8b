#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// The channels that tell of losses, as a settings file of the user's names them:
//
//   [telegram]
//   token = 123456:ABC-DEF
//   chat = -1001234567890
//   api = https://api.telegram.org      (optional)
//
//   [mail]
//   server = smtps://smtp.example.ru:465 (or smtp://host:587, which must then STARTTLS)
//   user = me@example.ru                 (optional, with password)
//   password = secret
//   from = me@example.ru
//   to = me@example.ru, client@example.ru
//
// Comments are whole lines that begin with '#' or ';' (so that a value may hold either);
// a value runs from after '=' to the end of its line, without the spaces around it.

struct TelegramChannel {
    std::string token, chat;
    std::string api = "https://api.telegram.org";  // without a trailing '/'
};

struct MailChannel {
    std::string server;  // smtps://host:port or smtp://host:port
    std::string user, password;
    std::string from;
    std::vector<std::string> to;
    // smtp:// to a loopback address: STARTTLS when the server offers it, else plain; any
    // other smtp:// server must STARTTLS.
    bool plainAllowed = false;
};

struct NotifySettings {
    std::optional<TelegramChannel> telegram;
    std::optional<MailChannel> mail;

    // The secrets the file holds (a token, a password), for masking wherever text is shown.
    std::vector<std::string> secrets() const;
};

// Reads the settings file at `path`; nullopt with `error` set ("FILE line 3: unknown key
// 'tokn' in [telegram]") when it cannot be read, is not private to its owner (group or others
// may read or write it), or holds something it should not. An error never shows a value.
std::optional<NotifySettings> readNotifySettings(const std::string& path, std::string& error);
// The same from text (its file's name `name` in the errors), without the file's checks.
std::optional<NotifySettings> parseNotifySettings(std::string_view text, const std::string& name,
                                                  std::string& error);

// Whether the host of an address ("smtp://127.0.0.1:2525", "http://[::1]:8080") is this machine.
bool isLoopbackAddress(const std::string& url);

// `text` with every one of `secrets` written as "***".
std::string masked(std::string text, const std::vector<std::string>& secrets);

}  // namespace veldorik
