// veldorik-page-reader: reads donor pages apart from the program that asks (see
// check/live/PageReader.h). Its argument is the CPU time in seconds each page may take; the pages
// come on its standard input, each as "<length of the address>\n<address><length of the page>\n
// <page>" (UTF-8), and what it found in each goes to its standard output as "<length>\n<answer>"
// (live/PageReader.h tells the answer's form). It ends at the end of its input. The program
// that starts it limits its memory and reads nothing else from it.
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "live/PageReader.h"
#include "live/PageReading.h"

namespace {

// The standard input, read in place: each part is a view of the bytes read, good until the
// next part is asked for.
class Input {
public:
    // The next "<length>\n<bytes>"; nullopt at the input's end or at anything else.
    std::optional<std::string_view> nextPart() {
        std::size_t end = 0;
        for (;;) {
            const std::string_view unread = this->unread();
            end = unread.find('\n');
            if (end != std::string_view::npos) break;
            if (unread.size() > 20 || !fill(unread.size() + 1)) return std::nullopt;
        }
        std::size_t length = 0;
        const char* digits = m_bytes.data() + m_begin;
        const auto [stop, error] = std::from_chars(digits, digits + end, length);
        if (end == 0 || error != std::errc() || stop != digits + end ||
            length > m_bytes.max_size() - end - 1 || !fill(end + 1 + length))
            return std::nullopt;
        const std::string_view part(m_bytes.data() + m_begin + end + 1, length);
        m_begin += end + 1 + length;
        return part;
    }

private:
    std::string_view unread() const {
        return std::string_view(m_bytes.data() + m_begin, m_end - m_begin);
    }

    // Reads until `want` bytes are held; false at the input's end first.
    bool fill(std::size_t want) {
        if (m_end - m_begin >= want) return true;
        // The held bytes to the front, with room for the rest and for more.
        std::memmove(m_bytes.data(), m_bytes.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
        if (m_bytes.size() < want) m_bytes.resize(std::max(want, m_bytes.size() + kRoom));
        while (m_end < want) {
            const ssize_t n = ::read(0, m_bytes.data() + m_end, m_bytes.size() - m_end);
            if (n == 0 || (n < 0 && errno != EINTR)) return false;
            if (n > 0) m_end += static_cast<std::size_t>(n);
        }
        return true;
    }

    static constexpr std::size_t kRoom = std::size_t{1} << 16;
    std::string m_bytes;
    std::size_t m_begin = 0, m_end = 0;  // the bytes held, not yet taken
};

// Writes all of `bytes` to the standard output.
bool writeAll(std::string_view head, std::string_view body) {
    iovec parts[] = {{const_cast<char*>(head.data()), head.size()},
                     {const_cast<char*>(body.data()), body.size()}};
    iovec* rest = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t n = ::writev(1, rest, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto done = static_cast<std::size_t>(n);
        for (; count > 0 && done >= rest->iov_len; ++rest, --count) done -= rest->iov_len;
        if (count > 0) {
            rest->iov_base = static_cast<char*>(rest->iov_base) + done;
            rest->iov_len -= done;
        }
    }
    return true;
}

// Lets the next page use `budget` seconds of CPU time beyond what the reader has used so far.
bool allowCpu(long budget) {
    rusage usage{};
    rlimit limit{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0 || ::getrlimit(RLIMIT_CPU, &limit) != 0) return false;
    const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    limit.rlim_cur = std::min(used + static_cast<rlim_t>(budget), limit.rlim_max);
    return ::setrlimit(RLIMIT_CPU, &limit) == 0;
}

// The parser's memory has run out: it cannot go on, nor be made to fail, so the reader ends here
// with the status that says so.
[[noreturn]] void outOfMemory() { ::_exit(veldorik::kReaderOutOfMemory); }

}  // namespace

int main(int argc, char** argv) {
    const long budget = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (budget <= 0) return 2;
    try {
        Input input;
        for (bool first = true;; first = false) {
            // The address comes first; the links are resolved against it by the side that asks.
            const std::optional<std::string_view> urlPart = input.nextPart();
            if (!urlPart) return 0;
            const std::optional<std::string_view> page = input.nextPart();
            if (!page) return 4;
            // The first page has the limit it was started with.
            if (!first && !allowCpu(budget)) return 4;
            const std::string answer =
                veldorik::readingToAnswer(veldorik::readRawPage(*page, &outOfMemory));
            if (!writeAll(std::to_string(answer.size()) + "\n", answer)) return 4;
        }
    } catch (const std::bad_alloc&) {
        return veldorik::kReaderOutOfMemory;
    }
}
