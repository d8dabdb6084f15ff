#pragma once
// The walls around an office that reads decks from strangers.
//
// The office's own settings already keep it from following a deck's links
// and running its macros (office_profile.h, slide_deck.cpp). These are the
// second line, for whatever the office does anyway (a deck that exploits a
// parser runs code as the office): its own network namespace with no
// interface up (nothing it connects to exists), a session of its own with no
// terminal, no capabilities (root's office runs as a user of its own in a
// user namespace), no new privileges for anything it runs, a system-call
// filter against device nodes, typing into terminals and connecting to
// sockets, Landlock rules that leave it only the files it needs and keep its
// signals and abstract sockets to itself, and a limit on the size of any file
// it writes. Each is used where the kernel has it; a missing one is named
// once on standard error. Where nothing keeps an office from the files a
// deck links to, decks from strangers are refused (OfficeSettings).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pressmark::office {

// What the kernel lets this process use, found once by a throwaway child
// that tries each mechanism.
struct SandboxSupport {
    bool network = false;        // a network namespace of its own
    bool noNewPrivs = false;     // PR_SET_NO_NEW_PRIVS
    int landlockAbi = 0;         // 0: no Landlock
    bool syscallFilter = false;  // seccomp filters
    // For root: a user namespace whose root is officeUser() outside.
    bool separateUser = false;
};
const SandboxSupport& sandboxSupport();

// The user and group that root's sandboxed offices run as, outside their
// user namespace: owned by no one on the system, so the office can read
// only what everyone may read and signal no process but its own.
constexpr uid_t kOfficeUser = 4000000000U;
constexpr gid_t kOfficeGroup = 4000000000U;

struct SandboxRequest {
    bool isolateNetwork = false;
    bool limitFiles = false;
    std::vector<std::string> readable;  // folders and files the office may read (and run)
    std::vector<std::string> writable;  // folders it may read, write, create in and remove from
    std::vector<std::string> devices;   // device files it may read and write
    std::vector<std::string> sockets;   // folders it may only create sockets in (its pipe)
    std::uint64_t fileSizeLimit = 0;    // largest file it may write; 0: no limit
    // No capabilities, no terminal, no device nodes: on whenever the
    // sandbox is (a policy of links does not change what code run inside
    // the office may do).
    bool dropPrivileges = false;
    // For root: run as kOfficeUser, for an office that reads only what we
    // hand it (an office that follows links reads the user's own files as
    // root, without capabilities).
    bool separateUser = false;
};

// The request made ready before fork: the child only makes system calls.
class PreparedSandbox {
public:
    // Drops what the kernel lacks (saying so once per mechanism).
    explicit PreparedSandbox(SandboxRequest request);
    ~PreparedSandbox();
    PreparedSandbox(const PreparedSandbox&) = delete;
    PreparedSandbox& operator=(const PreparedSandbox&) = delete;
    // In the forked child, before exec: async-signal-safe. False when a
    // step the kernel claimed to support failed.
    bool enter() const noexcept;
    // In the parent, right after fork: what the child cannot do itself
    // (mapping root's office to its own user). False when that failed; the
    // child then ends with enter() false.
    bool completeInParent(pid_t child) noexcept;
    // True when the office will run as kOfficeUser: what we make for it
    // must be handed to that user.
    bool separateUser() const noexcept { return separateUser_; }

private:
    SandboxRequest request_;
    bool network_ = false, landlock_ = false, noNewPrivs_ = false, filter_ = false, separateUser_ = false;
    int abi_ = 0;
    std::string uidMap_, gidMap_;
    std::vector<const char*> readable_, writable_, devices_, sockets_;
    std::vector<unsigned char> filterProgram_;  // struct sock_filter[]
    // The child's "namespace made" and the parent's "mapped" (separate user).
    int ready_[2] = {-1, -1}, mapped_[2] = {-1, -1};
};

// Hands a file or folder we made for an office to the user it runs as (a
// no-op unless root's offices run as kOfficeUser), and takes back one it
// made, so that what we keep is ours.
void handToOffice(const std::string& path, bool separateUser);
// Whether a user of its own could reach `folder` (every folder above it
// lets anyone through): the profile of root's office must be.
bool reachableByAnyone(const std::string& folder);
void takeFromOffice(const std::string& path);

// The folders an office needs to read to run at all (its installation, the
// system's libraries, fonts and configuration), for the readable list.
std::vector<std::string> officeSystemFolders();

}  // namespace pressmark::office
