/*
 * Reads the user's settings file into the channels it names, or gives one error that says what is
 * wrong and mostly on which line. readNotifySettings checks the file itself and loads its text,
 * and parseNotifySettings does the rest. readSections first sorts the lines into sections,
 * refusing unknown and repeated names; telegramOf and mailOf then check the values of their
 * section and build the channel. The first error ends the work, so a file with one good and one
 * bad section gives no settings at all.
 */
#include "notify/NotifySettings.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "base/Ascii.h"
#include "base/ErrorText.h"

namespace veldorik {
namespace {

// The most a settings file may hold: a few channels, never megabytes.
constexpr std::size_t kMostBytes = std::size_t{64} * 1024;

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The part of an address libcurl reads, lower-cased; empty when it has none.
std::string urlPart(const std::string& url, CURLUPart which) {
    // CURLU_NON_SUPPORT_SCHEME lets an address parse even if this libcurl was built without its
    // scheme, so the callers judge the scheme themselves. An address without any scheme does not
    // parse and gives an empty part, which they refuse.
    const std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    char* raw = nullptr;
    if (!u ||
        curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_get(u.get(), which, &raw, 0) != CURLUE_OK || !raw)
        return {};
    std::string part = raw;
    // The string from curl_url_get belongs to the caller and has to be released with curl_free,
    // hence the copy first.
    curl_free(raw);
    for (char& c : part) c = asciiLower(c);
    return part;
}

// The keys of a section, with those it must have.
struct Section {
    std::map<std::string, std::string> values;
    std::map<std::string, std::size_t> lines;  // where each key was
};

using Sections = std::map<std::string, Section>;

// The keys of this map are also the section names that readSections accepts, so a new channel has
// to be entered here before its section can be read.
const std::map<std::string, std::vector<std::string>>& knownKeys() {
    static const std::map<std::string, std::vector<std::string>> keys = {
        {"telegram", {"token", "chat", "api"}},
        {"mail", {"server", "user", "password", "from", "to"}},
    };
    return keys;
}

bool knownKey(const std::string& section, const std::string& key) {
    for (const std::string& k : knownKeys().at(section))
        if (k == key) return true;
    return false;
}

// Reads the lines into their sections; false with `error` set on the first wrong line.
bool readSections(std::string_view text, const std::string& name, Sections& sections,
                  std::string& error) {
    std::string current;
    std::size_t number = 0;
    // The test on number lets an empty text through once; it then yields no sections and no error
    // here, and parseNotifySettings reports that no channel is named.
    while (!text.empty() || number == 0) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string where = name + " line " + std::to_string(number) + ": ";
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            if (text.empty()) break;
            continue;
        }
        if (line.front() == '[') {
            // Spaces inside the brackets are dropped, so "[ mail ]" is "mail". A header without
            // its closing bracket becomes an empty name, which is not in knownKeys and is refused
            // below.
            current = line.back() == ']' ? std::string(trimmed(line.substr(1, line.size() - 2)))
                                         : std::string();
            if (!knownKeys().contains(current)) {
                error = where + "unknown section " + std::string(line) +
                        " (there are [telegram] and [mail])";
                return false;
            }
            if (sections.contains(current)) {
                error = where + "[" + current + "] is there twice";
                return false;
            }
            // Enters the section even if no key follows, so that a bare "[telegram]" is reported
            // as lacking its token instead of being ignored.
            sections[current];
        } else {
            // The first '=' divides the line, so a value may hold more of them: "password = a=b"
            // gives "a=b".
            const std::size_t equals = line.find('=');
            const std::string key(trimmed(line.substr(0, equals)));
            if (equals == std::string_view::npos) {
                error = where + "not 'key = value' nor a comment";
                return false;
            }
            if (current.empty()) {
                error = where + "'" + key + "' before any [telegram] or [mail]";
                return false;
            }
            // current is a known section by now, which knownKey relies on: its at() would throw
            // for another name.
            if (!knownKey(current, key)) {
                error = where + "unknown key '" + key + "' in [" + current + "]";
                return false;
            }
            Section& section = sections[current];
            if (section.values.contains(key)) {
                error = where + "'" + key + "' is there twice in [" + current + "]";
                return false;
            }
            section.values[key] = std::string(trimmed(line.substr(equals + 1)));
            section.lines[key] = number;
        }
        if (text.empty()) break;
    }
    return true;
}

// The value of `key`, which must be there and not be empty.
bool required(const Section& section, const std::string& sectionName, const std::string& key,
              const std::string& name, std::string& value, std::string& error) {
    const auto found = section.values.find(key);
    // A key written with nothing after '=' counts as missing.
    if (found == section.values.end() || found->second.empty()) {
        error = name + ": [" + sectionName + "] needs '" + key + "'";
        return false;
    }
    value = found->second;
    return true;
}

