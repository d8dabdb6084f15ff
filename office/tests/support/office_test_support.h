#pragma once
// Helpers shared by the office tests: corpus paths and the manifest, running
// independent tools (ImageMagick), and the offices that are children of this
// process.
#include <gtest/gtest.h>

#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/environment.h"
#include "pressmark/testsupport/run_program.h"
#include "pressmark/testsupport/temp_folder.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace office_test {

inline std::string corpus(const std::string& name) { return pressmark::testing::corpusDeck(name); }

// Slide counts by file name from the corpus manifest ("fail" = -1).
inline std::map<std::string, int> manifestSlideCounts() {
    std::map<std::string, int> counts;
    std::ifstream in(corpus("MANIFEST.tsv"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        if (cells.size() > 5) counts[cells[0]] = cells[5] == "fail" ? -1 : std::stoi(cells[5]);
    }
    return counts;
}

// Standard output of a program run with its arguments.
inline std::string run(const std::vector<std::string>& argv,
                       pressmark::testing::Stderr stderrTo = pressmark::testing::Stderr::Inherit,
                       const std::filesystem::path& folder = {}) {
    return pressmark::testing::RunProgram(argv, stderrTo, {}, folder).output;
}

using pressmark::testing::TempFolder;

// What the tests read of a process's (or thread's) /proc stat file: its
// command name, state letter and parent; nothing once it is gone.
struct ProcStat {
    std::string name;
    char state = '?';
    pid_t parent = 0;
};

inline std::optional<ProcStat> readProcStat(const std::filesystem::path& statFile) {
    std::ifstream in(statFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may itself hold parentheses and blanks: it runs to the last ')'.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcStat stat;
    stat.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    if (!(rest >> stat.state >> stat.parent)) return std::nullopt;
    return stat;
}

// soffice.bin processes whose parent is this process.
inline std::vector<pid_t> childOffices() {
    std::vector<pid_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    while (dirent* e = ::readdir(proc.get())) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const auto stat = readProcStat("/proc/" + std::string(e->d_name) + "/stat");
        if (stat && stat->name == "soffice.bin" && stat->parent == ::getpid() && stat->state != 'Z')
            pids.push_back(pid);
    }
    return pids;
}

inline bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const auto stat = readProcStat("/proc/" + std::to_string(pid) + "/stat");
    return !stat || stat->state == 'Z';
}

// True once every thread of the process has stopped. A stop signal only
// wakes one thread, which then stops the others: until it has run, the rest
// may go on answering calls.
inline bool processStopped(pid_t pid) {
    std::error_code ec;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const auto stat = readProcStat(task.path() / "stat");
        if (!stat || stat->state != 'T') return false;
        any = true;
    }
    return any;
}

// Environment changes that are undone when the test leaves, also early.
class ScopedSetenv : public pressmark::testing::ScopedEnv {
public:
    ScopedSetenv(const char* name, const std::string& value) : ScopedEnv(name, value) {}
};
class ScopedUnsetenv : public pressmark::testing::ScopedEnv {
public:
    explicit ScopedUnsetenv(const char* name) : ScopedEnv(name, std::nullopt) {}
};

// Waits up to `seconds` for a condition, checking every 100 ms.
template <class F>
bool eventually(F&& condition, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (condition()) return true;
        ::usleep(100000);
    }
    return condition();
}

}  // namespace office_test
