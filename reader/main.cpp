// veldorik-page-reader: reads donor pages apart from the program that asks (see
// check/live/PageReader.h). Its argument is the CPU time in seconds each page may take; the pages
// come on its standard input, each as "<length of the address>\n<address><length of the page>\n
// <page>" (UTF-8), and what it found in each goes to its standard output as "<length>\n<JSON>".
// It ends at the end of its input. The program that starts it limits its memory and reads
// nothing else from it.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "live/PageReader.h"
#include "live/PageReading.h"

namespace {

// The next "<length>\n<bytes>" of the input; nullopt at its end or at anything else.
std::optional<std::string> nextPart() {
    std::string digits;
    for (int c = std::getchar(); c != '\n'; c = std::getchar()) {
        if (c < '0' || c > '9' || digits.size() == 20) return std::nullopt;
        digits += static_cast<char>(c);
    }
    std::string bytes(std::stoull(digits), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), stdin) != bytes.size()) return std::nullopt;
    return bytes;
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

}  // namespace

int main(int argc, char** argv) {
    const long budget = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (budget <= 0) return 2;
    try {
        for (bool first = true;; first = false) {
            const std::optional<std::string> url = nextPart();
            if (!url) return 0;
            const std::optional<std::string> page = nextPart();
            if (!page) return 4;
            // The first page has the limit it was started with.
            if (!first && !allowCpu(budget)) return 4;
            const std::string answer = veldorik::readingToJson(veldorik::readPage(*page, *url));
            if (std::printf("%zu\n", answer.size()) < 0 ||
                std::fwrite(answer.data(), 1, answer.size(), stdout) != answer.size() ||
                std::fflush(stdout) != 0)
                return 4;
        }
    } catch (const std::bad_alloc&) {
        return veldorik::kReaderOutOfMemory;
    }
}
