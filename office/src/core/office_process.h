#pragma once
// One LibreOffice process of our own, reached over a private UNO pipe.
//
// The office runs out of process so that its crash or hang is an error we
// report, never a crash of ours. Every call into it runs under a watchdog: a
// call that does not return within the call timeout while the office uses no
// processor time (a hung or stopped office) gets the office killed, which
// makes the blocked UNO call fail at once. An office that is still working
// (its processor time grows) is given more time, up to the busy limit. The office is started as a
// child that dies with us (parent-death signal), in its own process group
// with a private profile in a temporary folder that is removed with it.
#include "office_error.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pressmark/office/host_settings.h"

namespace pressmark::office {

namespace css = ::com::sun::star;

struct SandboxRequest;

// Which of a deck's links (linked pictures, media, OLE and DDE links) the
// office follows: none; only files in the deck's folder and below; all.
enum class LinkPolicy { None, Beside, All };
// "none", "beside", "all"; nothing for any other text.
std::optional<LinkPolicy> parseLinkPolicy(const std::string& text);

struct OfficeSettings {
    // Longest wait for one call into the office, without the office using
    // the processor, before it counts as hung.
    std::chrono::milliseconds callTimeout{std::chrono::seconds(30)};
    // Longest wait for one call while the office keeps working.
    std::chrono::milliseconds busyLimit{std::chrono::minutes(10)};
    // Longest time one application (one presentation of the driver) may hold
    // the office; zero for no limit.
    std::chrono::milliseconds deckTimeout{0};
    // Address-space limit of the office process in MiB; zero for none. An
    // office takes 700-900 MB of address space by itself, and the largest
    // of the real decks we measured (scripts/office-memory.sh) took it to
    // about 1060 MB: four times that leaves room for decks of large photos,
    // and stops a deck of picture bombs long before it takes the machine.
    std::size_t memoryLimitMiB = 4096;
    // Longest wait for a fresh office to answer on its pipe while it keeps
    // working; one that makes no progress for callTimeout is ended sooner.
    std::chrono::milliseconds startTimeout{std::chrono::seconds(90)};
    // How long an office stays warm for the next application after Quit.
    std::chrono::milliseconds graceTime{std::chrono::seconds(20)};
    // An office grows with every deck it converts and gives nothing back:
    // after this many decks, or once its resident memory has passed this
    // many MiB, it is ended between two decks instead of being kept warm,
    // and the next deck gets a fresh one. Zero for no such limit.
    std::size_t recycleAfterDecks = 50;
    std::size_t recycleResidentMiB = 400;

    LinkPolicy links = LinkPolicy::None;
    // Under LinkPolicy::Beside with the files limited: the one folder of
    // decks (and their pictures) this office may read.
    std::string deckFolder;
    // Network namespace, no_new_privs and Landlock where the kernel has
    // them (office_sandbox.h).
    bool sandbox = true;
    // Most bytes the slide images of one deck may take. The office's whole
    // profile folder (unpacked media, its temporary files, the images being
    // written) may take this and kProfileAllowance more: the watchdog ends
    // an office that writes more.
    std::uint64_t exportBudget = std::uint64_t{4} << 30;
    static constexpr std::uint64_t kProfileAllowance = std::uint64_t{256} << 20;
    std::uint64_t profileBudget() const { return exportBudget + kProfileAllowance; }
    // Our component inside the office (office_scan.h) walks the shapes of a
    // slide or deck in one call; without it they are asked for one by one.
    bool slideScan = true;

