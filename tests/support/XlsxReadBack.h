#pragma once

// A workbook read back by openpyxl (tests/scripts/read_xlsx.py under Debian's python3), a reader
// that is not ours. For targets given VELDORIK_SYSTEM_PYTHON and VELDORIK_TEST_SCRIPTS.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace veldorik::test {

// What read_xlsx.py found; null when it could not read the workbook.
inline nlohmann::json readBack(const std::string& path) {
    const std::string command =
        VELDORIK_SYSTEM_PYTHON " " VELDORIK_TEST_SCRIPTS "/read_xlsx.py '" + path + "'";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (::pclose(pipe) != 0) return {};
    return nlohmann::json::parse(out, nullptr, false);
}

}  // namespace veldorik::test
