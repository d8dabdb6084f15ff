#include "office_sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <sys/ioctl.h>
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
#include <system_error>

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
                        kMakeChar = 1ULL << 6, kMakeSock = 1ULL << 9, kMakeBlock = 1ULL << 11, kTruncate = 1ULL << 14,
                        kIoctlDev = 1ULL << 15;
constexpr std::uint64_t kNetBindTcp = 1ULL << 0, kNetConnectTcp = 1ULL << 1;
// From ABI 6 on: abstract Unix sockets and signals only within the domain.
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0, kScopeSignal = 1ULL << 1;

struct RulesetAttr {
    std::uint64_t handledFs;
    std::uint64_t handledNet;  // from ABI 4 on
    std::uint64_t scoped;      // from ABI 6 on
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

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter on other machines
#endif

// The system-call filter of an office: no device nodes, no typing into a
// terminal, no io_uring, and (when it has no network) no connecting to anything, which
// leaves it no way to a Unix socket outside (the office only listens on its
// pipe). A call of another architecture's numbering ends the process.
std::vector<sock_filter> officeFilter(bool denyConnect) {
    std::vector<sock_filter> f;
    const auto loadNumber = [&] { f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); };
    const auto argument = [](int i) { return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i); };
    const auto refuse = [](int error) -> sock_filter {
        return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA));
    };
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#if defined(__x86_64__)
    // The x32 numbering shares the architecture: refused as a whole.
    loadNumber();
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1));
    f.push_back(refuse(ENOSYS));
#endif
    if (denyConnect) {
        loadNumber();
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_connect, 0, 1));
        f.push_back(refuse(EACCES));
    }
    // The kernel's asynchronous rings make their calls (a connect among
    // them) where no filter sees them; the office has no use for them.
    for (const long number : {SYS_io_uring_setup, SYS_io_uring_enter, SYS_io_uring_register}) {
        loadNumber();
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
        f.push_back(refuse(ENOSYS));
    }
    loadNumber();
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, 3));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCSTI, 0, 1));
    f.push_back(refuse(EPERM));
    // Device nodes by mode; fifos and plain files stay possible.
    const auto noDeviceNodes = [&](long number, int modeArgument) {
        loadNumber();
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 6));
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(modeArgument)));
        f.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, S_IFMT));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, S_IFCHR, 2, 0));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, S_IFBLK, 1, 0));
        f.push_back(BPF_STMT(BPF_JMP | BPF_JA, 1));
        f.push_back(refuse(EPERM));
    };
#ifdef SYS_mknod
    noDeviceNodes(SYS_mknod, 1);
#endif
    noDeviceNodes(SYS_mknodat, 2);
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return f;
}

bool installFilter(const std::vector<unsigned char>& program) {
    sock_fprog prog{static_cast<unsigned short>(program.size() / sizeof(sock_filter)),
                    reinterpret_cast<sock_filter*>(const_cast<unsigned char*>(program.data()))};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

// Root's office goes into a user namespace of its own (its root is
// kOfficeUser outside); anyone else's into one that maps them to
// themselves, which lets them make the network namespace.
constexpr int kUnshareFlags = CLONE_NEWUSER | CLONE_NEWNET;
int unshareFlags(bool network) { return network ? kUnshareFlags : CLONE_NEWUSER; }

// Every capability in the bounding set is dropped, so that nothing the
// office runs gains one, not even as root of its namespace.
void clearBoundingSet() {
    for (int cap = 0; cap < 64; ++cap)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL) break;
}

bool writeAll(int fd, const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool writeWhole(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, text);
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
        // Root needs the namespace for its office's own user (mapped by
        // its parent, which the probe does not do); anyone else for the
        // network namespace too.
        if (::unshare(kUnshareFlags) == 0) got |= 1;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) got |= 2;
        if (abi > 0) {
            RulesetAttr attr{kReadFile, 0, 0};
            const long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr.handledFs, 0);
            if (fd >= 0 && ::syscall(SYS_landlock_restrict_self, fd, 0) == 0) got |= 4;
        }
        if (kAuditArch != 0) {
            const auto filter = officeFilter(false);
            std::vector<unsigned char> program(reinterpret_cast<const unsigned char*>(filter.data()),
                                               reinterpret_cast<const unsigned char*>(filter.data() + filter.size()));
            if ((got & 2) != 0 && installFilter(program)) got |= 8;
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
    support.syscallFilter = (got & 8) != 0;
    support.separateUser = support.network && ::geteuid() == 0;
    if (!support.network)
        sayMissing("a user and network namespace of its own for the office",
                   ::geteuid() == 0 ? "the office runs as root (without capabilities) and, without Landlock, "
                                      "may reach the network"
                                    : "without Landlock the office may reach the network");
    if (!support.noNewPrivs) sayMissing("no_new_privs for the office", "programs it starts may gain privileges");
    if (!support.syscallFilter)
        sayMissing("a system-call filter for the office", "it may make device nodes and connect to Unix sockets");
    if (support.landlockAbi == 0)
        sayMissing("Landlock",
                   "nothing keeps the office from the files a deck links to: decks are converted only with "
                   "--allow-links all (decks you trust) or PRESSMARK_OFFICE_SANDBOX=off");
    else if (support.landlockAbi < 6)
        sayMissing("Landlock's scopes (Linux 6.12)", "the office's signals are kept to its own user only");
    return support;
}

}  // namespace

const SandboxSupport& sandboxSupport() {
    static const SandboxSupport support = probe();
    return support;
}

