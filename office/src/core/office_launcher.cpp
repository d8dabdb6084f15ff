#include "office_launcher.h"

#include "office_error.h"
#include "office_process_internal.h"
#include "office_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace pressmark::office {
namespace {

class Launcher {
public:
    static Launcher& instance() {
        // Never destroyed: its thread waits for work until the process ends.
        static auto* launcher = new Launcher;
        return *launcher;
    }

    // Runs `fork` on the launcher thread and answers what it returns.
    pid_t run(std::function<pid_t()> fork) {
        std::packaged_task<pid_t()> task(std::move(fork));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
        return result.get();
    }

private:
    Launcher() {
        std::thread([this] { loop(); }).detach();
    }

    [[noreturn]] void loop() {
        // Signals are for the program's own threads; none interrupts a fork.
        // The child clears the mask before it becomes the office.
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !tasks_.empty(); });
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<pid_t()>> tasks_;
};

}  // namespace

pid_t runOnLauncherThread(std::function<pid_t()> fork) { return Launcher::instance().run(std::move(fork)); }

pid_t launchInWalls(std::vector<std::string> args, std::vector<std::string> env, const std::string& log,
                    rlim_t addressSpace, PreparedSandbox& sandbox) {
    // Everything the child needs is built before fork: after fork only
    // async-signal-safe calls are allowed (we have other threads).
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    int forkError = 0;
    const pid_t child = runOnLauncherThread([&]() -> pid_t {
        const pid_t forked = ::fork();
        if (forked != 0) {
            forkError = errno;
            // A child that could not be mapped ends on its own (enter()
            // fails), which the start then reports.
            if (forked > 0) (void)sandbox.completeInParent(forked);
            return forked;
        }
        // Die with the launcher thread, and so with our process, even when
        // it is killed. The check after it closes the race with a parent
        // that died before the call.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // A session of its own: no controlling terminal to type into, and a
        // process group that is ended as a whole.
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (logFd >= 0)
            ::dup2(logFd, 2);
        else if (null >= 0)
            ::dup2(null, 2);
        if (addressSpace != 0) {
            const struct rlimit limit { addressSpace, addressSpace };
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!sandbox.enter()) ::_exit(kExitNoSandbox);
        // A change of user (root's office) clears the parent-death signal.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    });
    if (child < 0)
        throw OfficeError("", std::string("cannot start the presentation application: ") + std::strerror(forkError));
    return child;
}

}  // namespace pressmark::office
