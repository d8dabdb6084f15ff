#pragma once
// Runs a program as a child of the test with an argument vector: no shell
// sits in between, so file names with blanks, quotes or `$` reach the program
// as they stand and nothing needs quoting. The child gets /dev/null as its
// standard input; its standard output is captured (RunProgram) or written to
// a file while the test goes on (ChildProgram).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace pressmark::testing {

// Where the child's standard error goes.
enum class Stderr {
    Inherit,  // the test's own (shows in the test log)
    Merge,    // into the captured output, as it comes
    Discard,  // /dev/null
};

// Environment changes for the child only: a value sets the variable, nullopt
// removes it. The test's own environment is not touched.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProgramRun {
    // The exit status when the program ended by itself; -1 when it could not
    // be started or was ended by a signal (then `signal` says which).
    int status = -1;
    int signal = 0;
    std::string output;
    // Why it could not be started; empty when it ran.
    std::string error;
    bool succeeded() const { return status == 0; }
};

namespace detail {

// Starts argv[0] with /dev/null as its input and its output on `out`;
// answers its process id, or -1 with the reason in *error.
inline pid_t Spawn(const std::vector<std::string>& argv, int out, Stderr stderrTo, const EnvChanges& env,
                   const std::filesystem::path& folder, std::string* error) {
    if (argv.empty()) {
        *error = "no program given";
        return -1;
    }
    // Everything the child needs is made here: after the spawn only exec runs.
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& change : env) replaced = replaced || change.first == name;
        if (!replaced) environment.push_back(text);
    }
    for (const auto& [name, value] : env)
        if (value) environment.push_back(name + "=" + *value);
    std::vector<char*> args, envp;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (stderrTo == Stderr::Merge)
        ::posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    else if (stderrTo == Stderr::Discard)
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    return pid;
}

// Waits for the child; its exit status, or -1 with the signal in *signal.
inline int Reap(pid_t pid, int* signal) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && signal) *signal = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace detail

// Runs argv[0] (searched on PATH when it has no slash) with the arguments,
// in `folder` when one is given (else in the test's working folder), and
// waits for it.
inline ProgramRun RunProgram(const std::vector<std::string>& argv, Stderr stderrTo = Stderr::Inherit,
                             const EnvChanges& env = {}, const std::filesystem::path& folder = {}) {
    ProgramRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    const pid_t pid = detail::Spawn(argv, out[1], stderrTo, env, folder, &run.error);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            run.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    run.status = detail::Reap(pid, &run.signal);
    return run;
}

// A program running beside the test, its standard output and error going to
// a file; killed when the object goes unless it was waited for.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& argv, const std::filesystem::path& log, const EnvChanges& env = {}) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            error_ = "cannot write " + log.string() + ": " + std::strerror(errno);
            return;
        }
        pid_ = detail::Spawn(argv, out, Stderr::Merge, env, {}, &error_);
        ::close(out);
    }
    ~ChildProgram() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            detail::Reap(pid_, nullptr);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // -1 when it could not be started (error() says why).
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }
    // Waits for the end; the exit status, or -1 when it did not end by itself.
    int Wait() {
        if (pid_ <= 0) return -1;
        if (!status_) status_ = detail::Reap(pid_, nullptr);
        return *status_;
    }

private:
    pid_t pid_ = -1;
    std::string error_;
    std::optional<int> status_;
};

// The arguments joined by blanks, for messages only (never run by a shell).
inline std::string CommandLine(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& arg : argv) text += (text.empty() ? "" : " ") + arg;
    return text;
}

}  // namespace pressmark::testing
