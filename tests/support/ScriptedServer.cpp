/*
 * Runs a loopback server for tests with one accept thread and one further thread per connection. A
 * connection's thread hands a Connection to the handler, which reads requests and sends raw bytes;
 * request heads go into a list shared under a mutex. The waiting loops poll with short timeouts so
 * that they notice the stop flag. The destructor sets that flag and joins the threads, so a
 * handler has to return once its reads fail.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "html/Queries.h"

namespace veldorik::test {

Connection::Connection(int fd, const std::atomic<bool>& stopping,
                       std::function<void(std::string)> record)
    : m_fd(fd), m_stopping(stopping), m_record(std::move(record)) {}

Connection::~Connection() { close(); }

// Bytes received past the head stay in m_buffer, where readBody or the next readRequest finds
// them, so pipelined requests work.
std::optional<std::string> Connection::readRequest() {
    for (;;) {
        if (const std::size_t end = m_buffer.find("\r\n\r\n"); end != std::string::npos) {
            // The 4 keeps the empty line in the head: for "GET / HTTP/1.1" and its empty line, end
            // is 14 and the head has 18 bytes.
            std::string head = m_buffer.substr(0, end + 4);
            m_buffer.erase(0, end + 4);
            m_record(head);
            return head;
        }
        if (!fill()) return std::nullopt;
    }
}

// A length of 0 returns an empty body without touching the socket. When the peer closes early, the
// bytes received so far stay in the buffer.
std::optional<std::string> Connection::readBody(std::size_t length) {
    while (m_buffer.size() < length)
        if (!fill()) return std::nullopt;
    std::string body = m_buffer.substr(0, length);
    m_buffer.erase(0, length);
    return body;
}

// Waits for more bytes and appends them; false when the peer closed or the server stops.
bool Connection::fill() {
    for (;;) {
        if (m_fd < 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        // Checked after each poll, so a stop is noticed within about 100 ms even on a silent
        // connection.
        if (m_stopping) return false;
        if (ready <= 0) continue;
        char buf[8192];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        m_buffer.append(buf, static_cast<std::size_t>(n));
        return true;
    }
}

bool Connection::send(std::string_view bytes) {
    while (!bytes.empty() && m_fd >= 0) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed peer into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return m_fd >= 0;
}

void Connection::close() {
    if (m_fd >= 0) ::close(m_fd);
    // Marks the descriptor as gone, so that the destructor after close() or reset() does not close
    // a number already reused elsewhere.
    m_fd = -1;
}

void Connection::reset() {
    if (m_fd < 0) return;
    // Lingering switched on with a timeout of zero makes close() drop unsent data and send a
    // reset.
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

void Connection::stall() {
    while (m_fd >= 0 && !m_stopping) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            // Incoming bytes are read and thrown away, because only recv shows that the peer has
            // closed.
            char buf[4096];
            if (::recv(m_fd, buf, sizeof buf, 0) <= 0) return;
        }
    }
}

ScriptedServer::ScriptedServer(Handler handler) : m_handler(std::move(handler)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one, which getsockname reads back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0)
        throw std::runtime_error("scripted server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, once the socket listens and the port is known.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    m_stopping = true;
    // The accept thread goes first: it alone appends to m_threads, so the loop below sees a list
    // that no longer changes.
    m_acceptThread.join();
    for (std::thread& t : m_threads) t.join();
    ::close(m_listenFd);
}

void ScriptedServer::acceptLoop() {
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        m_threads.emplace_back([this, fd] {
            Connection c(fd, m_stopping, [this](std::string head) {
                // Connection threads record in parallel, while the test may be calling requests().
                std::lock_guard lock(m_mutex);
                m_requests.push_back(std::move(head));
            });
            m_handler(c);
        });
    }
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string httpResponse(std::string_view body, std::string_view extraHeaders,
                         std::string_view statusLine) {
    std::string r(statusLine);
    r.append("\r\nContent-Length: ").append(std::to_string(body.size())).append("\r\n");
    r.append(extraHeaders).append("\r\n").append(body);
    return r;
}

ScriptedServer::Handler answerAlways(std::string response) {
    return [response = std::move(response)](Connection& c) {
        while (c.readRequest()) c.send(response);
    };
}

ScriptedServer::Handler searchEngine() {
    return [](Connection& c) {
        // "broken" is tested before "absent", so a request with both gets the 404.
        while (auto head = c.readRequest()) {
            if (head->find("broken") != std::string::npos)
                c.send(httpResponse("", "", "HTTP/1.1 404 Not Found"));
            else if (head->find("absent") != std::string::npos)
                c.send(httpResponse(std::string(notFoundMarker())));
            else
                c.send(httpResponse("<html>results</html>"));
        }
    };
}

ScriptedServer::Handler donorPages(std::map<std::string, std::string> pages) {
    return [pages = std::move(pages)](Connection& c) {
        while (const auto head = c.readRequest()) {
            // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, giving "/a". A query
            // string is part of the key.
            const std::size_t start = head->find(' ') + 1;
            const auto page = pages.find(head->substr(start, head->find(' ', start) - start));
            c.send(page != pages.end() ? page->second
                                       : httpResponse("", "", "HTTP/1.1 404 Not Found"));
        }
    };
}

}  // namespace veldorik::test
