/*
 * Helpers for the tests: ports of running servers, temporary folders, whole-file reads and writes,
 * the children of a process, a polled wait, and filters over request heads and error output. The
 * functions share no state; what outlives a call is on disk, and a TempDir owns its folder from
 * construction to destruction. A file that cannot be opened reads as an empty string, so a test
 * that must tell the two apart has to check for the file itself.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/Text.h"

namespace veldorik::test {

std::string cp(std::string_view utf8) { return utf8ToCp1251(utf8); }

Services Services::find() {
    Services s;
    const char* dir = std::getenv("VELDORIK_SERVICES_DIR");
    // Without the variable the ports stay 0, which tells a test to skip.
    if (!dir) return s;
    s.dir = dir;
    std::ifstream in(std::string(dir) + "/ports");
    std::string name;
    int port = 0;
    // Pairs such as "nginx 8081", split by white space; an unknown name is passed over, and
    // reading stops at the first pair without a number.
    while (in >> name >> port) {
        if (name == "nginx") s.nginx = port;
        if (name == "proxy") s.proxy = port;
        if (name == "dead") s.dead = port;
        if (name == "tls") s.tls = port;
    }
    return s;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldorik-test-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so `pattern` must be writable and holds
    // the folder's path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken rights from the folder; without them its entries could not be listed
    // or deleted. The error codes keep the destructor from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Entries such as "self" are no process numbers; std::stoi below relies on digits alone.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Any process of the machine may end between the listing and the read of its stat (the
        // read then fails with "No such process"): one that has ended is nobody's child.
        const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got <= 0) continue;
        // The parent is the second field after the name in brackets, which may hold anything.
        const std::string stat(buffer, static_cast<std::size_t>(got));
        // The last bracket ends the name: "42 (a) b) S 7" leaves " S 7", so the state is S and the
        // parent 7.
        const std::size_t named = stat.rfind(')');
        if (named == std::string::npos) continue;
        std::istringstream fields(stat.substr(named + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == pid) children.push_back(std::stoi(name));
    }
    return children;
}

::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                     std::chrono::milliseconds limit, std::string_view what) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Checked before the clock, so even a limit of zero tries the condition once.
        if (condition()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ::testing::AssertionFailure()
           << "waited " << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
           << " s for " << what << ", in vain";
}

void writeFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace veldorik::test

namespace veldorik::test {

std::vector<std::string> pageRequests(const std::vector<std::string>& heads) {
    std::vector<std::string> pages;
    for (const std::string& head : heads) {
        // Just the request line counts, so a header that mentions robots.txt does not drop a page
        // request.
        const std::string line = head.substr(0, head.find('\r'));
        if (line.find("/robots.txt HTTP/") == std::string::npos) pages.push_back(head);
    }
    return pages;
}

std::string withoutSummary(const std::string& err) {
    std::string kept;
    std::istringstream lines(err);
    // Each kept line gets a line feed, so "a\nb" comes back as "a\nb\n".
    for (std::string line; std::getline(lines, line);)
        if (line.find(" rows done; pages: ") == std::string::npos) kept += line + "\n";
    return kept;
}

}  // namespace veldorik::test
