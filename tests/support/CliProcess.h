#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace veldorik::test {

// veldorik-check started with standard input, output and error on the files "stdin", "stdout"
// and "stderr" of a folder, and with extra environment variables ("NAME=value").
struct CliProcess {
    pid_t pid = -1;
    int wait();  // the exit status, or 128 + the signal
};
CliProcess startCli(const TempDir& dir, std::vector<std::string> args,
                    const std::string& input = {}, const std::vector<std::string>& extraEnv = {});
inline int runCli(const TempDir& dir, std::vector<std::string> args, const std::string& input = {},
                  const std::vector<std::string>& extraEnv = {}) {
    return startCli(dir, std::move(args), input, extraEnv).wait();
}

}  // namespace veldorik::test