    // The defaults, overridden by PRESSMARK_OFFICE_TIMEOUT,
    // PRESSMARK_OFFICE_START_TIMEOUT, PRESSMARK_OFFICE_GRACE,
    // PRESSMARK_OFFICE_BUSY_LIMIT and PRESSMARK_OFFICE_DECK_TIMEOUT (seconds,
    // may be fractional), PRESSMARK_OFFICE_MEMORY and
    // PRESSMARK_OFFICE_RECYCLE_MB (MiB, 0 for none) and
    // PRESSMARK_OFFICE_RECYCLE (decks, 0 for none): operators' overrides,
    // and tests shorten the waits this way (hosts hand their limits over as
    // values: forHost). Also
    // PRESSMARK_ALLOW_LINKS (none, beside, all), PRESSMARK_EXPORT_BUDGET_MB,
    // PRESSMARK_OFFICE_SANDBOX (off: no sandbox) and PRESSMARK_OFFICE_SCAN
    // (off: no component inside the office).
    static OfficeSettings fromEnvironment();
    // The environment's settings with a host's values put over them.
    static OfficeSettings forHost(const HostOfficeSettings& host);
    // True when Landlock keeps this office to its own files (and the deck
    // folder under Beside): decks are then handed to it through its inbox.
    bool limitsFiles() const;
    // What is missing here to keep an office from whatever a deck from a
    // stranger links to (under None and Beside with the sandbox on); empty
    // when the walls hold. Such offices are then not started at all.
    std::string missingWall() const;
    // The links the office really follows: Beside only where the files are
    // limited, None otherwise.
    LinkPolicy linksFollowed() const;
    // Whether an office started with `other` may take a deck opened with these.
    bool sameWalls(const OfficeSettings& other) const;
    // The same walls and the same limits: an office started with `other`
    // serves an application that asks for these.
    bool sameOffice(const OfficeSettings& other) const;
};

// The walls of an office with these settings and this profile folder.
SandboxRequest officeSandboxRequest(const OfficeSettings& settings, const std::string& profileDir);

class OfficeProcess {
public:
    // Starts an office and waits until it answers; throws OfficeError.
    static std::unique_ptr<OfficeProcess> start(const OfficeSettings& settings);
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    // How often the office ended itself to be started again before it first
    // answered (a new profile may ask for that once).
    int restartsAtStart() const noexcept { return restartsAtStart_; }
    const std::string& profileDir() const noexcept { return profileDir_; }
    // A folder of the office's own (inside its profile folder) for decks
    // handed to it and for its renderings: the only place a sandboxed
    // office may write.
    std::string workFolder() const { return profileDir_ + "/work"; }
    // Gives what we made in the work folder (a copy of a deck, a folder
    // for its renderings) to the user the office runs as.
    void handOver(const std::string& path) const;
    const OfficeSettings& settings() const noexcept { return settings_; }
    // For the calls made from now on, by the thread that makes them.
    void setCallTimeout(std::chrono::milliseconds timeout) noexcept { settings_.callTimeout = timeout; }
    // Starts (or with false, ends) the time limit of one application's hold
    // on the office (settings().deckTimeout; none when that is zero).
    void limitHold(bool on);
    const css::uno::Reference<css::uno::XComponentContext>& context() const { return uno_->context; }
    const css::uno::Reference<css::frame::XDesktop2>& desktop() const { return uno_->desktop; }
    // Our component inside the office (office_scan.h); empty when the office
    // could not load it or settings().slideScan is off.
    const css::uno::Reference<css::task::XJob>& slideScan() const { return uno_->slideScan; }

    // True while the process runs and the watchdog has not stopped it.
    bool alive();
    // Counts one more deck opened in this office.
    void countDeck() noexcept { ++decksOpened_; }
    // True when the office has served its decks or grown past its resident
    // limit (settings), and should be ended rather than given another deck.
    bool dueForRecycling();
    // The office process's resident memory in MiB (0 when unknown).
    std::size_t residentMiB() const;
    // True when the office can take a deck now: alive, not stopped
    // (SIGSTOP) and not inside its own crash handler, which keeps a dying
    // office running (and its pipe open) for a moment before it aborts.
    bool fitForWork();

    // Runs f() as one call into the office under the watchdog. UNO failures
    // become OfficeError naming `file` and saying what we were `doing`;
    // a hang or a crash becomes OfficeGoneError.
    template <class F>
    auto call(const std::string& file, const std::string& doing, F&& f) -> decltype(f()) {
        requireAlive(file, doing);
        Watch watch(*this);
        try {
            return f();
        } catch (const css::lang::DisposedException& e) {
            // What a call gets when the office's end closes the bridge.
            throwTranslated(file, doing, e, true);
        } catch (const css::uno::Exception& e) {
            throwTranslated(file, doing, e, false);
        }
    }

    // Closes every document the office holds; false when one refused or the
    // office failed, in which case the office must not be handed on.
    bool closeAllDocuments();
    // Number of documents the office holds (0 for a clean handover).
    std::size_t documentCount();

    // Ends the office now (kill the process group, reap, dispose the bridge
    // and its threads, remove the profile).
    void kill() noexcept;
    // The same during static teardown at exit, when the UNO runtime may be
    // gone already: the proxies to the office are left unreleased. Normally
    // a no-op by then: the exit hook (endAllOffices) has ended every office.
    void killAtExit() noexcept;

