#pragma once
// The walls around an office that reads decks from strangers.
//
// The office's own settings already keep it from following a deck's links
// and running its macros (office_profile.h, slide_deck.cpp). These are the
// second line, for whatever the office does anyway: its own network
// namespace with no interface up (nothing it connects to exists), no new
// privileges for anything it runs, Landlock rules that leave it only the
// files it needs, and a limit on the size of any file it writes. Each is
// used where the kernel has it; a missing one is named once on standard
// error and the office runs without it.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pressmark::office {

// What the kernel lets this process use, found once by a throwaway child
// that tries each mechanism.
struct SandboxSupport {
    bool network = false;     // a network namespace of its own
    bool noNewPrivs = false;  // PR_SET_NO_NEW_PRIVS
    int landlockAbi = 0;      // 0: no Landlock
};
const SandboxSupport& sandboxSupport();

struct SandboxRequest {
    bool isolateNetwork = false;
    bool limitFiles = false;
    std::vector<std::string> readable;  // folders and files the office may read (and run)
    std::vector<std::string> writable;  // folders it may read, write, create in and remove from
    std::vector<std::string> devices;   // device files it may read and write
    std::vector<std::string> sockets;   // folders it may only create sockets in (its pipe)
    std::uint64_t fileSizeLimit = 0;    // largest file it may write; 0: no limit
};

// The request made ready before fork: the child only makes system calls.
class PreparedSandbox {
public:
    // Drops what the kernel lacks (saying so once per mechanism).
    explicit PreparedSandbox(SandboxRequest request);
    // In the forked child, before exec: async-signal-safe. False when a
    // step the kernel claimed to support failed.
    bool enter() const noexcept;

private:
    SandboxRequest request_;
    bool network_ = false, landlock_ = false, noNewPrivs_ = false;
    int abi_ = 0;
    std::string uidMap_, gidMap_;
    std::vector<const char*> readable_, writable_, devices_, sockets_;
};

// The folders an office needs to read to run at all (its installation, the
// system's libraries, fonts and configuration), for the readable list.
std::vector<std::string> officeSystemFolders();

}  // namespace pressmark::office
