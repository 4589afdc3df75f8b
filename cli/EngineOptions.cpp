/*
 * Reads the options that choose and tune the search back end, then settles them into settings a
 * run can use. Parsing comes first: parseEngineOption is given one argument at a time and stores
 * values and "given" flags in EngineOptions, judging little beyond the form of each value.
 * finishEngineOptions must follow once the whole command line is read, because it compares options
 * with each other, fills defaults that depend on them and fetches the key or token from a file or
 * the environment. Problems take two ways out: a malformed value goes to the usageError callback,
 * while a wrong combination comes back as text for the caller to show. The help text and the cost
 * notice print prices through the same helper.
 */
#include "EngineOptions.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Input.h"
#include "Speech.h"

namespace veldorik {
namespace {

// 65,536 bytes, the same 64 KiB that the help text promises for --api-key-file, so the two change
// together.
constexpr std::size_t kMaxKeyFileBytes = std::size_t{64} << 10;

// Rubles with at most two decimals, trailing zeros left out: "488", "30.5", "5.86".
std::string money(double rubles) {
    // 64 characters are ample: a price has at most seven digits before the point, and even the
    // largest count of queries multiplied by it stays far below that length.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", rubles);
    // The text has two decimals at this point, so stripping zeros stops at the point and cannot
    // eat into the whole part: "488.00" becomes "488." and then "488", "30.50" becomes "30.5", and
    // "0.00" ends as "0".
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

// A price in rubles: digits, and up to two decimals after a point or a comma; nullopt otherwise.
std::optional<double> parsePrice(const std::string& text) {
    // Only the first point or comma splits the text; a second one lands in the fraction and fails
    // the digit test there, so "1.2.3" is refused.
    const std::size_t point = text.find_first_of(".,");
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // True for an empty string too, which is why the whole part is tested for emptiness on its own
    // and a fraction may be absent.
    const auto digits = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Seven digits at most keep the number small enough for the products made from it. "5." and
    // ".5" are both refused: a point needs digits on either side. A sign is no digit, so the
    // result is never negative, but it can be 0, and a caller that cannot take 0 must check for
    // it.
    if (whole.empty() || whole.size() > 7 || !digits(whole) || fraction.size() > 2 ||
        !digits(fraction) || (point != std::string::npos && fraction.empty()))
        return std::nullopt;
    // The divisor follows the number of decimals: "30.5" gives 30 + 5/10, "5,86" gives 5 + 86/100,
    // and "5.05" gives 5 + 5/100.
    return std::stod(whole) + (fraction.empty() ? 0.0 : std::stod(fraction) /
                                                            (fraction.size() == 1 ? 10 : 100));
}

}  // namespace

// The cost is an upper bound, worked out from the most queries the run may send and not from its
// lines: 2,000 queries at 488 RUB per 1,000 read as 976 RUB.
std::string costNotice(std::size_t mostQueries, std::size_t lines, double pricePerThousand) {
    return "this run sends at most " + std::to_string(mostQueries) + " paid " +
           (mostQueries == 1 ? "query" : "queries") + " for " + std::to_string(lines) +
           (lines == 1 ? " line" : " lines") + ": " +
           money(static_cast<double>(mostQueries) * pricePerThousand / 1000) + " RUB at " +
           money(pricePerThousand) + " RUB per 1,000 (--price)";
}

// The defaults that live in constants stand in the text as words in capitals and are filled in at
// the end, so that the help follows the constants. Other numbers, such as 5 requests a second, are
// written out by hand and must be changed here along with the code.
std::string engineHelp() {
    std::string help = R"(Search back ends:
  --engine html|cloud|xml
                       html: the search engine's result pages over plain HTTP (default);
                       cloud: Yandex Search API v2 in Yandex Cloud; xml: a service with the
                       XML interface (a reseller, or the legacy Search API v1, announced to
                       end on 30 September 2025) through a URL template
  --api-url URL        cloud: the search endpoint (default:
                       ENDPOINT);
                       xml: the URL template (required), with {query} where the
                       percent-encoded query goes and {key} where the key goes, if anywhere
  --folder-id ID       cloud: the Yandex Cloud folder ID (required)
  --api-key-file FILE  read the API key from the first line of FILE (at most 64 KiB);
                       otherwise it comes from the environment variable VELDORIK_API_KEY
                       (never from the command line)
  --iam-token-file FILE
                       cloud only: instead of an API key, send the IAM token on the first
                       line of FILE (Authorization: Bearer); otherwise it comes from the
                       environment variable VELDORIK_IAM_TOKEN. A key and a token together
                       are refused. A token lives at most 12 hours ('yc iam create-token'
                       makes a new one). The xml back end always sends its key.
  --search-type T      cloud: ru, com or tr (default: ru)
  --region ID          cloud: the region ID that results are ranked for; the ru and tr
                       search types only (with com it is left out, with a warning)
  --rps N              at most N requests a second to the API (default: 5)
  --max-in-flight N    at most N queries in flight at once, 1 to 32 (default: 4; a
                       reseller may refuse more): rows go on together up to --rps a
                       second, and reach the results in list order
  --per-hour N         at most N requests in any hour (default: 10000, the service's
                       hourly quota; with --deferred: 35000 submissions, the quota of
                       deferred queries); when it is spent, the run waits and goes on
  --retry-codes LIST   further service error codes, comma-separated (a reseller's own,
                       such as 101,110), that are asked again like an overloaded service
  --price RUB          the price of 1,000 queries, in rubles (default: PRICE, Yandex's
                       published daytime price of synchronous queries, December 2026;
                       with --deferred: DEFERRED);
                       before the run, standard error tells the most queries it may send
                       and what they cost
  --deferred           cloud only: each query is a deferred one (about a sixteenth of the
                       price; the answer comes after minutes): it is submitted to the
                       --api-url with "Async" appended and its operation polled until done.
                       Needs -o FILE and --format csv or jsonl
  --operations-url URL where deferred operations are polled (default:
                       https://operation.api.cloud.yandex.net/operations)
  --poll-every SECONDS an operation is first polled SECONDS after it was submitted, then
                       every SECONDS until done (default: 60; fractions such as 0.5 allowed).
                       Submissions go at --rps within --per-hour; polls go at their own pace,
                       at most 10 a second, and count against neither. Every line's link
                       query is submitted before any answer is awaited, at most
                       --max-in-flight requests on the wire at once
  --deferred-wait TIME an operation not done TIME after its submission (90 or 90s seconds,
                       30m minutes, 2h hours; at most and by default 12h, as long as the
                       service keeps a result) is given up: the row's failure reads
                       "ошибка: сервис не вернул ответ за 2 ч", the journal marks it ended (a
                       --resume does not pay for it again), the summary counts it
  With both checks on, the API back ends ask the link query first: when it returns the
  page, the page is in the index and its own query is not sent. A page found in or out of
  the index is not asked again in the run (a page out of it gets "нет в индексе" for its
  link without a query), and the same page and anchor are asked once.
  The API back ends retry an overloaded service up to 5 times with waits of 1 to 16 s
  (not HTTP 501); when the service still answers HTTP 429, its hourly quota is spent: the
  run says on standard error until when it waits, and goes on (the day's limit, code 32,
  ends the run). They trust the certificates of the system's store (or of the file named
  by SSL_CERT_FILE), go through --proxy too, and pause after a row only when --pause-max
  is given.
)";
    // Each replacement takes the first occurrence, and the length given is that of the word
    // itself. The words must therefore stay in the text, in capitals, and not appear earlier for
    // another purpose; were one gone, find would return npos and replace would throw.
    help.replace(help.find("ENDPOINT"), 8, kCloudEndpoint);
    help.replace(help.find("PRICE"), 5, money(kDefaultPricePerThousand));
    help.replace(help.find("DEFERRED"), 8, money(kDeferredPricePerThousand));
    return help;
}

namespace {

using ValueReader = std::function<std::string()>;
using UsageError = std::function<void(const std::string&)>;

// The options of the service asked: its address, the keys, the kind of search, the region and
// the codes asked again.
bool parseServiceOption(const std::string& arg, const ValueReader& value, EngineOptions& o,
                        const UsageError& usageError) {
    // As in the readers below, value() may be called only after the option's name has matched,
    // since it consumes the next argument of the command line. A reader that returns false must
    // have consumed nothing, so that the next reader can try the same option.
    SearchSettings& s = o.settings;
    if (arg == "--api-url") {
        s.apiUrl = value();
    } else if (arg == "--folder-id") {
        s.folderId = value();
    } else if (arg == "--api-key-file") {
        o.keyFile = value();
    } else if (arg == "--iam-token-file") {
        o.tokenFile = value();
    } else if (arg == "--search-type") {
        const std::string v = value();
        if (const std::optional<SearchType> type = searchTypeFromName(v))
            s.searchType = *type;
        else
            usageError("--search-type is ru, com or tr, not '" + v + "'");
    } else if (arg == "--region") {
        s.region = value();
        if (s.region.empty() || s.region.find_first_not_of("0123456789") != std::string::npos)
            usageError("--region wants a region ID (a number), not '" + s.region + "'");
    } else if (arg == "--retry-codes") {
        const std::string v = value();
        // A second --retry-codes replaces the first list instead of adding to it.
        s.retryCodes.clear();
        std::size_t at = 0;
        // The bound is <= so that an empty piece at the end is still seen: "101,110" yields two
        // codes and stops with at = 8, past the length 7, while "101," comes round once more at 4,
        // finds an empty code and is refused. An empty list is refused the same way.
        while (at <= v.size()) {
            const std::size_t comma = std::min(v.find(',', at), v.size());
            const std::string code = v.substr(at, comma - at);
            // At most six digits, so that stoi below cannot overflow.
            if (code.empty() || code.size() > 6 ||
                code.find_first_not_of("0123456789") != std::string::npos)
                usageError("--retry-codes wants service codes separated by commas, not '" + v +
                           "'");
            // 15 is the answer "nothing found", a verdict; asked again it would only cost.
            if (code == "15") usageError("--retry-codes cannot hold 15: it means nothing found");
            s.retryCodes.push_back(std::stoi(code));
            at = comma + 1;
        }
    } else {
        return false;
    }
    return true;
}

// The options of the pace of the queries and of their price.
bool parsePaceOption(const std::string& arg, const ValueReader& value, EngineOptions& o,
                     const UsageError& usageError) {
    // The checks here run from left to right for a reason: emptiness, length and digits are
    // settled before stoul is called, which would throw on text that is no number and would accept
    // a minus sign. usageError must not return, since the lines after a refusal use the value as
    // good, *price among them.
    SearchSettings& s = o.settings;
    if (arg == "--rps") {
        const std::string v = value();
        if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(v) < 1)
            usageError("--rps wants a number of requests a second from 1, not '" + v + "'");
        s.requestsPerSecond = static_cast<unsigned>(std::stoul(v));
    } else if (arg == "--per-hour") {
        const std::string v = value();
        if (v.empty() || v.size() > 7 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(v) < 1 || std::stoul(v) > 1'000'000)
            usageError("--per-hour wants a number of requests an hour from 1 to 1000000, not '" +
                       v + "'");
        s.requestsPerHour = static_cast<unsigned>(std::stoul(v));
        // Remembered so that finishEngineOptions does not put the deferred default over a number
        // the user chose; priceGiven does the same for the price.
        o.perHourGiven = true;
    } else if (arg == "--max-in-flight") {
        const std::string v = value();
        if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(v) < 1 || std::stoul(v) > 32)
            usageError("--max-in-flight wants a number of queries from 1 to 32, not '" + v + "'");
        o.maxInFlight = static_cast<unsigned>(std::stoul(v));
    } else if (arg == "--price") {
        const std::string v = value();
        const std::optional<double> price = parsePrice(v);
        if (!price)
            usageError("--price wants rubles for 1,000 queries, such as 488 or 30.5, not '" + v +
                       "'");
        o.pricePerThousand = *price;
        o.priceGiven = true;
    } else {
        return false;
    }
    return true;
}

