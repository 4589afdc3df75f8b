#pragma once

// A workbook read back by openpyxl (tests/scripts/read_xlsx.py under Debian's python3), a reader
// that is not ours. For targets given VELDORIK_SYSTEM_PYTHON and VELDORIK_TEST_SCRIPTS.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ReferenceScripts.h"

namespace veldorik::test {

// What read_xlsx.py found; null when it could not read the workbook.
inline nlohmann::json readBack(const std::string& path) {
    const std::optional<std::string> out = referenceScript("read_xlsx.py", {path});
    if (!out) return {};
    return nlohmann::json::parse(*out, nullptr, false);
}

}  // namespace veldorik::test
