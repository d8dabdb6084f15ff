// The hard stop ends every office the process started, with the processes
// the office started in its group, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "pressmark/app/office_stop.h"

namespace pressmark {
namespace {

// A child that leads its own group, as an office does, and starts a helper
// in that group; both wait until killed. The helper's id comes back through
// a pipe, so the test knows it exists before the stop.
pid_t StartOfficeLikeChild(pid_t& helper) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            for (;;) ::pause();
        }
        (void)!::write(fds[1], &grandchild, sizeof grandchild);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    if (::read(fds[0], &helper, sizeof helper) != sizeof helper) helper = -1;
    ::close(fds[0]);
    return child;
}

// Whether the process is gone or a zombie within 30 s; a killed process
// gets there at once, the limit only keeps a fault from hanging the test.
bool EndsSoon(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        if (!std::getline(in, stat)) return true;  // gone
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X'))
            return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(OfficeStop, EndsEveryChildAndItsGroup) {
    pid_t helpers[2] = {-1, -1};
    const pid_t children[2] = {StartOfficeLikeChild(helpers[0]), StartOfficeLikeChild(helpers[1])};
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(children[i], 0);
        ASSERT_GT(helpers[i], 0);
    }
    EndOfficesNow();
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // The helpers were killed with their group (a helper left alive would
    // keep sleeping, never becoming a zombie or vanishing).
    for (const pid_t helper : helpers) EXPECT_TRUE(EndsSoon(helper)) << helper;
}

}  // namespace
}  // namespace pressmark
