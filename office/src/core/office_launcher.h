#pragma once
// The thread that starts offices. The parent-death signal that ends an
// office with us belongs to the thread that forked it, not to the process:
// an office forked by a worker thread would be killed when that worker
// ends, even while another thread uses it (warm offices are handed from
// thread to thread). So every office is forked by one thread that lives as
// long as the process.
#include <sys/types.h>

#include <functional>

namespace pressmark::office {

// Runs `fork` on the launcher thread and answers what it returns.
pid_t runOnLauncherThread(std::function<pid_t()> fork);

}  // namespace pressmark::office
