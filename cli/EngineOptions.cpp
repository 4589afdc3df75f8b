#include "EngineOptions.h"

#include <cstdlib>
#include <fstream>

namespace veldorik {

std::string engineHelp() {
    std::string help = R"(Search back ends:
  --engine html|cloud|xml
                       html: the search engine's result pages over plain HTTP (default);
                       cloud: Yandex Search API v2 in Yandex Cloud; xml: a service with the
                       XML interface (the Search API v1 or a reseller) through a URL template
  --api-url URL        cloud: the search endpoint (default:
                       ENDPOINT);
                       xml: the URL template (required), with {query} where the
                       percent-encoded query goes and {key} where the key goes, if anywhere
  --folder-id ID       cloud: the Yandex Cloud folder ID (required)
  --api-key-file FILE  read the API key from the first line of FILE; otherwise it comes from
                       the environment variable VELDORIK_API_KEY (never from the command line)
  --search-type T      cloud: ru, com or tr (default: ru)
  --region ID          cloud: the region ID that results are ranked for
  --rps N              at most N requests a second to the API (default: 5)
  The API back ends retry an overloaded service up to 5 times with waits of 1 to 16 s,
  trust the certificates of the system's store (or of the file named by SSL_CERT_FILE),
  go through --proxy too, and pause after a row only when --pause-max is given.
)";
    help.replace(help.find("ENDPOINT"), 8, kCloudEndpoint);
    return help;
}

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
        return true;
    }
    if (arg == "--api-url") {
        s.apiUrl = value();
    } else if (arg == "--folder-id") {
        s.folderId = value();
    } else if (arg == "--api-key-file") {
        o.keyFile = value();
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
    } else if (arg == "--rps") {
        const std::string v = value();
        if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(v) < 1)
            usageError("--rps wants a number of requests a second from 1, not '" + v + "'");
        s.requestsPerSecond = static_cast<unsigned>(std::stoul(v));
    } else {
        return false;
    }
    o.apiOnly.insert(arg);
    return true;
}

std::optional<std::string> finishEngineOptions(EngineOptions& o) {
    SearchSettings& s = o.settings;
    if (s.engine == Engine::Html) {
        if (!o.apiOnly.empty()) return *o.apiOnly.begin() + " needs --engine cloud or xml";
        return std::nullopt;
    }
    if (o.keyFile) {
        std::ifstream in(*o.keyFile, std::ios::binary);
        if (!in) return "cannot read the key file " + *o.keyFile;
        std::getline(in, s.apiKey);
    } else if (const char* key = std::getenv("VELDORIK_API_KEY")) {
        s.apiKey = key;
    }
    while (!s.apiKey.empty() &&
           (s.apiKey.back() == '\r' || s.apiKey.back() == ' ' || s.apiKey.back() == '\t'))
        s.apiKey.pop_back();
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) s.caFile = ca;
    if (std::optional<Message> problem = settingsProblem(s)) {
        if (s.apiKey.empty())
            return messageText({Message::Id::KeyWhereFrom, {messageText(*problem, Language::English)}},
                               Language::English);
        return messageText(*problem, Language::English);
    }
    return std::nullopt;
}

}  // namespace veldorik