// The options of deferred queries: paid when submitted, collected later.
bool parseDeferredOption(const std::string& arg, const ValueReader& value, EngineOptions& o,
                         const UsageError& usageError) {
    if (arg == "--deferred") {
        // Only a mark that deferred queries are wanted. The values gather in deferredSettings and
        // are copied over this one by finishEngineOptions, so --poll-every counts whether it
        // stands before or after --deferred.
        o.deferred = DeferredSettings{};
    } else if (arg == "--operations-url") {
        o.deferredSettings.operationsUrl = value();
        while (!o.deferredSettings.operationsUrl.empty() &&
               o.deferredSettings.operationsUrl.back() == '/')
            o.deferredSettings.operationsUrl.pop_back();
        if (o.deferredSettings.operationsUrl.rfind("http://", 0) != 0 &&
            o.deferredSettings.operationsUrl.rfind("https://", 0) != 0)
            usageError("--operations-url wants an http:// or https:// address");
        o.deferredSettingsGiven = true;
    } else if (arg == "--poll-every") {
        const std::string v = value();
        // The price reader serves here for its form, digits with up to two decimals, which makes
        // 0.01 the smallest step. It lets 0 through, hence the check below.
        const std::optional<double> seconds = parsePrice(v);
        if (!seconds || *seconds <= 0 || *seconds > 3600)
            usageError("--poll-every wants seconds from 0.01 to 3600, such as 60 or 0.5, not '" +
                       v + "'");
        // Rounded and not cut, because a decimal fraction times 1000 may land just under the whole
        // number meant; 0.5 gives 500 ms and 0.01 gives 10 ms.
        o.deferredSettings.pollEvery =
            std::chrono::milliseconds(std::llround(*seconds * 1000));
        o.deferredSettingsGiven = true;
    } else if (arg == "--deferred-wait") {
        const std::string v = value();
        const std::optional<std::chrono::seconds> wait = parseDeferredWait(v);
        if (!wait)
            usageError(
                "--deferred-wait wants a time from 1 second to 12 hours, such as 90, "
                "90s, 30m or 2h, not '" +
                v + "'");
        o.deferredSettings.giveUpAfter = *wait;
        // Kept apart from deferredSettingsGiven so that the refusal of a stray --deferred-wait can
        // name that option alone.
        o.deferredWaitGiven = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Returns false when the option belongs to none of the readers here, leaving it to the caller. The
// three readers are tried in turn, and the first that knows the name takes the value.
bool parseEngineOption(const std::string& arg, const std::function<std::string()>& value,
                       EngineOptions& o,
                       const std::function<void(const std::string&)>& usageError) {
    SearchSettings& s = o.settings;
    if (arg == "--engine") {
        const std::string v = value();
        if (const std::optional<Engine> engine = engineFromName(v))
            s.engine = *engine;
        else
            usageError("--engine is html, cloud or xml, not '" + v + "'");
        // Returns before the option is noted in apiOnly: --engine is valid with every back end,
        // the html one included.
        return true;
    }
    if (!parseServiceOption(arg, value, o, usageError) &&
        !parsePaceOption(arg, value, o, usageError) &&
        !parseDeferredOption(arg, value, o, usageError))
        return false;
    // Whether the option fits cannot be told yet, as --engine may still follow. It is noted here
    // and refused by finishEngineOptions if the engine turns out to be html.
    o.apiOnly.insert(arg);
    return true;
}

namespace {

// The first line of a secret's file, without the line end and trailing blanks. A token is a few
// hundred bytes: what is read stops well before a file that is something else.
std::optional<std::string> firstLineOf(const std::string& path) {
    // Nullopt means that the file could not be opened or read; an empty file gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    constexpr std::size_t kMaxBytes = std::size_t{64} * 1024;
    std::string line;
    char c;
    while (line.size() < kMaxBytes && in.get(c) && c != '\n') line.push_back(c);
    // Only bad() counts as a failure. Reaching the end of the file also stops the loop and sets
    // the stream's other flags, which is normal for a file without a final line end.
    if (in.bad()) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

}  // namespace

// Returns the text of the first problem found, or nullopt when the settings are ready. It changes
// the options as it goes, and later steps rest on earlier ones: the engine's own checks precede
// the reading of keys, and settingsProblem comes last.
std::optional<std::string> finishEngineOptions(EngineOptions& o) {
    SearchSettings& s = o.settings;
    if (s.engine != Engine::Cloud && (o.deferred || o.deferredSettingsGiven))
        return "--deferred, --operations-url and --poll-every are for --engine cloud only";
    if (o.deferredSettingsGiven && !o.deferred)
        return "--operations-url and --poll-every go with --deferred";
    if (o.deferredWaitGiven && !o.deferred) return "--deferred-wait goes with --deferred";
    if (o.deferred) {
        // The mark set by --deferred gives way to the values gathered from the other options, and
        // only then is the progress spacing set, which the copy would otherwise overwrite.
        o.deferred = o.deferredSettings;
        // Off a terminal (a log, cron's mail) the progress is a line a minute at most.
        if (isatty(STDERR_FILENO) != 1) o.deferred->progressSpacing = std::chrono::minutes(1);
        // Deferred queries have their own price and hourly quota, used only where the user named
        // none.
        if (!o.priceGiven) o.pricePerThousand = kDeferredPricePerThousand;
        if (!o.perHourGiven) s.requestsPerHour = defaultRequestsPerHour(true);
    }
    // The html back end leaves here, before any key, token or certificate variable is read. The
    // token file is tested first to get the more exact message: it is in apiOnly as well, and the
    // general one would offer the xml engine, which takes no token.
    if (s.engine == Engine::Html) {
        if (o.tokenFile) return "--iam-token-file needs --engine cloud";
        if (!o.apiOnly.empty()) return *o.apiOnly.begin() + " needs --engine cloud or xml";
        return std::nullopt;
    }
    if (o.tokenFile && s.engine != Engine::Cloud)
        return "--iam-token-file is for --engine cloud only; the xml back end sends its key";
    if (s.engine == Engine::Cloud) {
        // A file named on the command line wins over the environment, which is then not consulted.
        // An empty variable counts as unset.
        if (o.tokenFile) {
            const std::optional<std::string> token = firstLineOf(*o.tokenFile);
            if (!token) return "cannot read the token file " + *o.tokenFile;
            s.iamToken = *token;
        } else if (const char* token = std::getenv("VELDORIK_IAM_TOKEN"); token && *token) {
            s.iamToken = token;
        }
    }
    // Done here and not while parsing, since --region and --search-type may come in either order.
    // The run goes on with a warning, which the caller prints from o.warnings.
    if (!s.region.empty() && s.searchType == SearchType::Com) {
        o.warnings.push_back("--region is left out: the service ranks by region for the ru and "
                             "tr search types only");
        s.region.clear();
    }
    if (o.keyFile) {
        // A key is a few dozen bytes; a file far larger is the wrong file, or a device that never
        // ends, and is not read on.
        std::string text, error;
        if (!cli::readSmallFile(*o.keyFile, kMaxKeyFileBytes, "the key file", text, error))
            return error;
        // Without a line end find returns npos, and substr then takes the whole text.
        s.apiKey = text.substr(0, text.find('\n'));
    } else if (const char* key = std::getenv("VELDORIK_API_KEY")) {
        s.apiKey = key;
    }
    // Applies to a key from either source; a file with CRLF line ends would otherwise leave a
    // carriage return at the end of the key.
    while (!s.apiKey.empty() &&
           (s.apiKey.back() == '\r' || s.apiKey.back() == ' ' || s.apiKey.back() == '\t'))
        s.apiKey.pop_back();
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) s.caFile = ca;
    // Must follow the reading of keys and tokens, or a key that was merely not loaded yet would
    // count as absent.
    if (std::optional<Message> problem = settingsProblem(s)) {
        // The message names where each of the two came from, which is not obvious when one sits in
        // the environment: with VELDORIK_API_KEY set and --iam-token-file given, it names exactly
        // those.
        if (problem->id == Message::Id::KeyAndToken)
            return "both an API key (" +
                   std::string(o.keyFile ? "--api-key-file" : "VELDORIK_API_KEY") +
                   ") and an IAM token (" +
                   std::string(o.tokenFile ? "--iam-token-file" : "VELDORIK_IAM_TOKEN") +
                   ") are given: give one of them";
        // With neither key nor token held, the problem's own text is wrapped in a message on where
        // a key can come from. The token is offered for cloud only, as the other back ends do not
        // take one.
        if (s.apiKey.empty() && s.iamToken.empty()) {
            std::string said = messageText(
                {Message::Id::KeyWhereFrom, {messageText(*problem, cli::language())}},
                cli::language());
            if (s.engine == Engine::Cloud)
                said += " An IAM token can come instead from VELDORIK_IAM_TOKEN or a file "
                        "named by --iam-token-file.";
            return said;
        }
        return messageText(*problem, cli::language());
    }
    return std::nullopt;
}

}  // namespace veldorik
