#pragma once
// What the files of OfficeProcess share among themselves (office_bridge,
// office_lifecycle, office_watchdog, office_helpers); not for other users.
#include <com/sun/star/uno/XComponentContext.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace pressmark::office {

// LibreOffice asks its launcher for a restart with these exit codes (after
// a first start has set up the profile); the launcher is us.
constexpr int kExitRestart = 79;
constexpr int kExitNormalRestart = 81;
// Our child's status when it could not enter the sandbox before becoming
// the office.
constexpr int kExitNoSandbox = 126;

// The local UNO runtime that bridges to the offices (office_bridge.cpp).
css::uno::Reference<css::uno::XComponentContext> localContext();

// Processor time (user + system, in clock ticks), state letter and address
// space of a process, from /proc/<pid>/stat (office_watchdog.cpp).
struct ProcessorUse {
    long long ticks = 0;
    char state = '?';
    std::size_t addressSpace = 0;  // bytes
};
std::optional<ProcessorUse> processorUse(pid_t pid);

// Seconds as given ("%g"), for limits the user set.
std::string secondsText(std::chrono::milliseconds d);
// Seconds as a person reads them: whole from 10 s up, else to a tenth.
std::string readableSeconds(std::chrono::milliseconds d);

}  // namespace pressmark::office
