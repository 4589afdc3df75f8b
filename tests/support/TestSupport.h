#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik::test {

// Whether `text` holds `part` anywhere.
inline bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Windows-1251 bytes of a UTF-8 literal, so that tests can be written in readable Russian.
std::string cp(std::string_view utf8);

// The real servers started by tests/services.sh: their loopback ports, or 0 when the test runs
// without them (the test is then skipped).
struct Services {
    int nginx = 0;
    int proxy = 0;
    int dead = 0;  // a port nobody listens on
    int tls = 0;   // nginx over HTTPS, its certificate from the test CA
    std::string dir;  // where they keep their files: tls/ca.pem is the test CA
    static Services find();
};

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::string file(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::string& path);

// Checks `condition` every few milliseconds until it holds, for at most `limit`. A wait that can
// end only one way would otherwise hold a failed test until ctest's own time-out and say nothing;
// this one fails naming `what` it waited for. The limits are generous: they catch a hang, they do
// not measure speed.
::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                     std::chrono::milliseconds limit, std::string_view what);

// The processes that `pid` has started and not yet reaped (finished ones included), by all its
// threads.
std::vector<pid_t> childrenOf(pid_t pid);

// The checker's standard error without the summary line every run ends with.
std::string withoutSummary(const std::string& err);
void writeFile(const std::string& path, std::string_view content);

// The request heads of a loopback server that ask for pages: those for robots.txt left out
// (the live check asks it once a host beside the pages).
std::vector<std::string> pageRequests(const std::vector<std::string>& heads);

}  // namespace veldorik::test
