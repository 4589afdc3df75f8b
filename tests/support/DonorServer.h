// Donor pages on a loopback server, by path: the request line's path picks the answer,
// anything else is a 404.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "ScriptedServer.h"

namespace veldorik::test {

class DonorServer {
public:
    explicit DonorServer(std::map<std::string, std::string> pages)
        : m_pages(std::move(pages)), m_server([this](Connection& c) {
              while (const auto head = c.readRequest()) {
                  const std::size_t start = head->find(' ') + 1;
                  std::string target = head->substr(start, head->find(' ', start) - start);
                  // Through a proxy the request line holds the whole address.
                  if (target.rfind("http://", 0) == 0) target = target.substr(target.find('/', 7));
                  const auto page = m_pages.find(target);
                  c.send(page != m_pages.end()
                             ? page->second
                             : httpResponse("gone", "", "HTTP/1.1 404 Not Found"));
              }
          }) {}

    std::string url(std::string_view path) const {
        return "http://" + m_server.hostPort() + std::string(path);
    }
    const ScriptedServer& server() const { return m_server; }

private:
    std::map<std::string, std::string> m_pages;
    ScriptedServer m_server;
};

}  // namespace veldorik::test
