// The scripts of tests/scripts that ask a library not ours (openpyxl, Protego, tinycss2) for its
// reading, run with Debian's python3, which those packages are installed for. A test that uses
// them has VELDORIK_SYSTEM_PYTHON and VELDORIK_TEST_SCRIPTS defined (tests/CMakeLists.txt).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace veldorik::test {

// The script's standard output, or nullopt when it could not run or failed.
inline std::optional<std::string> referenceScript(const std::string& script,
                                                  const std::vector<std::string>& args) {
    std::string command = VELDORIK_SYSTEM_PYTHON " " VELDORIK_TEST_SCRIPTS "/" + script;
    for (const std::string& arg : args) command += " '" + arg + "'";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

}  // namespace veldorik::test
