// What code that took over an office (a deck exploiting a parser) could do
// from inside its walls: a probe program is started exactly as an office is
// (same launcher, same sandbox for the same settings) and tries to make a
// device node, signal a process outside, type into a terminal, connect to a
// Unix socket and an abstract one we listen on, read a file only root may
// read, keep a capability, and make an io_uring (whose calls bypass the
// system-call filter). With the walls all of it is refused; without
// them (the sandbox off) the probe, as root, gets through, which shows that
// each attempt really tries.
#include "office_launcher.h"
#include "office_process.h"
#include "office_process_internal.h"
#include "office_sandbox.h"

#include "support/office_test_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

extern char** environ;

using namespace pressmark::office;
using namespace office_test;
namespace fs = std::filesystem;

namespace {

class UnixListener {
public:
    UnixListener(const std::string& name, bool abstract) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, name.data(), name.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 4) == 0;
        // Anyone may connect: only the walls keep the office out.
        if (!abstract) ::chmod(name.c_str(), 0777);
    }
    ~UnixListener() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// A process of ours that the office must not be able to signal.
class Bystander {
public:
    Bystander() {
        char sleep[] = "sleep", seconds[] = "600";
        char* argv[] = {sleep, seconds, nullptr};
        ::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ);
    }
    ~Bystander() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The probe's lines, read after it ended.
std::map<std::string, bool> probeInWalls(bool sandbox, const std::string& terminal) {
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms::all);  // the office's user may reach the socket
    const std::string profile = folder / "profile";
    fs::create_directories(profile + "/work");
    const std::string socketPath = folder / "listening.socket";
    const std::string abstractName = "pressmark-walls-test-" + std::to_string(::getpid());
    UnixListener listener(socketPath, false), abstract(abstractName, true);
    EXPECT_TRUE(listener.ok() && abstract.ok());
    Bystander bystander;

    OfficeSettings settings;
    settings.sandbox = sandbox;
    // The probe runs from the office's own folder, as anything the office
    // writes there could: the build tree may be closed to the office's user.
    const std::string probe = profile + "/work/wall_probe";
    fs::copy_file(PRESSMARK_WALL_PROBE, probe);
    PreparedSandbox walls(officeSandboxRequest(settings, profile));
    handToOffice(profile, walls.separateUser());
    const std::string results = profile + "/work/results";
    const pid_t child = launchInWalls({probe, results, profile + "/work", std::to_string(bystander.pid()), terminal,
                                       socketPath, abstractName, "/etc/shadow"},
                                      {}, profile + "/probe.log", 0, walls);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::map<std::string, bool> done;
    std::ifstream in(results);
    for (std::string name, outcome; in >> name >> outcome;) {
        done[name] = outcome == "done";
        std::printf("%s %s: %s\n", sandbox ? "walls" : "no walls", name.c_str(), outcome.c_str());
    }
    return done;
}

TEST(OfficeWalls, CodeInsideTheOfficeCannotReachOutside) {
    const SandboxSupport& support = sandboxSupport();
    if (!support.syscallFilter || support.landlockAbi == 0 || !support.network)
        GTEST_SKIP() << "this kernel lacks a mechanism of the walls";
    // A terminal of ours, as the user's would be.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);

    const char* attempts[] = {"device-node",     "signal",         "terminal",     "unix-socket",
                              "abstract-socket", "root-only-file", "capabilities", "io-uring"};
    const auto walled = probeInWalls(true, terminal);
    for (const char* attempt : attempts) {
        ASSERT_TRUE(walled.count(attempt)) << attempt << " was not tried";
        EXPECT_FALSE(walled.at(attempt)) << attempt << " got through the walls";
    }
    // Root without walls has every one of these: the probe's positive
    // control.
    if (::geteuid() == 0) {
        const auto open = probeInWalls(false, terminal);
        for (const char* attempt : attempts) EXPECT_TRUE(open.count(attempt) && open.at(attempt)) << attempt;
    }
    ::close(master);
}

}  // namespace
