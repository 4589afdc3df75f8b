#include "render/GroupMemory.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace veldorik {

namespace {

// A process's group and resident pages from its /proc/<pid>/stat: the fields after the name in
// parentheses are its state, parent, group, ..., the resident pages being the 22nd of them.
bool groupAndResident(const char* pid, pid_t& group, std::size_t& pages) {
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t name = line.rfind(')');
    if (name == std::string::npos) return false;
    std::istringstream fields(line.substr(name + 1));
    std::string field;
    for (int index = 0; index < 22 && fields >> field; ++index) {
        if (index == 2) group = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
        if (index == 21) {
            pages = std::strtoull(field.c_str(), nullptr, 10);
            return true;
        }
    }
    return false;
}

}  // namespace

std::size_t groupResidentBytes(pid_t group) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t total = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        pid_t its = 0;
        std::size_t pages = 0;
        if (groupAndResident(entry->d_name, its, pages) && its == group) total += pages * pageBytes;
    }
    ::closedir(proc);
    return total;
}

}  // namespace veldorik
