// The checker's peak resident memory over a run of 10,000 lines against one of LINES distinct
// lines (default 1,000,000): a run's memory stays flat in its length when the lists are read as
// they are asked and the plan keeps a digest per page and pair. The paths:
//   none     --no-page --no-link: nothing to ask, no request;
//   api      both checks through a loopback cloud Search API (every link found, so one query a
//            line; the default 4 queries in flight), --no-history;
//   history  the same with the history kept in a fresh file;
//   resume   --resume of a CSV results file cut in the middle of a record half way through
//            (written first by a run with nothing to ask, not measured), nothing to ask;
//   resume-jsonl  the same in JSON Lines.
// Prints "check_memory PATH SMALL_KB LARGE_KB GROWTH_MIB LINES" for each path. With "serve" in
// place of the program it only serves the loopback API and prints its port, for a profiler's run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SearchApiServer.h"

extern char** environ;

namespace {

// Lists of `lines` distinct pages and anchors in `folder`.
void writeLists(const std::string& folder, std::size_t lines) {
    std::ofstream pages(folder + "/pages"), anchors(folder + "/anchors");
    for (std::size_t i = 0; i < lines; ++i) {
        pages << "donor" << i << ".ru/articles/" << i << "\n";
        anchors << "купить слона недорого " << i << "\n";
    }
}

// The peak resident size in KiB of a run of `program` with `args`, its output thrown away;
// -1 when it did not end with status 0.
long runPeakKb(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<std::string> env = {"VELDORIK_API_KEY=bench-key"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    return veldorik::bench::spawnedPeakKb(std::move(args), envp.data(), true);
}

// Serves the loopback API for ever, its port written to `fd` first.
[[noreturn]] void serve(int fd) {
    veldorik::test::SearchApiServer server;
    server.keepNothing();
    const std::string port = std::to_string(server.port()) + "\n";
    if (::write(fd, port.data(), port.size()) < 0) std::_Exit(1);
    for (;;) ::pause();
}

bool resumes(const std::string& path) { return path.starts_with("resume"); }

std::vector<std::string> argsFor(const std::string& path, const std::string& folder, int port) {
    const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/v2/web/search";
    std::vector<std::string> args;
    if (path == "none" || resumes(path)) {
        args = {"--no-page", "--no-link", "--no-history"};
        if (resumes(path))
            args.insert(args.end(), {"--format", path == "resume" ? "csv" : "jsonl", "--resume"});
    } else {
        args = {"--engine", "cloud", "--api-url", api,          "--folder-id",
                "b1g",      "--rps", "9999",      "--per-hour", "1000000"};
        if (path == "api")
            args.push_back("--no-history");
        else
            args.insert(args.end(), {"--history", folder + "/history.sqlite3"});
    }
    args.insert(args.end(), {"-o", folder + "/out", folder + "/pages", folder + "/anchors"});
    return args;
}

// The results file a resumed run goes on with: that of a whole run over the lists, cut in the
// middle so that its second half (and the record torn there) is still to do. False when the
// run that writes it fails.
bool writeStoppedRun(const std::string& program, const std::string& path,
                     const std::string& folder) {
    std::vector<std::string> args = argsFor(path, folder, 0);
    args.erase(std::find(args.begin(), args.end(), "--resume"));
    std::filesystem::remove(folder + "/out");
    if (runPeakKb(program, args) <= 0) return false;
    std::error_code failed;
    std::filesystem::resize_file(folder + "/out", std::filesystem::file_size(folder + "/out") / 2,
                                 failed);
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_check_memory VELDORIK_CHECK [LINES] [PATH...]\n");
        return 2;
    }
    const std::size_t large = argc > 2 ? std::stoul(argv[2]) : 1'000'000;
    std::vector<std::string> paths = {"none", "api", "history", "resume", "resume-jsonl"};
    if (argc > 3) paths.assign(argv + 3, argv + argc);
    constexpr std::size_t kSmall = 10'000;
    if (std::string(argv[1]) == "serve") serve(STDOUT_FILENO);
    // The service runs in a process of its own: a child's peak counts the memory of the process
    // it was started from, which stays small this way.
    int ends[2];
    if (::pipe(ends) != 0) return 1;
    const pid_t service = ::fork();
    if (service == 0) {
        ::close(ends[0]);
        serve(ends[1]);
    }
    ::close(ends[1]);
    char portText[16] = "";
    const ssize_t got = ::read(ends[0], portText, sizeof portText - 1);
    ::close(ends[0]);
    if (got <= 0) return 1;
    const int port = std::atoi(portText);
    char folder[] = "/tmp/veldorik-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    int status = 0;
    for (const std::string& path : paths) {
        long kb[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            std::filesystem::remove(std::string(folder) + "/history.sqlite3");
            writeLists(folder, i == 0 ? kSmall : large);
            if (resumes(path) && !writeStoppedRun(argv[1], path, folder)) continue;
            kb[i] = runPeakKb(argv[1], argsFor(path, folder, port));
        }
        if (kb[0] <= 0 || kb[1] <= 0) {
            std::fprintf(stderr, "the %s run failed\n", path.c_str());
            status = 1;
            continue;
        }
        std::printf("check_memory %s %ld %ld %.1f %zu\n", path.c_str(), kb[0], kb[1],
                    static_cast<double>(kb[1] - kb[0]) / 1024, large);
        std::fflush(stdout);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    return status;
}
