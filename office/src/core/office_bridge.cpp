// The UNO bridge to an office: the local runtime, connecting to the
// office's pipe, the calls that list and close its documents, what a failed
// call becomes, and ending the bridge with its threads.
#include "office_process.h"
#include "office_scan.h"
#include "office_process_internal.h"

#include "office_leftovers.h"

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
#include <rtl/bootstrap.hxx>

#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace pressmark::office {

using namespace std::chrono_literals;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The local UNO runtime that bridges to the office. One per process: the
// UNO runtime keeps its own process-wide state underneath anyway.
Reference<css::uno::XComponentContext> bootstrapLocalContext() {
    try {
        // The installed office's own bootstrap file names the type and
        // service registries; a bootstrap variable (not the process
        // environment, which a library should leave alone) points to it.
        ::rtl::Bootstrap::set("URE_BOOTSTRAP", "vnd.sun.star.pathname:" PRESSMARK_LO_PROGRAM "/fundamentalrc");
        return cppu::defaultBootstrap_InitialComponentContext();
    } catch (const cppu::BootstrapException& e) {
        throw OfficeError(PRESSMARK_LO_PROGRAM "/fundamentalrc",
                          "the UNO runtime cannot start: " + toUtf8(e.getMessage()));
    } catch (const css::uno::Exception& e) {
        throw OfficeError(PRESSMARK_LO_PROGRAM "/fundamentalrc", "the UNO runtime cannot start: " + toUtf8(e.Message));
    }
}

}  // namespace

Reference<css::uno::XComponentContext> localContext() {
    // Deliberately never destroyed: offices still held by statics (the warm
    // pool) are ended at exit after this would be, and their bridges need
    // the runtime until then. The UNO runtime is not torn down at exit.
    static const auto* context = new Reference<css::uno::XComponentContext>(bootstrapLocalContext());
    return *context;
}

void OfficeProcess::connect() {
    // A starting office works (its processor time grows) until it listens
    // on its pipe. One that makes no progress for the call timeout, as a
    // frozen or stopped one, is ended as any call would be; one that keeps
    // working gets at most the start limit.
    const auto started = std::chrono::steady_clock::now();
    auto lastProgress = started;
    long long ticksSeen = -1;
    const auto frozen = [&] {
        const auto use = processorUse(pid_);
        const auto now = std::chrono::steady_clock::now();
        if (use && use->state != 'T' && use->state != 't' && use->ticks != ticksSeen) {
            ticksSeen = use->ticks;
            lastProgress = now;
        }
        return now - lastProgress >= settings_.callTimeout;
    };
    const auto notAnswering = [&](std::chrono::milliseconds waited) {
        return OfficeError("", "the office did not answer within " + readableSeconds(waited) + " s while starting");
    };
    // The bridge's threads are started from this thread and inherit its
    // signal mask: with SIGPIPE blocked, a write to an office that has died
    // fails with EPIPE instead of killing our process.
    SigpipeBlock noSigpipe;
    // The bridge is made here (not by a URL resolver) so that we hold it and
    // can end it with its threads (see kill()).
    auto connector = css::connection::Connector::create(localContext());
    auto bridges = css::bridge::BridgeFactory::create(localContext());
    const ::rtl::OUString connection = fromUtf8("pipe,name=" + pipeName_);
    for (;;) {
        try {
            // An office that accepts the pipe but never answers is caught
            // by the watchdog: it is killed and the call fails.
            Watch watch(*this, settings_.callTimeout);
            auto bridge = bridges->createBridge(::rtl::OUString(), "urp", connector->connect(connection), {});
            uno_->bridge.set(bridge, UNO_QUERY_THROW);
            uno_->context.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
            break;
        } catch (const css::uno::Exception&) {
            // Not listening yet (or gone): the checks below tell which.
            uno_->context.clear();
            disposeBridge();
        }
        if (stoppedByWatchdog_) throw notAnswering(waitedFor_);
        if (reapNoWait()) {
            int status = *exitStatus_;
            if ((status == kExitRestart || status == kExitNormalRestart) && restartsAtStart_++ < 2) {
                removeSingleInstancePipe(profileDir_);
                spawn();
                ticksSeen = -1;
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
            if (status == kExitNoSandbox)
                throw OfficeError("",
                                  "the presentation application (LibreOffice) could not be started in its "
                                  "sandbox (PRESSMARK_OFFICE_SANDBOX=off starts it without)");
            throw OfficeError("", "the office ended during start-up (" +
                                      (endedBySignal_ ? "signal " + std::to_string(status - 128)
                                                      : "exit status " + std::to_string(status)) +
                                      ")");
        }
        if (frozen()) throw notAnswering(settings_.callTimeout);
        if (std::chrono::steady_clock::now() - started > settings_.startTimeout)
            throw OfficeError("", "the office kept working but did not answer within " +
                                      readableSeconds(settings_.startTimeout) + " s of its start");
        std::this_thread::sleep_for(100ms);
    }
    call("", "starting the presentation application", [&] {
        uno_->desktop = css::frame::Desktop::create(uno_->context);
        if (settings_.slideScan) uno_->slideScan = createSlideScan(uno_->context);
    });
    rememberSockets();
    // Now that the UNO runtime and the bridge's libraries are loaded, a hook
    // registered after them runs before their static teardown at exit.
    static std::once_flag hooked;
    std::call_once(hooked, [] { std::atexit(&OfficeProcess::endAllOffices); });
}

void OfficeProcess::throwTranslated(const std::string& file, const std::string& doing, const css::uno::Exception& e,
                                    bool disposed) {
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
        throw OfficeGoneError(file, settings_.memoryLimitMiB != 0 ? "the office ran out of its memory limit (" +
                                                                        std::to_string(settings_.memoryLimitMiB) +
                                                                        " MB; --office-memory raises it) while " + doing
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

}  // namespace pressmark::office
