// For the page-request benchmark: a loopback web server that prints its port, then the moment
// (CLOCK_REALTIME, ns) the first request head arrives, answers it with a small page, and ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

// A socket closed with its owner.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

int main() {
    Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below writes it back
    // into this structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.fd() < 0 || ::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.fd(), 16) != 0 ||
        ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("bench_page_server");
        return 1;
    }
    // Printed only once the socket listens, so a client that reads the port can connect at once.
    // The flush matters because a piped stdout is buffered and the program now blocks in accept.
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    Socket client(::accept(listener.fd(), nullptr, nullptr));
    std::string head;
    char buffer[4096];
    // The head may come in several reads. Searching all the text so far finds the blank line even
    // when it is split between two of them. If the client closes early, no time is printed.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client.fd(), buffer, sizeof buffer);
        if (n <= 0) return 1;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    timespec now{};
    // Taken before the answer is built, so the time leaves out the server's own reply. This clock
    // is shared by the whole system and can be compared with times from other processes.
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("request_ns %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    const std::string body = "<html><title>author</title><body>author</body></html>";
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!::write(client.fd(), response.data(), response.size());
    return 0;
}