PreparedSandbox::PreparedSandbox(SandboxRequest request) : request_(std::move(request)) {
    if (!request_.isolateNetwork && !request_.limitFiles && !request_.dropPrivileges && request_.fileSizeLimit == 0)
        return;
    const SandboxSupport& support = sandboxSupport();
    noNewPrivs_ = support.noNewPrivs;
    network_ = request_.isolateNetwork && support.network;
    abi_ = support.landlockAbi;
    landlock_ = abi_ > 0 && noNewPrivs_ &&
                (request_.limitFiles || (request_.isolateNetwork && abi_ >= 4) ||
                 (request_.dropPrivileges && abi_ >= 6));
    filter_ = request_.dropPrivileges && support.syscallFilter && noNewPrivs_;
    if (filter_) {
        // Only an office without a network of its own may need to connect.
        const auto filter = officeFilter(request_.isolateNetwork);
        filterProgram_.assign(reinterpret_cast<const unsigned char*>(filter.data()),
                              reinterpret_cast<const unsigned char*>(filter.data() + filter.size()));
    }
    separateUser_ = request_.dropPrivileges && request_.separateUser && support.separateUser;
    if (separateUser_) {
        uidMap_ = "0 " + std::to_string(kOfficeUser) + " 1\n";
        gidMap_ = "0 " + std::to_string(kOfficeGroup) + " 1\n";
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(mapped_, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot prepare the office's sandbox");
    } else if (network_ && ::geteuid() != 0) {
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

PreparedSandbox::~PreparedSandbox() {
    for (int fd : {ready_[0], ready_[1], mapped_[0], mapped_[1]})
        if (fd >= 0) ::close(fd);
}

bool PreparedSandbox::completeInParent(pid_t child) noexcept {
    if (!separateUser_) return true;
    // Our copies of the child's ends go, so that a child that ends early
    // reads as end of file.
    ::close(ready_[1]);
    ::close(mapped_[0]);
    ready_[1] = mapped_[0] = -1;
    char byte = 0;
    ssize_t got;
    while ((got = ::read(ready_[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    bool ok = got == 1;
    const std::string proc = "/proc/" + std::to_string(child);
    ok = ok && writeWhole((proc + "/uid_map").c_str(), uidMap_) && writeWhole((proc + "/gid_map").c_str(), gidMap_);
    if (ok) ok = writeAll(mapped_[1], "m");
    ::close(ready_[0]);
    ::close(mapped_[1]);
    ready_[0] = mapped_[1] = -1;
    return ok;
}

bool PreparedSandbox::enter() const noexcept {
    if (separateUser_) {
        // As root still: no supplementary groups (root's would go along).
        if (::setgroups(0, nullptr) != 0) return false;
        ::close(ready_[0]);
        ::close(mapped_[1]);
        if (::unshare(unshareFlags(network_)) != 0) return false;
        if (!writeAll(ready_[1], "r")) return false;
        ::close(ready_[1]);
        char byte = 0;
        ssize_t got;
        while ((got = ::read(mapped_[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        ::close(mapped_[0]);
        if (got != 1) return false;
        // Root of the namespace, kOfficeUser outside.
        if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) return false;
    } else if (network_) {
        if (::unshare(::geteuid() == 0 ? CLONE_NEWNET : kUnshareFlags) != 0) return false;
        if (!uidMap_.empty()) {
            if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/uid_map", uidMap_) ||
                !writeWhole("/proc/self/gid_map", gidMap_))
                return false;
        }
    }
    // Root, of the machine or of its namespace: nothing it runs gets a
    // capability.
    if (request_.dropPrivileges && ::geteuid() == 0) clearBoundingSet();
    if (request_.fileSizeLimit != 0) {
        const rlimit limit{request_.fileSizeLimit, request_.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    if (noNewPrivs_ && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (filter_ && !installFilter(filterProgram_)) return false;
    if (!landlock_) return true;
    RulesetAttr attr{request_.limitFiles ? handledFs(abi_) : 0,
                     request_.isolateNetwork && abi_ >= 4 ? kNetBindTcp | kNetConnectTcp : 0,
                     request_.dropPrivileges && abi_ >= 6 ? kScopeAbstractUnixSocket | kScopeSignal : 0};
    const std::size_t size = attr.scoped != 0       ? sizeof attr
                             : attr.handledNet != 0 ? offsetof(RulesetAttr, scoped)
                                                    : sizeof attr.handledFs;
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0);
    if (ruleset < 0) return false;
    const int fd = static_cast<int>(ruleset);
    bool ok = true;
    if (request_.limitFiles) {
        // Its own folders in full, but for device nodes and ioctls on
        // devices.
        const std::uint64_t all = handledFs(abi_) & ~(kMakeChar | kMakeBlock | kIoctlDev);
        ok = addRules(fd, readable_, kExecute | kReadFile | kReadDir, abi_) && addRules(fd, writable_, all, abi_) &&
             addRules(fd, devices_, kReadFile | kWriteFile | (abi_ >= 3 ? kTruncate : 0), abi_) &&
             addRules(fd, sockets_, kMakeSock, abi_);
    }
    ok = ok && ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
    ::close(fd);
    return ok;
}

void handToOffice(const std::string& path, bool separateUser) {
    if (!separateUser) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    (void)::lchown(path.c_str(), kOfficeUser, kOfficeGroup);
    if (!fs::is_directory(fs::symlink_status(path, ec))) return;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        (void)::lchown(it->path().c_str(), kOfficeUser, kOfficeGroup);
}

bool reachableByAnyone(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::path above = fs::absolute(folder, ec).parent_path(); !ec; above = above.parent_path()) {
        struct stat st {};
        if (::stat(above.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (above == above.root_path()) return true;
    }
    return false;
}

void takeFromOffice(const std::string& path) {
    if (::geteuid() == 0) (void)::lchown(path.c_str(), ::geteuid(), ::getegid());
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