    // Ends every office of this process. Registered with atexit when the
    // first office answers, i.e. after the UNO runtime and its bridge
    // libraries are loaded, so that it runs before their static teardown:
    // an office left to the statics (the warm pool, an application the host
    // never released) would otherwise be ended while that teardown runs,
    // and the bridge threads that notice its end would crash the exit.
    static void endAllOffices() noexcept;

private:
    OfficeProcess(OfficeSettings settings, std::string profileDir, std::string pipeName);
    void spawn();
    SandboxRequest sandboxRequest() const;
    void connect();
    void requireAlive(const std::string& file, const std::string& doing);
    [[noreturn]] void throwTranslated(const std::string& file, const std::string& doing, const css::uno::Exception& e,
                                      bool disposed);
    bool reapNoWait();  // true when the process has ended (and was reaped)
    // Bytes the office has written (`written`, its count now) since its
    // folder was last measured; the most there is when either is unknown.
    std::uint64_t writesSinceMeasure(std::optional<std::uint64_t> written);
    void watchdogLoop(std::stop_token stop);
    // Why the office ended, as the end of a sentence ("crashed while X
    // (signal 11)"), from its exit and what the watchdog did.
    std::string endedWhile(const std::string& doing);
    void rememberSockets() noexcept;
    // Sends SIGKILL to the office's process group and to the office, unless
    // it has been reaped. Called with watchMutex_ held.
    void endProcessGroup() noexcept;

    // Blocks SIGPIPE on this thread for its life (see connect()).
    class SigpipeBlock {
    public:
        SigpipeBlock();
        ~SigpipeBlock();
        SigpipeBlock(const SigpipeBlock&) = delete;
        SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    private:
        sigset_t previous_;
    };

    // Arms the watchdog for the life of one call (and blocks SIGPIPE, as
    // the call writes to the office's pipe).
    class Watch {
    public:
        Watch(OfficeProcess& process, std::chrono::milliseconds timeout);
        explicit Watch(OfficeProcess& process) : Watch(process, process.settings_.callTimeout) {}
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        SigpipeBlock noSigpipe_;
        OfficeProcess& process_;
    };

    OfficeSettings settings_;
    std::string profileDir_;
    std::string pipeName_;
    pid_t pid_ = -1;
    int restartsAtStart_ = 0;
    std::optional<int> exitStatus_;  // set once reaped: exit code, or 128 + signal
    bool endedBySignal_ = false;
    // Root's office runs as a user of its own (office_sandbox.h).
    bool separateUser_ = false;
    std::atomic<bool> stoppedByWatchdog_{false};
    // What the watchdog saw when it ended the office.
    enum class Stop { Hung, OverDeckTime, OverDisk };
    Stop watchdogStop_ = Stop::Hung;
    std::uint64_t diskUsed_ = 0;  // of the profile, when it ended the office over its budget
    std::chrono::milliseconds waitedFor_{0};
    // Socket files the office listens on (its UNO pipe, its single-instance
    // pipe): a killed office cannot remove them, so we do.
    std::vector<std::string> sockets_;
    std::size_t decksOpened_ = 0;
    struct UnoLink {
        css::uno::Reference<css::uno::XComponentContext> context;
        css::uno::Reference<css::frame::XDesktop2> desktop;
        css::uno::Reference<css::task::XJob> slideScan;
        // Ours, so that ending the office can dispose it, which joins its
        // reader and writer threads: nothing of an ended office runs on.
        css::uno::Reference<css::lang::XComponent> bridge;
    };
    void disposeBridge() noexcept;
    std::unique_ptr<UnoLink> uno_ = std::make_unique<UnoLink>();

    std::mutex watchMutex_;
    std::condition_variable_any watchChanged_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;  // of the call
    std::chrono::steady_clock::time_point callStart_;
    std::chrono::milliseconds callTimeoutNow_{0};
    long long cpuAtCheck_ = 0;          // the office's processor time (clock ticks) when last seen
    std::size_t addressSpaceSeen_ = 0;  // the largest address space seen at the start of a call
    // The office's count of bytes written when its folder was last measured.
    std::optional<std::uint64_t> writtenAtMeasure_;
    std::optional<std::chrono::steady_clock::time_point> holdDeadline_;
    unsigned generation_ = 0;  // changes whenever a watch is armed or disarmed
    std::jthread watchdog_;
};

// Text of a UNO exception message in UTF-8.
std::string toUtf8(const ::rtl::OUString& s);
::rtl::OUString fromUtf8(const std::string& s);
// file:// URL of an absolute local path.
::rtl::OUString fileUrl(const std::string& path);
// One named value of a UNO call's arguments (load, store and filter settings).
css::beans::PropertyValue property(const char* name, const css::uno::Any& value);

}  // namespace pressmark::office
