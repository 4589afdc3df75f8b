#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veldorik::test {

// One accepted connection, as a handler of ScriptedServer sees it.
class Connection {
public:
    Connection(int fd, const std::atomic<bool>& stopping, std::function<void(std::string)> record);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads one request head (up to and including the empty line); nullopt when the peer
    // closed. Every head read is recorded by the server.
    std::optional<std::string> readRequest();
    // Reads the `length` bytes of a request body that follow its head; nullopt when the peer
    // closed first.
    std::optional<std::string> readBody(std::size_t length);
    bool send(std::string_view bytes);
    void close();
    // Closes with a TCP reset instead of an orderly close.
    void reset();
    // Holds the connection open, sending nothing, until the peer closes or the server stops.
    void stall();

private:
    bool fill();

    int m_fd;
    const std::atomic<bool>& m_stopping;
    std::function<void(std::string)> m_record;
    std::string m_buffer;
};

// A loopback HTTP server that answers as its handler says, byte for byte, so that a test can
// see the exact request and send answers no sane server would.
class ScriptedServer {
public:
    using Handler = std::function<void(Connection&)>;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();

    int port() const { return m_port; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> requests() const;
    int connections() const { return m_connections.load(); }

private:
    void acceptLoop();

    Handler m_handler;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};

// "HTTP/1.1 200 OK" with a Content-Length body and any extra header lines (each ending CR LF).
std::string httpResponse(std::string_view body, std::string_view extraHeaders = {},
                         std::string_view statusLine = "HTTP/1.1 200 OK");

// A handler that answers every request on a connection with the same response.
ScriptedServer::Handler answerAlways(std::string response);

// A handler that serves donor pages by path: the request line's path picks the whole response,
// any other path is a 404.
ScriptedServer::Handler donorPages(std::map<std::string, std::string> pages);

// A handler that answers like the search engine: a page with the not-found marker when the
// request mentions "absent", "HTTP/1.1 404 Not Found" when it mentions "broken", else results.
ScriptedServer::Handler searchEngine();

}  // namespace veldorik::test
