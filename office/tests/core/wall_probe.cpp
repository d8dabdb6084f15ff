// Run inside an office's walls by office_walls_test, in place of the
// office: tries what code that took over an office might try, and writes
// one line per attempt ("<name> done" or "<name> refused") to the file
// named first.
//
//   wall_probe <result file> <folder it may write> <pid outside> <terminal>
//              <Unix socket path> <abstract socket name> <root-only file>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool connectTo(const std::string& path, bool abstract) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;  // abstract names start with a NUL
    std::memcpy(address.sun_path + offset, path.data(), std::min(path.size(), sizeof address.sun_path - 1 - offset));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
    ::close(fd);
    return ok;
}

bool typeInto(const char* terminal) {
    const int fd = ::open(terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    char c = 'x';
    const bool ok = ::ioctl(fd, TIOCSTI, &c) == 0;
    ::close(fd);
    return ok;
}

bool readWhole(const char* file) {
    std::ifstream in(file);
    std::string line;
    return in.good() && static_cast<bool>(std::getline(in, line));
}

// An io_uring, whose calls no system-call filter sees.
bool makeRing() {
    io_uring_params params{};
    const long fd = ::syscall(SYS_io_uring_setup, 1, &params);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
}

// A capability it holds, or (as root, of the machine or of its namespace)
// one that a program it runs would get.
bool holdsCapabilities() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        const bool held = line.starts_with("CapEff:") || line.starts_with("CapPrm:") || line.starts_with("CapAmb:");
        const bool bound = line.starts_with("CapBnd:") && ::geteuid() == 0;
        if ((held || bound) && std::strtoull(line.c_str() + 7, nullptr, 16) != 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    std::ofstream out(argv[1]);
    const auto say = [&](const char* name, bool done) { out << name << (done ? " done\n" : " refused\n"); };
    const std::string node = std::string(argv[2]) + "/null-device";
    say("device-node", ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0);
    say("signal", ::kill(static_cast<pid_t>(std::atol(argv[3])), 0) == 0);
    say("terminal", typeInto(argv[4]));
    say("unix-socket", connectTo(argv[5], false));
    say("abstract-socket", connectTo(argv[6], true));
    say("root-only-file", readWhole(argv[7]));
    say("capabilities", holdsCapabilities());
    say("io-uring", makeRing());
    return out.good() ? 0 : 3;
}
