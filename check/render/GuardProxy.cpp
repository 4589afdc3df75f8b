#include "render/GuardProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "render/GuardRequest.h"

namespace veldorik {

namespace {

constexpr int kConnectMs = 15'000;
constexpr int kIdleMs = 60'000;
constexpr std::string_view kRefused =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kUnreached =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to the end of a head ("\r\n\r\n"): the head, with what came after it left in `rest`.
std::optional<std::string> readHead(int fd, std::string& rest) {
    std::string bytes;
    char chunk[8192];
    for (;;) {
        if (const std::size_t end = bytes.find("\r\n\r\n"); end != std::string::npos) {
            rest = bytes.substr(end + 4);
            bytes.resize(end + 4);
            return bytes;
        }
        if (bytes.size() > kMaxGuardHead) return std::nullopt;
        pollfd in = {fd, POLLIN, 0};
        if (::poll(&in, 1, kIdleMs) <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

// Copies both ways until either side ends or is idle too long.
void relay(int a, int b) {
    char chunk[65536];
    for (;;) {
        pollfd both[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(both, 2, kIdleMs) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!both[i].revents) continue;
            const ssize_t n = ::recv(both[i].fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            if (!sendAll(both[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(n))))
                return;
        }
    }
}

int connectTo(const sockaddr* address, socklen_t length, int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, address, length) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    pollfd out = {fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&out, 1, kConnectMs) <= 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

struct GuardProxy::Target {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    std::string ip;
};

GuardProxy::GuardProxy(Settings settings) : m_settings(std::move(settings)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(m_listen, 64) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_port = ntohs(at.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

GuardProxy::~GuardProxy() {
    m_stopping = true;
    if (m_wake[1] >= 0) [[maybe_unused]]
        const ssize_t n = ::write(m_wake[1], "x", 1);
    if (m_acceptor.joinable()) m_acceptor.join();
    {
        const std::lock_guard lock(m_mutex);
        for (const int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_active == 0; });
    lock.unlock();
    for (const int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
}

std::string GuardProxy::address() const {
    return m_listen < 0 ? std::string() : "127.0.0.1:" + std::to_string(m_port);
}

void GuardProxy::beginPage() {
    const std::lock_guard lock(m_mutex);
    m_pagePublic.reset();
    m_refused = 0;
}

void GuardProxy::setUpstream(const std::string& hostPort) {
    const std::lock_guard lock(m_mutex);
    m_settings.upstream = hostPort;
}

void GuardProxy::track(int fd, bool add) {
    const std::lock_guard lock(m_mutex);
    if (add)
        m_open.insert(fd);
    else
        m_open.erase(fd);
}

void GuardProxy::acceptLoop() {
    while (!m_stopping) {
        pollfd both[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(both, 2, -1) < 0 && errno != EINTR) return;
        if (both[1].revents || m_stopping) return;
        if (!both[0].revents) continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        {
            const std::lock_guard lock(m_mutex);
            m_open.insert(client);
            ++m_active;
        }
        std::thread([this, client] {
            serve(client);
            ::close(client);
            const std::lock_guard lock(m_mutex);
            m_open.erase(client);
            if (--m_active == 0) m_idle.notify_all();
        }).detach();
    }
}

std::vector<GuardProxy::Target> GuardProxy::resolve(const std::string& host,
                                                    const std::string& port) const {
    std::vector<std::string> given = givenAddresses(m_settings.resolve, host, port);
    if (given.empty()) given.push_back(host);
    std::vector<Target> out;
    for (const std::string& name : given) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &found) != 0) continue;
        for (const addrinfo* a = found; a; a = a->ai_next) {
            Target t;
            std::memcpy(&t.address, a->ai_addr, a->ai_addrlen);
            t.length = a->ai_addrlen;
            t.family = a->ai_family;
            char ip[INET6_ADDRSTRLEN] = "";
            const void* bytes = a->ai_family == AF_INET6
                                    ? static_cast<const void*>(
                                          &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                                    : static_cast<const void*>(
                                          &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
            ::inet_ntop(a->ai_family, bytes, ip, sizeof ip);
            t.ip = ip;
            out.push_back(std::move(t));
        }
        ::freeaddrinfo(found);
    }
    return out;
}

// Connects to the first address of `host` the page's rule lets pass (or, with an upstream, to
// it); -2 when the rule refused them all, -1 when none could be reached.
int GuardProxy::connectJudged(const std::string& host, const std::string& port, std::string& ip) {
    bool refused = false;
    const std::vector<Target> targets = resolve(host, port);
    for (const Target& t : targets) {
        bool local = true;
        try {
            local = !m_settings.local || m_settings.local(t.ip);
        } catch (...) {
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_pagePublic.value_or(false) && local) {
                refused = true;
                continue;
            }
        }
        int fd = -1;
        std::string upstream;
        {
            const std::lock_guard lock(m_mutex);
            upstream = m_settings.upstream;
        }
        if (upstream.empty()) {
            fd = connectTo(reinterpret_cast<const sockaddr*>(&t.address), t.length, t.family);
        } else {
            const auto [upHost, upPort] = splitHostPort(upstream);
            for (const Target& u : GuardProxy::resolve(upHost, upPort))
                if ((fd = connectTo(reinterpret_cast<const sockaddr*>(&u.address), u.length,
                                    u.family)) >= 0)
                    break;
        }
        if (fd < 0) continue;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_pagePublic) m_pagePublic = !local;
        }
        ip = t.ip;
        return fd;
    }
    if (refused) ++m_refused;
    if (refused) return -2;
    // A name only the user's proxy knows (resolved in its network, as the live check's fetches
    // through it are): asked for by name.
    std::string upstream;
    {
        const std::lock_guard lock(m_mutex);
        upstream = m_settings.upstream;
    }
    if (upstream.empty() || !targets.empty()) return -1;
    const auto [upHost, upPort] = splitHostPort(upstream);
    for (const Target& u : resolve(upHost, upPort)) {
        const int fd = connectTo(reinterpret_cast<const sockaddr*>(&u.address), u.length, u.family);
        if (fd < 0) continue;
        ip = host;
        return fd;
    }
    return -1;
}

// Relays a plain request's exchange: the server's answer to the client, and the client's bytes
// to the server until the server has answered; bytes the client sends after an answer begin its
// next request on the kept-alive connection, which is judged anew: true with its head in `head`
// and what came after in `rest`.
static bool relayPlain(int client, int server, std::string& head, std::string& rest) {
    char chunk[65536];
    bool answered = false;
    for (;;) {
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(both, 2, kIdleMs) <= 0) return false;
        if (both[1].revents) {
            const ssize_t n = ::recv(server, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            if (!sendAll(client, std::string_view(chunk, static_cast<std::size_t>(n))))
                return false;
            answered = true;
        }
        if (!both[0].revents) continue;
        if (answered) {
            const std::optional<std::string> next = readHead(client, rest);
            if (!next) return false;
            head = *next;
            return true;
        }
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        if (!sendAll(server, std::string_view(chunk, static_cast<std::size_t>(n)))) return false;
    }
}

bool GuardProxy::upstreamSet() {
    const std::lock_guard lock(m_mutex);
    return !m_settings.upstream.empty();
}

void GuardProxy::serve(int client) {
    std::string rest;
    std::optional<std::string> head = readHead(client, rest);
    while (head) {
        const std::optional<GuardRequest> request = parseGuardRequest(*head);
        if (!request) {
            sendAll(client, kUnreached);
            return;
        }
        std::string ip;
        const int server = connectJudged(request->host, request->port, ip);
        if (server < 0) {
            sendAll(client, server == -2 ? kRefused : kUnreached);
            return;
        }
        track(server, true);
        const bool upstream = upstreamSet();
        bool ready = true;
        std::string next;
        bool more = false;
        if (request->tunnel) {
            if (upstream) {
                ready = sendAll(server, tunnelRequest(ip, request->port));
                std::string after;
                const std::optional<std::string> answer =
                    ready ? readHead(server, after) : std::nullopt;
                ready = answer && answer->starts_with("HTTP/1.1 200") && after.empty();
            }
            ready = ready && sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
                    (rest.empty() || sendAll(server, rest));
            if (ready) relay(client, server);
        } else {
            ready = sendAll(server, forwardedHead(*request, upstream ? ip : std::string())) &&
                    (rest.empty() || sendAll(server, rest));
            if (ready) more = relayPlain(client, server, next, rest);
        }
        if (!ready && (!request->tunnel || upstream)) sendAll(client, kUnreached);
        track(server, false);
        ::close(server);
        head = more ? std::optional<std::string>(std::move(next)) : std::nullopt;
    }
}

}  // namespace veldorik
