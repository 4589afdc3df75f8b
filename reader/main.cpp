// veldorik-page-reader: reads one donor page apart from the program that asks (see
// check/live/PageReader.h). The page's address is its argument, the page (UTF-8) its standard
// input; what it found goes to its standard output as JSON. The program that starts it limits
// its CPU time and memory and reads nothing else from it.
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "live/PageReader.h"
#include "live/PageReading.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        std::string page;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return 4;
            }
            page.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer = veldorik::readingToJson(veldorik::readPage(page, argv[1]));
        for (std::size_t at = 0; at < answer.size();) {
            const ssize_t n = ::write(1, answer.data() + at, answer.size() - at);
            if (n < 0) {
                if (errno == EINTR) continue;
                return 4;
            }
            at += static_cast<std::size_t>(n);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return veldorik::kReaderOutOfMemory;
    }
}
