#include "pressmark/app/office_stop.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace pressmark {

void EndOfficesNow() noexcept {
    try {
        const pid_t self = ::getpid();
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(it->path() / "stat");
            std::string stat;
            std::getline(in, stat);
            // The command name may hold spaces and parentheses: the fields
            // after it start behind the last ')'.
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            long parent = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2 || parent != self) continue;
            const pid_t child = static_cast<pid_t>(std::stol(name));
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
        }
    } catch (...) {
        // Out of memory while listing: the offices then end with the process.
    }
}

}  // namespace pressmark
