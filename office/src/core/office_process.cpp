#include "office_process.h"

#include "office_profile.h"
#include "office_sandbox.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/digest.h>
#include <rtl/ustring.hxx>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <set>
#include <vector>

extern char** environ;

namespace pressmark::office {

namespace {

using namespace std::chrono_literals;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// LibreOffice asks its launcher for a restart with these exit codes (after
// a first start has set up the profile); the launcher is us.
constexpr int kExitRestart = 79;
constexpr int kExitNormalRestart = 81;
// Our child's status when it could not enter the sandbox before becoming
// the office.
constexpr int kExitNoSandbox = 126;

std::optional<std::chrono::milliseconds> secondsFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (end == text || seconds <= 0) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::optional<std::size_t> countFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || value == 0) return std::nullopt;
    return static_cast<std::size_t>(value);
}

std::string secondsText(std::chrono::milliseconds d) {
    auto s = std::chrono::duration<double>(d).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", s);
    return buffer;
}

// The local UNO runtime that bridges to the office. One per process: the
// UNO runtime keeps its own process-wide state underneath anyway.
Reference<css::uno::XComponentContext> bootstrapLocalContext() {
    try {
        // The installed office's own bootstrap file names the type and
        // service registries; a bootstrap variable (not the process
        // environment, which a library should leave alone) points to it.
        ::rtl::Bootstrap::set("URE_BOOTSTRAP",
                              "vnd.sun.star.pathname:" PRESSMARK_LO_PROGRAM "/fundamentalrc");
        return cppu::defaultBootstrap_InitialComponentContext();
    } catch (const cppu::BootstrapException& e) {
        throw OfficeError(PRESSMARK_LO_PROGRAM "/fundamentalrc",
                          "the UNO runtime cannot start: " + toUtf8(e.getMessage()));
    } catch (const css::uno::Exception& e) {
        throw OfficeError(PRESSMARK_LO_PROGRAM "/fundamentalrc",
                          "the UNO runtime cannot start: " + toUtf8(e.Message));
    }
}

Reference<css::uno::XComponentContext> localContext() {
    // Deliberately never destroyed: offices still held by statics (the warm
    // pool) are ended at exit after this would be, and their bridges need
    // the runtime until then. The UNO runtime is not torn down at exit.
    static const auto* context = new Reference<css::uno::XComponentContext>(bootstrapLocalContext());
    return *context;
}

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
    return "pressmark_office_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + std::to_string(random());
}

// The office makes its pipe a socket in the temporary folder; killed, it
// cannot remove it, so we do.
void removePipeSocket(const std::string& pipeName) {
    std::error_code ec;
    const std::string name = "OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipeName;
    for (const char* folder : {"/tmp", "/var/tmp"}) std::filesystem::remove(std::filesystem::path(folder) / name, ec);
}

// The office also makes a pipe for a second start with the same profile to
// hand its request over; it is named after the MD5 of the profile's URL,
// each byte in hexadecimal without leading zeros. Killed, the office leaves
// it behind; sandboxed, it cannot remove it even on the restart it asks for
// after setting up a new profile, and would then not start again.
void removeSingleInstancePipe(const std::string& profileDir) noexcept {
    ::rtl::OUString url;
    try {
        url = fileUrl(profileDir);
    } catch (const std::exception&) {
        return;
    }
    sal_uInt8 digest[RTL_DIGEST_LENGTH_MD5];
    if (rtl_digest_MD5(url.getStr(), static_cast<sal_uInt32>(url.getLength() * sizeof(sal_Unicode)), digest,
                       sizeof digest) != rtl_Digest_E_None)
        return;
    std::string name = "OSL_PIPE_" + std::to_string(::getuid()) + "_SingleOfficeIPC_";
    for (sal_uInt8 byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%x", byte);
        name += hex;
    }
    std::error_code ec;
    for (const char* folder : {"/tmp", "/var/tmp"}) std::filesystem::remove(std::filesystem::path(folder) / name, ec);
}

// The list of the office's socket files, kept in its profile folder so that
// a later process can remove them when this one was killed.
constexpr const char* kSocketList = "sockets";

