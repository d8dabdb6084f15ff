// The leftovers of offices that were killed. Two ways find their sockets,
// and both are needed:
//
// - By name. The UNO pipe's name is ours; the single-instance pipe's name is
//   derived from the profile's URL. Names work before the office has told us
//   anything, which matters on the restart a fresh profile asks for: the
//   first start's single-instance pipe must go before the second start, and
//   a sandboxed office cannot remove it itself.
// - By what the office really holds open (/proc/<pid>/fd against
//   /proc/net/unix), recorded in a list in its profile once it answers. That
//   covers sockets whose names we cannot derive (where the office put them,
//   what a later office version adds), and it outlives us: the next process
//   to start an office reads the list of a dead process's profile.
#include "office_leftovers.h"

#include "office_process.h"

#include <rtl/digest.h>
#include <rtl/ustring.hxx>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "pressmark/base/temporary.h"

namespace pressmark::office {
namespace {

// The office makes its pipe a socket in the temporary folder; killed, it
// cannot remove it, so we do.
void removePipeSocket(const std::string& pipeName) {
    std::error_code ec;
    const std::string name = "OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipeName;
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
        if (std::filesystem::is_socket(std::filesystem::symlink_status(socket, ec)))
            std::filesystem::remove(socket, ec);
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

}  // namespace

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
            if (name.rfind("pressmark-office-", 0) == 0)
                rest = name.substr(17);
            else if (name.rfind(uidPrefix + "pressmark_office_", 0) == 0)
                rest = name.substr(uidPrefix.size() + 17);
            else
                continue;
            const long owner = std::strtol(rest.c_str(), nullptr, 10);
            if (owner <= 0 || owner == ::getpid() || ::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)
                continue;
            std::error_code ignored;
            if (std::filesystem::is_directory(it->path(), ignored)) {
                // The list holds what the office had open when it last
                // answered; the single-instance pipe is found by its name.
                removeListedSockets(it->path());
                removeSingleInstancePipe(it->path().string());
            }
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

std::vector<std::string> recordSockets(pid_t pid, const std::string& profileDir) noexcept {
    try {
        std::vector<std::string> sockets = socketFilesOf(pid);
        std::ofstream list(std::filesystem::path(profileDir) / kSocketList);
        for (const auto& socket : sockets) list << socket << '\n';
        return sockets;
    } catch (...) {
        // Only tidiness is lost.
        return {};
    }
}

void removeOfficeLeftovers(const std::string& profileDir, const std::string& pipeName,
                           const std::vector<std::string>& sockets) noexcept {
    std::error_code ec;
    removeSingleInstancePipe(profileDir);
    std::filesystem::remove_all(profileDir, ec);
    removePipeSocket(pipeName);
    for (const auto& socket : sockets) std::filesystem::remove(socket, ec);
}

}  // namespace pressmark::office
