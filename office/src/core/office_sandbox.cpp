#include "office_sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pressmark::office {

namespace {

// The kernel's Landlock interface, spelled out here so that the build does
// not depend on how new the system's kernel headers are.
#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
constexpr long SYS_landlock_restrict_self = 446;
#endif
constexpr unsigned kRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kExecute = 1ULL << 0, kWriteFile = 1ULL << 1, kReadFile = 1ULL << 2, kReadDir = 1ULL << 3,
                        kMakeSock = 1ULL << 9, kTruncate = 1ULL << 14;
constexpr std::uint64_t kNetBindTcp = 1ULL << 0, kNetConnectTcp = 1ULL << 1;

struct RulesetAttr {
    std::uint64_t handledFs;
    std::uint64_t handledNet;  // from ABI 4 on
};

struct PathBeneathAttr {
    std::uint64_t allowed;
    std::int32_t parentFd;
} __attribute__((packed));

// Every file-system right the kernel's ABI knows: what is not granted by a
// rule is then refused.
std::uint64_t handledFs(int abi) {
    std::uint64_t rights = (1ULL << 13) - 1;  // ABI 1: execute ... make symlink
    if (abi >= 2) rights |= 1ULL << 13;       // refer (link or rename across folders)
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= 1ULL << 15;  // ioctl on devices
    return rights;
}

// The rights a rule on a file (not a folder) may carry.
std::uint64_t fileRights(int abi) {
    std::uint64_t rights = kExecute | kWriteFile | kReadFile;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= 1ULL << 15;
    return rights;
}

int landlockAbi() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kRulesetVersion);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

int unshareFlags() { return ::geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET; }

bool writeWhole(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool addRules(int ruleset, const std::vector<const char*>& paths, std::uint64_t rights, int abi) {
    for (const char* path : paths) {
        const int fd = ::open(path, O_PATH | O_CLOEXEC);
        if (fd < 0) continue;  // a folder this system does not have
        struct stat st {};
        PathBeneathAttr rule{rights, fd};
        if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rule.allowed &= fileRights(abi);
        const long r = rule.allowed == 0 ? 0 : ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
        ::close(fd);
        if (r != 0) return false;
    }
    return true;
}

void sayMissing(const char* protection, const char* consequence) {
    std::fprintf(stderr, "pressmark: %s is not available here, so %s\n", protection, consequence);
}

SandboxSupport probe() {
    SandboxSupport support;
    const int abi = landlockAbi();
    // Each mechanism is tried for real in a child that then ends: the
    // kernel may have one compiled in and still refuse it (a container's
    // seccomp filter, a sysctl against user namespaces).
    const pid_t child = ::fork();
    if (child == 0) {
        int got = 0;
        if (::unshare(unshareFlags()) == 0) got |= 1;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) got |= 2;
        if (abi > 0) {
            RulesetAttr attr{kReadFile, 0};
            const long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr.handledFs, 0);
            if (fd >= 0 && ::syscall(SYS_landlock_restrict_self, fd, 0) == 0) got |= 4;
        }
        ::_exit(got);
    }
    int status = 0;
    if (child > 0) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const int got = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    support.network = (got & 1) != 0;
    support.noNewPrivs = (got & 2) != 0;
    support.landlockAbi = (got & 4) != 0 ? abi : 0;
    if (!support.network)
        sayMissing("a network namespace of its own for the office",
                   "only the office's settings keep a deck's links off the network");
    if (!support.noNewPrivs) sayMissing("no_new_privs for the office", "programs it starts may gain privileges");
    if (support.landlockAbi == 0)
        sayMissing("Landlock", "only the office's settings keep a deck's links from reading other files");
    return support;
}

}  // namespace

const SandboxSupport& sandboxSupport() {
    static const SandboxSupport support = probe();
    return support;
}

PreparedSandbox::PreparedSandbox(SandboxRequest request) : request_(std::move(request)) {
    if (!request_.isolateNetwork && !request_.limitFiles && request_.fileSizeLimit == 0) return;
    const SandboxSupport& support = sandboxSupport();
    noNewPrivs_ = support.noNewPrivs;
    network_ = request_.isolateNetwork && support.network;
    abi_ = support.landlockAbi;
    landlock_ = abi_ > 0 && noNewPrivs_ && (request_.limitFiles || (request_.isolateNetwork && abi_ >= 4));
    if (network_ && ::geteuid() != 0) {
        // A user namespace of its own maps the office's user to itself, so
        // that the files it writes are ours.
        uidMap_ = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
        gidMap_ = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
    }
    for (auto& p : request_.readable) readable_.push_back(p.c_str());
    for (auto& p : request_.writable) writable_.push_back(p.c_str());
    for (auto& p : request_.devices) devices_.push_back(p.c_str());
    for (auto& p : request_.sockets) sockets_.push_back(p.c_str());
}

bool PreparedSandbox::enter() const noexcept {
    if (network_) {
        if (::unshare(unshareFlags()) != 0) return false;
        if (!uidMap_.empty()) {
            if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/uid_map", uidMap_) ||
                !writeWhole("/proc/self/gid_map", gidMap_))
                return false;
        }
    }
    if (request_.fileSizeLimit != 0) {
        const rlimit limit{request_.fileSizeLimit, request_.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    if (noNewPrivs_ && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (!landlock_) return true;
    RulesetAttr attr{request_.limitFiles ? handledFs(abi_) : 0,
                     request_.isolateNetwork && abi_ >= 4 ? kNetBindTcp | kNetConnectTcp : 0};
    const std::size_t size = attr.handledNet != 0 ? sizeof attr : sizeof attr.handledFs;
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0);
    if (ruleset < 0) return false;
    const int fd = static_cast<int>(ruleset);
    bool ok = true;
    if (request_.limitFiles) {
        const std::uint64_t all = handledFs(abi_);
        ok = addRules(fd, readable_, kExecute | kReadFile | kReadDir, abi_) && addRules(fd, writable_, all, abi_) &&
             addRules(fd, devices_, kReadFile | kWriteFile | (abi_ >= 3 ? kTruncate : 0), abi_) &&
             addRules(fd, sockets_, kMakeSock, abi_);
    }
    ok = ok && ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
    ::close(fd);
    return ok;
}

std::vector<std::string> officeSystemFolders() {
    namespace fs = std::filesystem;
    std::vector<std::string> folders = {"/usr", "/lib", "/lib64", "/bin", "/etc", "/proc", "/sys",
                                        "/var/cache/fontconfig", "/var/lib/dbus/machine-id",
                                        // Debian keeps the shared extension cache here.
                                        "/var/spool/libreoffice", "/var/lib/libreoffice"};
    // The installation, wherever it is (a build against an office in /opt).
    std::error_code ec;
    const auto program = fs::weakly_canonical(PRESSMARK_LO_PROGRAM, ec);
    if (!ec) folders.push_back(program.parent_path().string());
    // Fonts the user installed render the same as before; a slide show on
    // the user's display needs its authority file.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        for (const char* sub : {"/.fonts", "/.local/share/fonts", "/.config/fontconfig", "/.cache/fontconfig"})
            folders.push_back(std::string(home) + sub);
    }
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
        if (const char* authority = std::getenv("XAUTHORITY"); authority != nullptr && authority[0] == '/')
            folders.push_back(authority);
        else if (home != nullptr && home[0] == '/')
            folders.push_back(std::string(home) + "/.Xauthority");
    }
    return folders;
}

}  // namespace pressmark::office
