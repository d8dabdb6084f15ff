/*
 * Decides whether an export folder can be removed, from its age and from the owner tag in its
 * name. ExportFolderOwnerTag builds that tag from a hash of this machine, the process id and the
 * process's start time. ProvablyAbandoned reads the tag back through OwnerOf and compares it with
 * ProcessStart for that pid. The start time tells a reused pid from the process that made the
 * folder.
 */
#include "pressmark/app/export_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>

namespace pressmark {
namespace fs = std::filesystem;
namespace {

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The start time of process `pid` since boot, in clock ticks (field 22 of
// /proc/<pid>/stat); nothing when no such process runs.
std::optional<unsigned long long> ProcessStart(const std::string& pid) {
    // A missing process gives an empty line, and the missing ')' then gives nothing.
    const std::string stat = FirstLine("/proc/" + pid + "/stat");
    // The command name in parentheses may hold blanks: count after its end.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // `at` is the blank before field `field + 1`.
    std::size_t field = 2, at = close + 1;
    while (field < 21 && at < stat.size()) {
        at = stat.find(' ', at + 1);
        if (at == std::string::npos) return std::nullopt;
        ++field;
    }
    unsigned long long start = 0;
    const char* begin = stat.c_str() + at + 1;
    if (std::from_chars(begin, stat.c_str() + stat.size(), start).ec != std::errc{}) return std::nullopt;
    return start;
}

std::string MachineHash() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::error_code error;
    // The boot id and the pid namespace are hashed with the host name, so a pid from another boot
    // or container is never looked up here.
    const std::string identity = std::string(host) + "\n" + FirstLine("/proc/sys/kernel/random/boot_id") + "\n" +
                                 fs::read_symlink("/proc/self/ns/pid", error).string();
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const unsigned char c : identity) hash = (hash ^ c) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

const std::string& ThisMachine() {
    // Hashed once per process; every tag and every comparison use this one value.
    static const std::string machine = MachineHash();
    return machine;
}

struct TOwner {
    std::string machine, pid;
    unsigned long long start = 0;
};

// The maker a folder's name carries; nothing for a name without one.
std::optional<TOwner> OwnerOf(std::string_view name) {
    if (!name.starts_with(ExportFolderPrefix)) return std::nullopt;
    name.remove_prefix(ExportFolderPrefix.size());
    // Each call consumes its field and the dash after it, so the calls below must run in this
    // order.
    const auto field = [&name](char key) -> std::optional<std::string_view> {
        if (name.size() < 2 || name[0] != key) return std::nullopt;
        const auto dash = name.find('-');
        if (dash == std::string_view::npos || dash == 1) return std::nullopt;
        const std::string_view value = name.substr(1, dash - 1);
        name.remove_prefix(dash + 1);
        return value;
    };
    // A tag reads like "h" + 16 hex digits + "-p4242-s987654-"; an empty value is rejected because
    // the dash would be at 1.
    const auto machine = field('h'), pid = field('p'), start = field('s');
    if (!machine || !pid || !start || machine->size() != 16) return std::nullopt;
    TOwner owner{std::string(*machine), std::string(*pid)};
    if (pid->find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (std::from_chars(start->data(), start->data() + start->size(), owner.start).ec != std::errc{})
        return std::nullopt;
    return owner;
}

}  // namespace

std::string ExportFolderOwnerTag() {
    const std::string pid = std::to_string(::getpid());
    // A start time that cannot be read is written as 0.
    return "h" + ThisMachine() + "-p" + pid + "-s" + std::to_string(ProcessStart("self").value_or(0)) + "-";
}

bool ProvablyAbandoned(const fs::path& folder, std::chrono::system_clock::time_point now, std::chrono::seconds maxAge) {
    struct stat status {};
    // A folder that cannot be examined is kept.
    if (::lstat(folder.c_str(), &status) != 0) return false;
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec));
    // With a maxAge of 1 h, a folder last changed 2 h ago is removed whatever its name says.
    if (now - changed > maxAge) return true;
    const auto owner = OwnerOf(folder.filename().string());
    // Only processes of this machine, boot and namespace can be checked, so a folder with no tag
    // or another machine's tag is kept.
    if (!owner || owner->machine != ThisMachine()) return false;
    const auto start = ProcessStart(owner->pid);
    // Pid 4242 now running with start 1000500 instead of 987654 is a different process, so the
    // folder is abandoned.
    return !start || *start != owner->start;
}

}  // namespace pressmark
