// An office's life: its profile folder, starting it (forked on the launcher
// thread, in its sandbox), noticing its end, saying why it ended, and
// ending it with everything it leaves behind.
#include "office_process.h"
#include "office_process_internal.h"

#include "office_launcher.h"
#include "office_leftovers.h"
#include "office_profile.h"
#include "office_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "pressmark/base/temporary.h"

extern char** environ;

namespace pressmark::office {
namespace {

namespace fs = std::filesystem;

// Every office of this process, for the exit hook. Deliberately never
// destroyed: offices still held by statics are ended during static teardown
// and deregister themselves then.
struct LiveOffices {
    std::mutex mutex;
    std::set<OfficeProcess*> offices;
};

LiveOffices& liveOffices() {
    static auto* live = new LiveOffices;
    return *live;
}

// A display reached over the network (an X server forwarded by ssh) needs
// the network, which a namespace of its own would take away.
bool remoteDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || *display == ':') return false;
    return std::strncmp(display, "unix:", 5) != 0;
}

std::string uniquePipeName() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return "pressmark_office_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(random());
}

std::string makeProfileDir(const OfficeSettings& settings) {
    static std::once_flag swept;
    std::call_once(swept, removeLeftoversOfDeadProcesses);
    const std::string prefix = (temporaryBase() / ("pressmark-office-" + std::to_string(::getpid()) + "-")).string();
    TemporaryFolder folder = TemporaryFolder::tryCreate(prefix);
    if (!folder.valid())
        throw OfficeError(prefix + "XXXXXX",
                          std::string("cannot create the office's profile folder: ") + std::strerror(errno));
    prepareProfile(folder.path(), settings.linksFollowed(), settings.slideScan);
    for (const char* sub : {"work", "tmp"}) {
        std::error_code ec;
        if (!std::filesystem::create_directory(std::filesystem::path(folder.path()) / sub, ec))
            throw WriteError(folder.path(), "cannot prepare the office's profile folder: " + ec.message());
    }
    // From here on the office's kill() removes it.
    return folder.release();
}

}  // namespace

OfficeProcess::OfficeProcess(OfficeSettings settings, std::string profileDir, std::string pipeName)
    : settings_(settings), profileDir_(std::move(profileDir)), pipeName_(std::move(pipeName)) {
    watchdog_ = std::jthread([this](std::stop_token stop) { watchdogLoop(stop); });
    std::lock_guard lock(liveOffices().mutex);
    liveOffices().offices.insert(this);
}

std::unique_ptr<OfficeProcess> OfficeProcess::start(const OfficeSettings& settings) {
    // Closed everywhere or not at all: an office whose walls do not hold
    // would follow a stranger's links wherever they point. Said once in
    // full; each presentation then fails with the short reason.
    if (const std::string missing = settings.missingWall(); !missing.empty()) {
        static std::once_flag said;
        std::call_once(said, [&] {
            std::fprintf(stderr,
                         "pressmark: presentations from strangers are not converted here: nothing keeps the office "
                         "from the files and addresses a presentation links to (missing: %s); use --allow-links all "
                         "for presentations you trust, or PRESSMARK_OFFICE_SANDBOX=off to rely on the office's own "
                         "link settings alone\n",
                         missing.c_str());
        });
        throw OfficeError("",
                          "not converted: the office cannot be kept from what a presentation links to on this "
                          "machine (its sandbox lacks " +
                              missing.substr(0, missing.find(' ')) + ")");
    }
    std::unique_ptr<OfficeProcess> process(new OfficeProcess(settings, makeProfileDir(settings), uniquePipeName()));
    try {
        process->spawn();
        process->connect();
    } catch (...) {
        process->kill();
        throw;
    }
    return process;
}

OfficeProcess::~OfficeProcess() {
    {
        // Waits while the exit hook ends this office, then keeps it away.
        std::lock_guard lock(liveOffices().mutex);
        liveOffices().offices.erase(this);
    }
    kill();
}

void OfficeProcess::endAllOffices() noexcept {
    std::lock_guard lock(liveOffices().mutex);
    for (OfficeProcess* office : liveOffices().offices) office->kill();
}

