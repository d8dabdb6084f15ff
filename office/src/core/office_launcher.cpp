#include "office_launcher.h"

#include <signal.h>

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

}  // namespace pressmark::office
