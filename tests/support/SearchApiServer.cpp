#include "SearchApiServer.h"

#include <nlohmann/json.hpp>

#include "base/Ascii.h"

namespace veldorik::test {

std::string base64Encode(std::string_view bytes) {
    static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    if (bytes.size() - i == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

std::string headerValue(std::string_view head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string_view line = head.substr(at + 2, end - at - 2);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            equalsNoCase(line.substr(0, name.size()), name)) {
            std::string_view v = line.substr(name.size() + 1);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            return std::string(v);
        }
        at = end;
    }
    return {};
}

std::string resultsDocument(const std::vector<std::string>& urls, std::string_view reqid) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\">"
        "<response date=\"20260101T000000\"><reqid>" +
        std::string(reqid) + "</reqid><found priority=\"all\">" + std::to_string(urls.size()) +
        "</found><results><grouping attr=\"\" mode=\"flat\">";
    for (const auto& u : urls)
        x += "<group><doc><url>" + u + "</url><title>t</title></doc></group>";
    return x + "</grouping></results></response></yandexsearch>";
}

std::string errorDocument(int code, std::string_view text) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\"><response>"
           "<reqid>req-e</reqid><error code=\"" +
           std::to_string(code) + "\">" + std::string(text) + "</error></response></yandexsearch>";
}

SearchApiServer::SearchApiServer() : m_server([this](Connection& c) { serve(c); }) {}

std::vector<SeenRequest> SearchApiServer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

void SearchApiServer::serve(Connection& c) {
    while (auto head = c.readRequest()) {
        SeenRequest r;
        r.head = *head;
        r.method = head->substr(0, head->find(' '));
        const std::size_t targetStart = head->find(' ') + 1;
        r.target = head->substr(targetStart, head->find(' ', targetStart) - targetStart);
        if (const std::string length = headerValue(*head, "Content-Length"); !length.empty()) {
            auto body = c.readBody(std::stoul(length));
            if (!body) return;
            r.body = std::move(*body);
        }
        if (r.method == "POST") {
            const auto json = nlohmann::json::parse(r.body, nullptr, false);
            if (json.is_object() && json.contains("query") && json["query"].contains("queryText"))
                r.queryText = json["query"]["queryText"].get<std::string>();
        } else if (const std::size_t q = r.target.find("query="); q != std::string::npos) {
            r.queryText = percentDecode(r.target.substr(q + 6, r.target.find('&', q) - q - 6));
        }
        const std::string reply = answer(r);
        if (reply == "stall") return c.stall();
        if (reply == "cut") {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<yandexsearch><resp");
            return;
        }
        if (!c.send(reply)) return;
    }
}

std::string SearchApiServer::answer(const SeenRequest& r) {
    int times = 0;
    {
        std::lock_guard lock(m_mutex);
        m_seen.push_back(r);
        times = ++m_times[r.queryText];
    }
    const bool cloud = r.method == "POST";
    const std::string& q = r.queryText;
    // The word may be in the query or, for a test of the URL itself, in the request's path.
    const auto has = [&](std::string_view word) {
        return q.find(word) != std::string::npos || r.target.find(word) != std::string::npos;
    };
    std::string page;
    if (const std::size_t u = q.find("url:"); u != std::string::npos) {
        page = q.substr(u + 4, q.find(' ', u) - u - 4);
        if (!page.empty() && page.front() == '"') page = page.substr(1, page.size() - 2);
    }
    const auto status = [&](std::string_view line, std::string_view message) {
        const std::string body =
            cloud ? nlohmann::json{{"code", 8}, {"message", message}}.dump() : std::string(message);
        return httpResponse(body, "Content-Type: application/json\r\n", line);
    };
    if (has("stall")) return "stall";
    if (has("cut")) return "cut";
    if (has("down")) return status("HTTP/1.1 500 Internal Server Error", "internal");
    if (has("unauth")) return status("HTTP/1.1 401 Unauthorized", "Unknown api key");
    if (has("overloaded"))
        return httpResponse(cloud ? R"({"code": 8, "message": "quota"})" : "quota", "",
                            "HTTP/1.1 429 Too Many Requests");
    if (has("throttle") && times == 1)
        return httpResponse(cloud ? R"({"code": 8, "message": "quota"})" : "quota",
                            "Retry-After: 3\r\n", "HTTP/1.1 429 Too Many Requests");
    std::string xml;
    if (has("absent"))
        xml = errorDocument(15, "Искомая комбинация слов нигде не встречается");
    else if (has("multiline"))
        xml = errorDocument(1, "bad\r\nquery\n" + std::string(500, 'x'));
    else if (has("refused"))
        xml = errorDocument(2, "Задан пустой поисковый запрос");
    else if (has("badkey"))
        xml = errorDocument(42, "Ключ неверен");
    else if (has("limit"))
        xml = errorDocument(32, "Лимит запросов исчерпан");
    else if (has("robot"))
        xml = errorDocument(100, "Робот");
    else if (has("balance"))
        xml = errorDocument(200, "Баланс исчерпан");
    else if (has("busy") && times == 1)
        xml = errorDocument(55, "Превышен лимит RPS");
    else if (has("nothing"))
        xml = R"(<?xml version="1.0" encoding="utf-8"?><yandexsearch version="1.0"><response/></yandexsearch>)";
    else if (has("garbage"))
        xml = "<html><body>not a search";
    else if (has("huge"))
        xml = std::string(2u << 20, 'x');
    else if (has("echo"))  // a service that echoes the request's credentials in its request id
        xml = resultsDocument({"https://" + page + "/"},
                              headerValue(r.head, "Authorization") + " " + r.target);
    else if (has("other"))
        xml = resultsDocument({"https://other.example/", "http://" + page + "/else"});
    else
        xml = resultsDocument({"https://elsewhere.example/", "https://www." + page + "/"});
    if (!cloud) return httpResponse(xml, "Content-Type: text/xml; charset=utf-8\r\n");
    return httpResponse(nlohmann::json{{"rawData", base64Encode(xml)}}.dump(),
                        "Content-Type: application/json\r\n");
}

}  // namespace veldorik::test