void OfficeProcess::spawn() {
    // Everything the child needs is built before fork: after fork only
    // async-signal-safe calls are allowed (we may have other threads).
    const std::string program = PRESSMARK_LO_PROGRAM "/soffice.bin";
    std::vector<std::string> args = {program,
                                     "--headless",
                                     "--invisible",
                                     "--norestore",
                                     "--nologo",
                                     "--nodefault",
                                     "--nolockcheck",
                                     "--accept=pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext",
                                     "-env:UserInstallation=" + toUtf8(fileUrl(profileDir_))};
    // The office's own temporary files go into its profile folder, so that
    // they go with it also when the office is killed.
    const std::string temporary = profileDir_ + "/tmp";
    std::error_code made;
    std::filesystem::create_directories(temporary, made);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    // The office's own temporary files stay in its profile folder, which
    // goes with it (and is the one place a sandboxed office may write).
    if (!made) env.push_back("TMPDIR=" + temporary);
    PreparedSandbox sandbox(sandboxRequest());
    // Root's office runs as a user of its own: its profile must be that
    // user's (what it writes there we take back as we keep it).
    separateUser_ = sandbox.separateUser();
    handToOffice(profileDir_, separateUser_);
    // The office's own complaints (an allocation that failed, a crash
    // report) go to a file in its profile, read when it ends unexpectedly.
    const std::string log = profileDir_ + "/office.log";
    const rlim_t addressSpace = static_cast<rlim_t>(settings_.memoryLimitMiB) << 20;
    const pid_t child = launchInWalls(std::move(args), std::move(env), log, addressSpace, sandbox);
    std::lock_guard lock(watchMutex_);
    pid_ = child;
    exitStatus_.reset();
}

void OfficeProcess::handOver(const std::string& path) const { handToOffice(path, separateUser_); }

SandboxRequest OfficeProcess::sandboxRequest() const { return officeSandboxRequest(settings_, profileDir_); }

SandboxRequest officeSandboxRequest(const OfficeSettings& settings_, const std::string& profileDir_) {
    SandboxRequest request;
    request.fileSizeLimit = settings_.exportBudget;
    if (!settings_.sandbox) return request;
    request.dropPrivileges = true;
    // Under "all" the deck's links are followed as they stand, wherever
    // they point: only the limits that no link needs stay.
    request.isolateNetwork = settings_.links != LinkPolicy::All;
    if (request.isolateNetwork && remoteDisplay()) {
        request.isolateNetwork = false;
        static std::once_flag said;
        std::call_once(said, [] {
            std::fprintf(stderr,
                         "pressmark: the office keeps the network: its display ($DISPLAY) is reached "
                         "over it\n");
        });
    }
    request.limitFiles = settings_.limitsFiles();
    if (!request.limitFiles) return request;
    // Decks are then handed to it in its own folder (SlideDeck); a user of
    // its own must be able to reach that folder.
    request.separateUser = settings_.linksFollowed() == LinkPolicy::None;
    if (request.separateUser && ::geteuid() == 0 && !reachableByAnyone(profileDir_)) {
        request.separateUser = false;
        static std::once_flag said;
        std::call_once(said, [&] {
            std::fprintf(stderr,
                         "pressmark: the offices' temporary folder (%s) is closed to other users, so root's offices "
                         "run as root without capabilities instead of as a user of their own; a TMPDIR that "
                         "anyone may pass through (such as /tmp) gives them their own user\n",
                         fs::path(profileDir_).parent_path().c_str());
        });
    }
    request.readable = officeSystemFolders();
    if (settings_.links == LinkPolicy::Beside && !settings_.deckFolder.empty())
        request.readable.push_back(settings_.deckFolder);
    request.writable = {profileDir_};
    request.devices = {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"};
    // Its pipe is a socket it makes in the system's temporary folder.
    request.sockets = {"/tmp", "/var/tmp"};
    return request;
}

bool OfficeProcess::reapNoWait() {
    std::lock_guard lock(watchMutex_);
    if (exitStatus_) return true;
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return false;
    if (r == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        endedBySignal_ = WIFSIGNALED(status);
    } else
        exitStatus_ = -1;  // not our child any more (someone else reaped it)
    return true;
}

bool OfficeProcess::alive() { return !stoppedByWatchdog_ && !reapNoWait(); }

std::size_t OfficeProcess::residentMiB() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return static_cast<std::size_t>(std::atoll(line.c_str() + 6)) / 1024;
    return 0;
}

bool OfficeProcess::dueForRecycling() {
    if (settings_.recycleAfterDecks != 0 && decksOpened_ >= settings_.recycleAfterDecks) return true;
    return settings_.recycleResidentMiB != 0 && residentMiB() >= settings_.recycleResidentMiB;
}

bool OfficeProcess::fitForWork() {
    if (!alive()) return false;
    if (const auto use = processorUse(pid_); use && (use->state == 'T' || use->state == 't')) return false;
    // The office's handler of fatal signals says so in its log before it
    // aborts.
    std::ifstream in(profileDir_ + "/office.log");
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return log.find("Fatal exception") == std::string::npos;
}

