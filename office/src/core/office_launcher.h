#pragma once
// The thread that starts offices. The parent-death signal that ends an
// office with us belongs to the thread that forked it, not to the process:
// an office forked by a worker thread would be killed when that worker
// ends, even while another thread uses it (warm offices are handed from
// thread to thread). So every office is forked by one thread that lives as
// long as the process.
#include <sys/types.h>

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

namespace pressmark::office {

class PreparedSandbox;

// Runs `fork` on the launcher thread and answers what it returns.
pid_t runOnLauncherThread(std::function<pid_t()> fork);

// Starts `args` (the program first) with `env` as every office is started:
// forked by the launcher thread, ended with us, in a session of its own,
// standard input and output on /dev/null and errors into `log`, with at
// most `addressSpace` bytes of address space (0: no limit), inside
// `sandbox` (a child that cannot enter it ends with kExitNoSandbox).
// Answers its pid; throws OfficeError when it cannot be forked.
pid_t launchInWalls(std::vector<std::string> args, std::vector<std::string> env, const std::string& log,
                    rlim_t addressSpace, PreparedSandbox& sandbox);

}  // namespace pressmark::office
