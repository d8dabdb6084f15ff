// The watchdog: every call into the office runs under it, and an office that
// stops answering (or holds one application past its time) is ended, which
// makes the blocked call fail at once.
#include "office_process.h"
#include "office_process_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace pressmark::office {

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

void OfficeProcess::limitHold(bool on) {
    std::lock_guard lock(watchMutex_);
    holdDeadline_.reset();
    if (on && settings_.deckTimeout.count() > 0)
        holdDeadline_ = std::chrono::steady_clock::now() + settings_.deckTimeout;
    ++generation_;
    watchChanged_.notify_all();
}

namespace {

constexpr std::chrono::milliseconds kDiskCheckPeriod{250};

// What the office may write between two measures of its folder at the end
// of its calls. Walking the folder takes over a millisecond (a hundred files
// and more), as long as rendering a slide takes the office in ten, and the
// office waits for it; its count of bytes written is one small read. The
// watchdog still measures every kDiskCheckPeriod while a call runs, so a
// budget is overrun by this much at most.
constexpr std::uint64_t kUnmeasuredWrites = std::uint64_t{16} << 20;

// Bytes the process has passed to write calls of any kind (files, pipes,
// sockets) since it started: "wchar" of /proc/<pid>/io. Nothing when the
// kernel does not say.
std::optional<std::uint64_t> bytesWrittenBy(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("wchar:")) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return std::nullopt;
}

// Bytes the files of a folder and its subfolders take on the disk (links
// not followed).
std::uint64_t folderSize(const std::string& folder) {
    namespace fs = std::filesystem;
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return bytes;
}

}  // namespace

std::uint64_t OfficeProcess::writesSinceMeasure(std::optional<std::uint64_t> written) {
    std::lock_guard lock(watchMutex_);
    if (!written || !writtenAtMeasure_ || *written < *writtenAtMeasure_) return UINT64_MAX;  // not known
    return *written - *writtenAtMeasure_;
}

OfficeProcess::Watch::Watch(OfficeProcess& process, std::chrono::milliseconds timeout) : process_(process) {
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
    // A call too short for the watchdog's look may still have written: the
    // office's folder is measured once more at its end, unless the office
    // has written less than kUnmeasuredWrites since it was last measured,
    // and an office over its budget is ended (the next call says why).
    const auto written = bytesWrittenBy(process_.pid_);
    std::optional<std::uint64_t> used;
    if (process_.writesSinceMeasure(written) >= kUnmeasuredWrites) used = folderSize(process_.profileDir_);
    std::lock_guard lock(process_.watchMutex_);
    if (used) process_.writtenAtMeasure_ = written;
    if (used && *used > process_.settings_.profileBudget() && !process_.stoppedByWatchdog_) {
        process_.watchdogStop_ = Stop::OverDisk;
        process_.diskUsed_ = *used;
        process_.stoppedByWatchdog_ = true;
        process_.endProcessGroup();
    }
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
        // While a call runs the office may write: its profile's size is
        // looked at a few times a second.
        const auto diskCheck = std::chrono::steady_clock::now() + kDiskCheckPeriod;
        const bool checkDisk = diskCheck < wake;
        if (checkDisk) wake = diskCheck;
        const unsigned armed = generation_;
        if (watchChanged_.wait_until(lock, stop, wake, [&] { return generation_ != armed; })) continue;
        if (stop.stop_requested()) break;
        const auto now = std::chrono::steady_clock::now();
        if (checkDisk) {
            lock.unlock();
            const auto written = bytesWrittenBy(pid_);
            const std::uint64_t used = folderSize(profileDir_);
            lock.lock();
            writtenAtMeasure_ = written;
            if (used <= settings_.profileBudget() || !deadline_) continue;
            watchdogStop_ = Stop::OverDisk;
            diskUsed_ = used;
        } else if (holdDeadline_ && now >= *holdDeadline_) {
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
        endProcessGroup();
        deadline_.reset();
    }
}

}  // namespace pressmark::office
