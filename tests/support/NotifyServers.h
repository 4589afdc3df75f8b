// The channels' far ends on loopback for the notification tests: a fake of Telegram's Bot API
// (our scripted server: exact bytes and hostile answers) and a real SMTP server (Debian's
// python3-aiosmtpd, tests/scripts/smtp_sink.py). For targets given VELDORIK_SYSTEM_PYTHON and
// VELDORIK_TEST_SCRIPTS.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

namespace veldorik::test {

// POST /bot{token}/sendMessage: each request's path and JSON body kept; answered as Telegram
// does, or with `refusal` (a whole HTTP answer) while it is set.
class FakeBotApi {
public:
    struct Post {
        std::string path;
        nlohmann::json body;
    };

    FakeBotApi()
        : m_server([this](Connection& c) {
              while (const auto head = c.readRequest()) {
                  const std::size_t at = head->find(' ');
                  const std::string path = head->substr(at + 1, head->find(' ', at + 1) - at - 1);
                  std::string lower = *head;
                  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                  const std::size_t length = lower.find("content-length: ");
                  const std::size_t size =
                      length == std::string::npos ? 0 : std::stoul(lower.substr(length + 16));
                  const auto body = c.readBody(size);
                  if (!body) return;
                  std::string answer;
                  {
                      const std::lock_guard lock(m_mutex);
                      m_posts.push_back({path, nlohmann::json::parse(*body, nullptr, false)});
                      answer = m_refusal;
                  }
                  if (answer.empty())
                      answer = httpResponse(R"({"ok":true,"result":{"message_id":1}})",
                                            "Content-Type: application/json\r\n");
                  c.send(answer);
              }
          }) {}

    std::string api() const { return "http://" + m_server.hostPort(); }
    void refuse(std::string answer) {
        const std::lock_guard lock(m_mutex);
        m_refusal = std::move(answer);
    }
    std::vector<Post> posts() const {
        const std::lock_guard lock(m_mutex);
        return m_posts;
    }
    // The texts sent, one a message (the parts of a long one joined).
    std::vector<std::string> texts() const {
        std::vector<std::string> texts;
        for (const Post& p : posts()) texts.push_back(p.body.value("text", ""));
        return texts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
    std::string m_refusal;
    ScriptedServer m_server;
};

// A real SMTP server on loopback; each message it took, as Python's email package read it.
class SmtpSink {
public:
    // With `user` and `password` it asks for them (AUTH over plain SMTP, loopback only).
    explicit SmtpSink(const TempDir& dir, const std::string& user = {},
                      const std::string& password = {})
        : m_folder(dir.file("smtp")) {
        std::filesystem::create_directories(m_folder);
        Launch how;
        how.args = {VELDORIK_SYSTEM_PYTHON, VELDORIK_TEST_SCRIPTS "/smtp_sink.py", m_folder};
        if (!user.empty()) how.args.insert(how.args.end(), {user, password});
        how.outPipe = true;
        m_process = launch(how);
        const auto line = m_process.readLine(std::chrono::seconds(60));
        m_port = line ? std::stoi(*line) : 0;
    }
    int port() const { return m_port; }
    std::string server() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
    std::vector<nlohmann::json> messages() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            if (entry.path().extension() == ".json") names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        std::vector<nlohmann::json> found;
        for (const std::string& name : names)
            found.push_back(nlohmann::json::parse(readFile(name)));
        return found;
    }

private:
    std::string m_folder;
    Process m_process;
    int m_port = 0;
};

}  // namespace veldorik::test
