/*
 * Sends one notification as an e-mail through libcurl's SMTP support, with an optional file
 * attached. sendMail() builds the envelope, the header lines and the MIME body as separate
 * objects, hands their pointers to one easy handle and performs the transfer in a single blocking
 * call. Those objects must stay alive until that call returns. A failure is worded by
 * channelFailure(), and the password is masked in it before the text leaves.
 */
#include <curl/curl.h>
#include <openssl/evp.h>

#include <ctime>
#include <memory>
#include <vector>

#include "net/CurlCalls.h"
#include "net/CurlShared.h"
#include "notify/ChannelTransfer.h"

namespace veldorik {
namespace {

struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Appending to a list that has entries returns the same head, so the old pointer is released
// first; otherwise reset() would free the list it is about to hold. When appending fails, the list
// stays as it was.
void append(List& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown) {
        (void)list.release();
        list.reset(grown);
    }
}

// A header's text that may not be ASCII, as RFC 2047 writes it: "=?UTF-8?B?...?=".
std::string encodedWord(const std::string& text) {
    // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a NUL: 5 bytes
    // need 4 * 2 + 1 = 9. It returns 8, the length without the NUL, to which the string is then
    // cut.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n));
    return "=?UTF-8?B?" + out + "?=";
}

// "Sun, 03 Jan 2027 10:00:00 +0000", whatever the locale.
std::string mailDate(std::time_t now) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    // UTC, to agree with the fixed "+0000" at the end. tm_wday counts from Sunday and tm_mon from
    // January, both from 0, which sets the order of the tables.
    gmtime_r(&now, &t);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(days[t.tm_wday]) + ", " + (t.tm_mday < 10 ? "0" : "") +
           std::to_string(t.tm_mday) + " " + months[t.tm_mon] + " " +
           std::to_string(t.tm_year + 1900) + " " + time + " +0000";
}

// The envelope wants addresses in angle brackets; one that already starts with a bracket is left
// alone.
std::string angled(const std::string& address) {
    return address.starts_with('<') ? address : "<" + address + ">";
}

// The message's text, and the report when there is one.
std::unique_ptr<curl_mime, MimeDeleter> mimeOf(CURL* h, const NotifyMessage& message,
                                               const std::string& attachment) {
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, message.body.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(text, "text/plain; charset=UTF-8");
    // Keeps UTF-8 text within short ASCII lines, which any mail server can pass on.
    curl_mime_encoder(text, "quoted-printable");
    if (!attachment.empty()) {
        curl_mimepart* file = curl_mime_addpart(mime.get());
        // Only the path is taken here. The file is read during the transfer, so it must stay in
        // place until sendMail() returns.
        curl_mime_filedata(file, attachment.c_str());
        curl_mime_type(file, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        curl_mime_encoder(file, "base64");
    }
    return mime;
}

}  // namespace

std::optional<std::string> sendMail(const MailChannel& channel, const NotifyMessage& message,
                                    const std::string& attachment, const NotifyWay& way) {
    initCurlOnce();
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return "libcurl cannot start";
    CURL* h = handle.get();
    const std::vector<std::string> secrets = {channel.password};
    curl::setOption(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl::setOption(h, CURLOPT_URL, channel.server.c_str());
    // With plainAllowed a server without STARTTLS is still used, unencrypted; without it the
    // transfer fails with CURLE_USE_SSL_FAILED, for which channelFailure() has its own sentence.
    curl::setOption(h, CURLOPT_USE_SSL,
                    static_cast<long>(channel.plainAllowed ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    setChannelWay(h, way, true);
    // Without a user there is no login, and a password that is set goes unused.
    if (!channel.user.empty()) {
        curl::setOption(h, CURLOPT_USERNAME, channel.user.c_str());
        curl::setOption(h, CURLOPT_PASSWORD, channel.password.c_str());
    }
    const std::string from = angled(channel.from);
    curl::setOption(h, CURLOPT_MAIL_FROM, from.c_str());
    // libcurl does not copy these lists, so they are locals of this function and are freed only
    // after the transfer.
    List recipients, headers;
    std::string to;
    for (const std::string& address : channel.to) {
        // The envelope takes one entry for each address, while the To header names them all in one
        // line, separated by commas.
        append(recipients, angled(address));
        to += (to.empty() ? "" : ", ") + address;
    }
    curl::setOption(h, CURLOPT_MAIL_RCPT, recipients.get());
    // For a MIME mail these become the message's own header lines; libcurl adds those that
    // describe the MIME parts.
    append(headers, "Date: " + mailDate(std::time(nullptr)));
    append(headers, "From: " + channel.from);
    append(headers, "To: " + to);
    append(headers, "Subject: " + encodedWord(message.subject));
    curl::setOption(h, CURLOPT_HTTPHEADER, headers.get());
    const auto mime = mimeOf(h, message, attachment);
    curl::setOption(h, CURLOPT_MIMEPOST, mime.get());
    // Starts empty, so that channelFailure() can tell when libcurl wrote no details and use the
    // general text for the code.
    char errors[CURL_ERROR_SIZE] = "";
    curl::setOption(h, CURLOPT_ERRORBUFFER, errors);
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK) return std::nullopt;
    const std::string why = channelFailure(code, errors, hostOf(channel.server), way.language);
    // The sentence may contain libcurl's own error text, so the password is masked in the finished
    // result.
    return masked(why, secrets);
}

}  // namespace veldorik