std::optional<TelegramChannel> telegramOf(const Section& s, const std::string& name,
                                          std::string& error) {
    TelegramChannel t;
    if (!required(s, "telegram", "token", name, t.token, error) ||
        !required(s, "telegram", "chat", name, t.chat, error))
        return std::nullopt;
    if (const auto api = s.values.find("api"); api != s.values.end()) {
        t.api = api->second;
        while (t.api.ends_with('/')) t.api.pop_back();
        const std::string scheme = urlPart(t.api, CURLUPART_SCHEME);
        const std::string where = name + " line " + std::to_string(s.lines.at("api")) + ": ";
        if (scheme != "https" && scheme != "http") {
            error = where + "'api' wants an https:// address";
            return std::nullopt;
        }
        if (scheme == "http" && !isLoopbackAddress(t.api)) {
            error = where +
                    "'api' is plain HTTP, which would carry the token unencrypted: "
                    "https:// is needed (http:// only to this machine)";
            return std::nullopt;
        }
    }
    return t;
}

std::vector<std::string> addresses(const std::string& list) {
    std::vector<std::string> found;
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view one = trimmed(rest.substr(0, comma));
        // Empty entries are skipped, so "a, ,b" gives two addresses and a comma at the end does no
        // harm.
        if (!one.empty()) found.emplace_back(one);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return found;
}

std::optional<MailChannel> mailOf(const Section& s, const std::string& name, std::string& error) {
    MailChannel m;
    std::string to;
    if (!required(s, "mail", "server", name, m.server, error) ||
        !required(s, "mail", "from", name, m.from, error) ||
        !required(s, "mail", "to", name, to, error))
        return std::nullopt;
    m.to = addresses(to);
    // required() lets a value such as "," through, since it is not empty, but it holds no address.
    if (m.to.empty()) {
        error = name + ": [mail] needs 'to'";
        return std::nullopt;
    }
    // at() finds the line of 'server' because required() has already made sure that the key is
    // there.
    const std::string where = name + " line " + std::to_string(s.lines.at("server")) + ": ";
    const std::string scheme = urlPart(m.server, CURLUPART_SCHEME);
    if ((scheme != "smtps" && scheme != "smtp") || urlPart(m.server, CURLUPART_HOST).empty()) {
        error = where + "'server' wants smtps://HOST:PORT or smtp://HOST:PORT";
        return std::nullopt;
    }
    m.plainAllowed = scheme == "smtp" && isLoopbackAddress(m.server);
    if (const auto user = s.values.find("user"); user != s.values.end()) m.user = user->second;
    if (const auto pw = s.values.find("password"); pw != s.values.end()) m.password = pw->second;
    // True when just one of the two is filled in. Both missing, or both left empty, means mail
    // without a login.
    if (m.user.empty() != m.password.empty()) {
        error = name + ": [mail] needs both 'user' and 'password', or neither";
        return std::nullopt;
    }
    return m;
}

}  // namespace

std::vector<std::string> NotifySettings::secrets() const {
    std::vector<std::string> found;
    if (telegram) found.push_back(telegram->token);
    if (mail && !mail->password.empty()) found.push_back(mail->password);
    return found;
}

bool isLoopbackAddress(const std::string& url) {
    std::string host = urlPart(url, CURLUPART_HOST);
    // An IPv6 host comes with its brackets: "[::1]" has to become "::1" before it is compared.
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

std::string masked(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        // The search goes on after the three stars just written. Were it to start at the same
        // place, a secret of "*" would be found in its own mask without end.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

std::optional<NotifySettings> parseNotifySettings(std::string_view text, const std::string& name,
                                                  std::string& error) {
    Sections sections;
    if (!readSections(text, name, sections, error)) return std::nullopt;
    NotifySettings settings;
    if (const auto t = sections.find("telegram"); t != sections.end()) {
        settings.telegram = telegramOf(t->second, name, error);
        if (!settings.telegram) return std::nullopt;
    }
    if (const auto m = sections.find("mail"); m != sections.end()) {
        settings.mail = mailOf(m->second, name, error);
        if (!settings.mail) return std::nullopt;
    }
    if (!settings.telegram && !settings.mail) {
        error = name + " names no channel: [telegram] or [mail]";
        return std::nullopt;
    }
    return settings;
}

std::optional<NotifySettings> readNotifySettings(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + systemErrorText(errno);
        return std::nullopt;
    }
    struct stat st {};
    std::string text;
    // fstat looks at the opened descriptor, not at the path again, so the checks hold for the very
    // file that is then read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a file";
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = path +
                " holds secrets but others may read it: make it private with "
                "chmod 600 " +
                path;
    } else {
        char buffer[4096];
        ssize_t n = 0;
        // Reading stops once the text has passed the limit, so a huge file is not loaded whole. A
        // file of exactly 65536 bytes is still taken; with one byte more the size test below
        // refuses it.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMostBytes)
            text.append(buffer, static_cast<std::size_t>(n));
        if (n < 0)
            error = "cannot read " + path + ": " + systemErrorText(errno);
        else if (text.size() > kMostBytes)
            error = path + " is too long for a settings file";
    }
    ::close(fd);
    // The branches above report through error alone so that each reaches close(). error must
    // therefore be empty when the caller passes it in, or a good file is refused too.
    if (!error.empty()) return std::nullopt;
    return parseNotifySettings(text, path, error);
}

}  // namespace veldorik