void OfficeProcess::requireAlive(const std::string& file, const std::string& doing) {
    if (stoppedByWatchdog_ || reapNoWait())
        throw OfficeGoneError(file,
                              "the office had ended and cannot continue " + doing + ": it " + endedWhile("working"));
}

std::string OfficeProcess::endedWhile(const std::string& doing) {
    if (stoppedByWatchdog_) {
        if (watchdogStop_ == Stop::OverDeckTime)
            return "was ended while " + doing + " because the presentation took longer than its limit of " +
                   secondsText(settings_.deckTimeout) + " s";
        if (watchdogStop_ == Stop::OverDisk)
            return "was ended while " + doing + " because it had written " + std::to_string(diskUsed_ >> 20) +
                   " MB into its own folder, more than the " + std::to_string(settings_.profileBudget() >> 20) +
                   " MB a presentation may take there (its size budget of " +
                   std::to_string(settings_.exportBudget >> 20) +
                   " MB and 256 MB for the office's own files; PRESSMARK_EXPORT_BUDGET_MB raises it)";
        return "stopped answering while " + doing + "; it was ended after " + readableSeconds(waitedFor_) + " s";
    }
    const int status = exitStatus_.value_or(-1);
    if (settings_.memoryLimitMiB != 0 && endedBySignal_) {
        // An allocation refused under the address-space limit ends the
        // office through an uncaught std::bad_alloc, its own message, or a
        // crash of code that did not check; the last is told from other
        // crashes by how close to the limit the office was.
        std::ifstream in(profileDir_ + "/office.log");
        const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (log.find("bad_alloc") != std::string::npos || log.find("out of memory") != std::string::npos ||
            log.find("Cannot allocate memory") != std::string::npos ||
            addressSpaceSeen_ * 2 >= (settings_.memoryLimitMiB << 20))
            return "ran out of its memory limit (" + std::to_string(settings_.memoryLimitMiB) +
                   " MB; --office-memory raises it) while " + doing;
    }
    int signal = endedBySignal_ ? status - 128 : 0;
    bool signalFromLog = false;
    {
        // The office catches the fatal signals, says which in its log and
        // then aborts: the signal it names is the one that ended it.
        std::ifstream in(profileDir_ + "/office.log");
        const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto said = log.rfind("Fatal exception: Signal ");
        if (said != std::string::npos) {
            signal = std::atoi(log.c_str() + said + 24);
            signalFromLog = true;
        }
    }
    // Its handler ends it with SIGABRT whatever the crash was; when it did
    // not get as far as naming the signal, the abort is all there is to say.
    if (signal == SIGABRT && !signalFromLog)
        return "crashed while " + doing + " (signal 6: it aborted, as it does after a crash of its own)";
    if (signal > 0) return "crashed while " + doing + " (signal " + std::to_string(signal) + ")";
    return "ended unexpectedly while " + doing + " (exit status " + std::to_string(status) + ")";
}

void OfficeProcess::kill() noexcept {
    {
        // The exit status is read and written under the lock that guards
        // it everywhere: another thread's reapNoWait() sees the office either
        // running or ended, and never reaps it under our feet.
        std::lock_guard lock(watchMutex_);
        if (pid_ > 0 && !exitStatus_) {
            endProcessGroup();
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            exitStatus_ = 128 + SIGKILL;
        }
    }
    // The proxies only talk to a dead bridge now; dropping them is local.
    SigpipeBlock noSigpipe;
    if (uno_) {
        uno_->slideScan.clear();
        uno_->desktop.clear();
        uno_->context.clear();
    }
    disposeBridge();
    watchdog_.request_stop();
    if (watchdog_.joinable() && watchdog_.get_id() != std::this_thread::get_id()) watchdog_.join();
    if (!profileDir_.empty()) {
        removeOfficeLeftovers(profileDir_, pipeName_, sockets_);
        profileDir_.clear();
    }
}

void OfficeProcess::endProcessGroup() noexcept {
    // The office's whole group (it starts helpers of its own), and the
    // office itself should it have left the group.
    if (pid_ > 0 && !exitStatus_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
}

void OfficeProcess::rememberSockets() noexcept { sockets_ = recordSockets(pid_, profileDir_); }

void OfficeProcess::killAtExit() noexcept {
    // Releasing a proxy reaches into the UNO runtime, whose own statics may
    // have been destroyed before ours: the process is ending, so the two
    // references are left to it.
    [[maybe_unused]] UnoLink* leftToTheExit = uno_.release();
    kill();
}

}  // namespace pressmark::office
