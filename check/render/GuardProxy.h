#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veldorik {

// The guard the browser engine's every request goes through (given to it as its proxy, loopback
// included): an HTTP proxy on loopback that resolves each request's name once, judges each
// address by the live check's rule (a page answered from a public address may lead to no local
// one) and connects to exactly an address it let pass; https and WebSocket come by CONNECT. The
// rule of a page is set by the address that answered its first request after beginPage(). A request
// that follows another on a kept-alive connection is judged as the first was. With an upstream
// proxy (the user's), it connects there and asks for the judged address, not the name; a name
// that resolves only there is asked for by name.
class GuardProxy {
public:
    struct Settings {
        // Whether an address (as inet_ntop writes it) is the machine's own or a network of its own.
        std::function<bool(std::string_view ip)> local;
        // Names resolved to given addresses: "name:port:address[,address]" (tests).
        std::vector<std::string> resolve;
        std::string upstream;  // "host:port" of the user's proxy; empty: direct
    };

    explicit GuardProxy(Settings settings);
    ~GuardProxy();
    GuardProxy(const GuardProxy&) = delete;
    GuardProxy& operator=(const GuardProxy&) = delete;

    // "127.0.0.1:port" it listens at; empty when it could not listen.
    std::string address() const;
    // A new page: its first request sets the rule again.
    void beginPage();
    void setUpstream(const std::string& hostPort);
    // How many requests it refused since the last beginPage().
    int refused() const { return m_refused.load(); }

private:
    void acceptLoop();
    void serve(int client);
    // The addresses `host` and `port` lead to, each as "ip" with its family, resolved once.
    struct Target;
    std::vector<Target> resolve(const std::string& host, const std::string& port) const;
    int connectJudged(const std::string& host, const std::string& port, std::string& ip);
    void track(int fd, bool add);
    bool upstreamSet();

    Settings m_settings;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_refused{0};
    std::mutex m_mutex;
    std::optional<bool> m_pagePublic;  // the rule of the page: set by its first answer
    std::set<int> m_open;              // connections being served
    std::condition_variable m_idle;    // told when a connection's thread ends
    int m_active = 0;                  // connections' threads running
    std::thread m_acceptor;
};

}  // namespace veldorik