// Removes the socket files named in a profile's list; only the office's own
// kind (OSL_PIPE_*), whatever else the list says.
void removeListedSockets(const std::filesystem::path& profile) {
    std::ifstream in(profile / kSocketList);
    for (std::string line; std::getline(in, line);) {
        const std::filesystem::path socket(line);
        if (!socket.is_absolute() || socket.filename().string().rfind("OSL_PIPE_", 0) != 0) continue;
        std::error_code ec;
        if (std::filesystem::is_socket(std::filesystem::symlink_status(socket, ec))) std::filesystem::remove(socket, ec);
    }
}

// The named Unix sockets process `pid` holds open, from /proc.
std::vector<std::string> socketFilesOf(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (auto it = std::filesystem::directory_iterator(fds, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(it->path(), ignored).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> paths;
    std::ifstream unix("/proc/net/unix");
    std::string line;
    std::getline(unix, line);  // the heading
    while (std::getline(unix, line)) {
        // Num RefCount Protocol Flags Type St Inode [Path]
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (!path.empty() && path.front() == '/' && inodes.count(inode)) paths.push_back(path);
    }
    return paths;
}

// Processor time (user + system, in clock ticks) and state letter of a
// process, from /proc/<pid>/stat.
struct ProcessorUse {
    long long ticks = 0;
    char state = '?';
    std::size_t addressSpace = 0;  // bytes
};

std::optional<ProcessorUse> processorUse(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The command name (field 2) is in parentheses and may hold blanks.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    ProcessorUse use;
    std::string skip;
    fields >> use.state;
    for (int field = 4; field <= 13; ++field) fields >> skip;
    long long user = 0, system = 0;
    fields >> user >> system;
    if (!fields) return std::nullopt;
    use.ticks = user + system;
    // Fields 16 to 22, then the virtual memory size in bytes (field 23).
    for (int field = 16; field <= 22; ++field) fields >> skip;
    fields >> use.addressSpace;
    return use;
}

// Seconds as a person reads them: whole from 10 s up, else to a tenth.
std::string readableSeconds(std::chrono::milliseconds d) {
    if (d.count() >= 9500) return std::to_string((d.count() + 500) / 1000);
    char text[16];
    std::snprintf(text, sizeof text, "%g", static_cast<double>((d.count() + 50) / 100) / 10);
    return text;
}

// Profiles and pipe sockets carry the id of the process that made them.
// Those of processes that were killed (and could not clean up) are removed
// by the next process that starts an office.
void removeLeftoversOfDeadProcesses() {
    std::error_code ec;
    const std::string uidPrefix = "OSL_PIPE_" + std::to_string(::getuid()) + "_";
    for (const auto& folder : {temporaryBase(), std::filesystem::path("/tmp")}) {
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::string rest;
            if (name.rfind("pressmark-office-", 0) == 0) rest = name.substr(17);
            else if (name.rfind(uidPrefix + "pressmark_office_", 0) == 0) rest = name.substr(uidPrefix.size() + 17);
            else continue;
            const long owner = std::strtol(rest.c_str(), nullptr, 10);
            if (owner <= 0 || owner == ::getpid() || ::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)
                continue;
            std::error_code ignored;
            if (std::filesystem::is_directory(it->path(), ignored)) removeListedSockets(it->path());
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

std::string makeProfileDir(const OfficeSettings& settings) {
    static std::once_flag swept;
    std::call_once(swept, removeLeftoversOfDeadProcesses);
    std::string pattern =
        (temporaryBase() / ("pressmark-office-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw OfficeError(pattern, std::string("cannot create the office's profile folder: ") +
                                       std::strerror(errno));
    try {
        prepareProfile(buffer.data(), settings.linksFollowed());
        for (const char* sub : {"work", "tmp"}) {
            std::error_code ec;
            if (!std::filesystem::create_directory(std::filesystem::path(buffer.data()) / sub, ec))
                throw WriteError(buffer.data(), "cannot prepare the office's profile folder: " + ec.message());
        }
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(buffer.data(), ignored);
        throw;
    }
    return buffer.data();
}

// Offices are forked by one thread that lives as long as the process. The
// parent-death signal that ends an office with us belongs to the thread that
// forked it, not to the process: an office forked by a worker thread would
// be killed when that worker ends, even while another thread uses it (warm
// offices are handed from thread to thread).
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
    Launcher() { std::thread([this] { loop(); }).detach(); }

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

OfficeSettings OfficeSettings::fromEnvironment() {
    OfficeSettings settings;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_TIMEOUT")) settings.callTimeout = *v;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_START_TIMEOUT")) settings.startTimeout = *v;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_GRACE")) settings.graceTime = *v;
    if (const char* text = std::getenv("PRESSMARK_ALLOW_LINKS"); text != nullptr && *text != '\0') {
        // A misspelt policy must not open the deck's links: only the three
        // names count, anything else keeps them closed.
        settings.links = parseLinkPolicy(text).value_or(LinkPolicy::None);
    }
    if (const char* text = std::getenv("PRESSMARK_OFFICE_SANDBOX"); text != nullptr && std::string(text) == "off")
        settings.sandbox = false;
    if (const char* text = std::getenv("PRESSMARK_EXPORT_BUDGET_MB"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const double megabytes = std::strtod(text, &end);
        if (end != text && megabytes > 0)
            settings.exportBudget = static_cast<std::uint64_t>(megabytes * 1024 * 1024);
    }
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_BUSY_LIMIT")) settings.busyLimit = *v;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_DECK_TIMEOUT")) settings.deckTimeout = *v;
    if (auto v = countFromEnvironment("PRESSMARK_OFFICE_MEMORY")) settings.memoryLimitMiB = *v;
    return settings;
}

std::optional<LinkPolicy> parseLinkPolicy(const std::string& text) {
    if (text == "none") return LinkPolicy::None;
    if (text == "beside") return LinkPolicy::Beside;
    if (text == "all") return LinkPolicy::All;
    return std::nullopt;
}

bool OfficeSettings::limitsFiles() const {
    return sandbox && links != LinkPolicy::All && sandboxSupport().landlockAbi > 0 &&
           sandboxSupport().noNewPrivs;
}

LinkPolicy OfficeSettings::linksFollowed() const {
    if (links != LinkPolicy::Beside || limitsFiles()) return links;
    // Without Landlock nothing keeps the office to the deck's folder once it
    // follows links, so it follows none.
    static std::once_flag said;
    std::call_once(said, [] {
        std::fprintf(stderr, "pressmark: links beside a deck are not followed: the office cannot be "
                             "kept to the deck's folder here (Landlock is missing or the sandbox is off)\n");
    });
    return LinkPolicy::None;
}

bool OfficeSettings::sameWalls(const OfficeSettings& other) const {
    return links == other.links && sandbox == other.sandbox && exportBudget == other.exportBudget;
}

std::string toUtf8(const ::rtl::OUString& s) {
    return ::rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

::rtl::OUString fromUtf8(const std::string& s) {
    return ::rtl::OStringToOUString(::rtl::OString(s.data(), static_cast<sal_Int32>(s.size())),
                                    RTL_TEXTENCODING_UTF8);
}

std::filesystem::path temporaryBase() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : base;
}

::rtl::OUString fileUrl(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    ::rtl::OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(fromUtf8(ec ? path : absolute.string()), url) !=
        osl::FileBase::E_None)
        throw OfficeError(path, "the name cannot be passed to the presentation application");
    return url;
}

OfficeProcess::OfficeProcess(OfficeSettings settings, std::string profileDir, std::string pipeName)
    : settings_(settings), profileDir_(std::move(profileDir)), pipeName_(std::move(pipeName)) {
    watchdog_ = std::jthread([this](std::stop_token stop) { watchdogLoop(stop); });
    std::lock_guard lock(liveOffices().mutex);
    liveOffices().offices.insert(this);
}

std::unique_ptr<OfficeProcess> OfficeProcess::start(const OfficeSettings& settings) {
    std::unique_ptr<OfficeProcess> process(
        new OfficeProcess(settings, makeProfileDir(settings), uniquePipeName()));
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
    std::vector<std::string> args = {
        program, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
        "--nolockcheck", "--accept=pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext",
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
    const PreparedSandbox sandbox(sandboxRequest());
    // The office's own complaints (an allocation that failed, a crash
    // report) go to a file in its profile, read when it ends unexpectedly.
    const std::string log = profileDir_ + "/office.log";
    const rlim_t addressSpace = static_cast<rlim_t>(settings_.memoryLimitMiB) << 20;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    int forkError = 0;
    const pid_t child = Launcher::instance().run([&]() -> pid_t {
        const pid_t forked = ::fork();
        if (forked != 0) {
            forkError = errno;
            return forked;
        }
        // Die with the launcher thread, and so with our process, even when
        // it is killed. The check after it closes the race with a parent
        // that died before the call.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (logFd >= 0) ::dup2(logFd, 2);
        else if (null >= 0) ::dup2(null, 2);
        if (addressSpace != 0) {
            const struct rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::close_range(3, ~0U, 0);
        if (!sandbox.enter()) ::_exit(kExitNoSandbox);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    });
    if (child < 0)
        throw OfficeError("", std::string("cannot start the presentation application: ") +
                                  std::strerror(forkError));
    ::setpgid(child, child);
    std::lock_guard lock(watchMutex_);
    pid_ = child;
    exitStatus_.reset();
}

void OfficeProcess::connect() {
    const auto deadline = std::chrono::steady_clock::now() + settings_.startTimeout;
    // The bridge's threads are started from this thread and inherit its
    // signal mask: with SIGPIPE blocked, a write to an office that has died
    // fails with EPIPE instead of killing our process.
    SigpipeBlock noSigpipe;
    // The bridge is made here (not by a URL resolver) so that we hold it and
    // can end it with its threads (see kill()).
    auto connector = css::connection::Connector::create(localContext());
    auto bridges = css::bridge::BridgeFactory::create(localContext());
    const ::rtl::OUString connection = fromUtf8("pipe,name=" + pipeName_);
    int restarts = 0;
    for (;;) {
        try {
            // An office that accepts the pipe but never answers is caught
            // by the watchdog: it is killed and the call fails.
            Watch watch(*this, settings_.startTimeout);
            auto bridge = bridges->createBridge(::rtl::OUString(), "urp", connector->connect(connection), {});
            uno_->bridge.set(bridge, UNO_QUERY_THROW);
            uno_->context.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
            break;
        } catch (const css::uno::Exception&) {
            // Not listening yet (or gone): the checks below tell which.
            uno_->context.clear();
            disposeBridge();
        }
        if (stoppedByWatchdog_)
            throw OfficeError("", "the presentation application (LibreOffice) did not answer within " +
                                      secondsText(settings_.startTimeout) + " seconds of its start");
        if (reapNoWait()) {
            int status = *exitStatus_;
            if ((status == kExitRestart || status == kExitNormalRestart) && restarts++ < 2) {
                removeSingleInstancePipe(profileDir_);
                spawn();
                continue;
            }
            if (status == kExitNoSandbox)
                throw OfficeError("", "the presentation application (LibreOffice) could not be started in its "
                                      "sandbox (PRESSMARK_OFFICE_SANDBOX=off starts it without)");
            throw OfficeError("", "the presentation application (LibreOffice) ended during "
                                  "start-up with status " + std::to_string(status));
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw OfficeError("", "the presentation application (LibreOffice) did not answer within " +
                                      secondsText(settings_.startTimeout) + " seconds of its start");
        std::this_thread::sleep_for(100ms);
    }
    call("", "starting the presentation application",
         [&] { uno_->desktop = css::frame::Desktop::create(uno_->context); });
    rememberSockets();
    // Now that the UNO runtime and the bridge's libraries are loaded, a hook
    // registered after them runs before their static teardown at exit.
    static std::once_flag hooked;
    std::call_once(hooked, [] { std::atexit(&OfficeProcess::endAllOffices); });
}

SandboxRequest OfficeProcess::sandboxRequest() const {
    SandboxRequest request;
    request.fileSizeLimit = settings_.exportBudget;
    if (!settings_.sandbox) return request;
    // Under "all" the deck's links are followed as they stand, wherever
    // they point: only the limits that no link needs stay.
    request.isolateNetwork = settings_.links != LinkPolicy::All;
    if (request.isolateNetwork && remoteDisplay()) {
        request.isolateNetwork = false;
        static std::once_flag said;
        std::call_once(said, [] {
            std::fprintf(stderr, "pressmark: the office keeps the network: its display ($DISPLAY) is reached "
                                 "over it\n");
        });
    }
    request.limitFiles = settings_.limitsFiles();
    if (!request.limitFiles) return request;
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
    }
    else
        exitStatus_ = -1;  // not our child any more (someone else reaped it)
    return true;
}

bool OfficeProcess::alive() { return !stoppedByWatchdog_ && !reapNoWait(); }

void OfficeProcess::requireAlive(const std::string& file, const std::string& doing) {
    if (stoppedByWatchdog_ || reapNoWait())
        throw OfficeGoneError(file, "the office had ended and cannot continue " + doing + ": it " +
                                        endedWhile("working"));
}

std::string OfficeProcess::endedWhile(const std::string& doing) {
    if (stoppedByWatchdog_) {
        if (watchdogStop_ == Stop::OverDeckTime)
            return "was ended while " + doing + " because the presentation took longer than its limit of " +
                   secondsText(settings_.deckTimeout) + " s";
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
            return "ran out of its memory limit (" + std::to_string(settings_.memoryLimitMiB) + " MB) while " +
                   doing;
    }
    int signal = endedBySignal_ ? status - 128 : 0;
    {
        // The office catches the fatal signals, says which in its log and
        // then aborts: the signal it names is the one that ended it.
        std::ifstream in(profileDir_ + "/office.log");
        const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto said = log.rfind("Fatal exception: Signal ");
        if (said != std::string::npos) signal = std::atoi(log.c_str() + said + 24);
    }
    if (signal > 0) return "crashed while " + doing + " (signal " + std::to_string(signal) + ")";
    return "ended unexpectedly while " + doing + " (exit status " + std::to_string(status) + ")";
}

void OfficeProcess::throwTranslated(const std::string& file, const std::string& doing,
                                    const css::uno::Exception& e, bool disposed) {
    if (stoppedByWatchdog_) throw OfficeGoneError(file, "the office " + endedWhile(doing));
    bool gone = reapNoWait();
    if (!gone && disposed) {
        // The bridge notices a dead office as soon as its pipe closes; the
        // exit may be reported a moment later.
        for (int i = 0; i < 20 && !gone; ++i) {
            std::this_thread::sleep_for(50ms);
            gone = reapNoWait();
        }
    }
    if (gone) throw OfficeGoneError(file, "the office " + endedWhile(doing));
    std::string detail = toUtf8(e.Message);
    if (detail.find("bad_alloc") != std::string::npos) {
        // An office that has once failed to allocate is not trusted with
        // the next presentation: it is ended, and the next one gets a fresh
        // office.
        kill();
        throw OfficeGoneError(file, settings_.memoryLimitMiB != 0
                                        ? "the office ran out of its memory limit (" +
                                              std::to_string(settings_.memoryLimitMiB) + " MB) while " + doing
                                        : "the office ran out of memory while " + doing);
    }
    throw OfficeError(file, doing + " failed" + (detail.empty() ? "" : ": " + detail));
}

bool OfficeProcess::closeAllDocuments() {
    try {
        return call("", "closing the open documents", [&] {
            auto components = desktop()->getComponents()->createEnumeration();
            while (components->hasMoreElements()) {
                Reference<css::uno::XInterface> component(components->nextElement(), UNO_QUERY);
                Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
                if (closeable.is()) {
                    closeable->close(true);
                    continue;
                }
                Reference<css::lang::XComponent> disposable(component, UNO_QUERY);
                if (disposable.is()) disposable->dispose();
            }
            return true;
        });
    } catch (const std::exception&) {
        return false;
    }
}

std::size_t OfficeProcess::documentCount() {
    return call("", "listing the open documents", [&] {
        std::size_t count = 0;
        auto components = desktop()->getComponents()->createEnumeration();
        for (; components->hasMoreElements(); components->nextElement()) ++count;
        return count;
    });
}

void OfficeProcess::kill() noexcept {
    {
        std::lock_guard lock(watchMutex_);
        if (pid_ > 0 && !exitStatus_) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
        }
    }
    if (pid_ > 0 && !exitStatus_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(watchMutex_);
        exitStatus_ = 128 + SIGKILL;
    }
    // The proxies only talk to a dead bridge now; dropping them is local.
    SigpipeBlock noSigpipe;
    if (uno_) {
        uno_->desktop.clear();
        uno_->context.clear();
    }
    disposeBridge();
    watchdog_.request_stop();
    if (watchdog_.joinable() && watchdog_.get_id() != std::this_thread::get_id()) watchdog_.join();
    if (!profileDir_.empty()) {
        std::error_code ec;
        removeSingleInstancePipe(profileDir_);
        std::filesystem::remove_all(profileDir_, ec);
        profileDir_.clear();
        removePipeSocket(pipeName_);
        for (const auto& socket : sockets_) std::filesystem::remove(socket, ec);
    }
}

void OfficeProcess::rememberSockets() noexcept {
    try {
        sockets_ = socketFilesOf(pid_);
        std::ofstream list(std::filesystem::path(profileDir_) / kSocketList);
        for (const auto& socket : sockets_) list << socket << '\n';
    } catch (...) {
        // Only tidiness is lost.
    }
}

void OfficeProcess::limitHold(bool on) {
    std::lock_guard lock(watchMutex_);
    holdDeadline_.reset();
    if (on && settings_.deckTimeout.count() > 0) holdDeadline_ = std::chrono::steady_clock::now() + settings_.deckTimeout;
    ++generation_;
    watchChanged_.notify_all();
}

void OfficeProcess::disposeBridge() noexcept {
    if (!uno_ || !uno_->bridge.is()) return;
    try {
        // Joins the bridge's reader and writer threads.
        uno_->bridge->dispose();
    } catch (...) {
    }
    uno_->bridge.clear();
}

OfficeProcess::SigpipeBlock::SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
}

OfficeProcess::SigpipeBlock::~SigpipeBlock() {
    if (!sigismember(&previous_, SIGPIPE)) {
        // A write to a dead office raised SIGPIPE on this thread while it
        // was blocked: take it, so unblocking does not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        timespec none{};
        while (::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void OfficeProcess::killAtExit() noexcept {
    // Releasing a proxy reaches into the UNO runtime, whose own statics may
    // have been destroyed before ours: the process is ending, so the two
    // references are left to it.
    [[maybe_unused]] UnoLink* leftToTheExit = uno_.release();
    kill();
}

OfficeProcess::Watch::Watch(OfficeProcess& process, std::chrono::milliseconds timeout)
    : process_(process) {
    std::lock_guard lock(process_.watchMutex_);
    process_.callStart_ = std::chrono::steady_clock::now();
    process_.deadline_ = process_.callStart_ + timeout;
    process_.callTimeoutNow_ = timeout;
    const auto use = processorUse(process_.pid_);
    process_.cpuAtCheck_ = use ? use->ticks : 0;
    if (use) process_.addressSpaceSeen_ = std::max(process_.addressSpaceSeen_, use->addressSpace);
    ++process_.generation_;
    process_.watchChanged_.notify_all();
}

OfficeProcess::Watch::~Watch() {
    std::lock_guard lock(process_.watchMutex_);
    process_.deadline_.reset();
    ++process_.generation_;
    process_.watchChanged_.notify_all();
}

void OfficeProcess::watchdogLoop(std::stop_token stop) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    std::unique_lock lock(watchMutex_);
    while (!stop.stop_requested()) {
        if (!deadline_) {
            watchChanged_.wait(lock, stop, [&] { return deadline_.has_value(); });
            continue;
        }
        auto wake = *deadline_;
        if (holdDeadline_ && *holdDeadline_ < wake) wake = *holdDeadline_;
        const unsigned armed = generation_;
        if (watchChanged_.wait_until(lock, stop, wake, [&] { return generation_ != armed; })) continue;
        if (stop.stop_requested()) break;
        const auto now = std::chrono::steady_clock::now();
        if (holdDeadline_ && now >= *holdDeadline_) {
            watchdogStop_ = Stop::OverDeckTime;
        } else {
            // A hung or stopped office uses no processor time; one that
            // renders a heavy slide uses nearly all of one processor. A
            // twentieth of the waiting time tells them apart with room to
            // spare for an idle office's timers.
            const auto use = processorUse(pid_);
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(callTimeoutNow_).count();
            const long long working = std::max<long long>(1, waited * ticksPerSecond / 1000 / 20);
            if (use && use->state != 'T' && use->state != 't' && use->ticks - cpuAtCheck_ >= working &&
                now - callStart_ < settings_.busyLimit) {
                cpuAtCheck_ = use->ticks;
                deadline_ = now + callTimeoutNow_;
                continue;
            }
            watchdogStop_ = Stop::Hung;
        }
        // The call has hung: killing the office makes the blocked UNO call
        // fail at once, so the caller gets an error instead of waiting forever.
        waitedFor_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - callStart_);
        stoppedByWatchdog_ = true;
        if (pid_ > 0 && !exitStatus_) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
        }
        deadline_.reset();
    }
}

}  // namespace pressmark::office
