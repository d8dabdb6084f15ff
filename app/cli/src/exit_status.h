#pragma once
// The exit statuses of slidepress-cli, chosen so that a batch scheduler can
// tell a retry that may help from one that cannot.
#include <sysexits.h>

namespace pressmark::cli {

// Every presentation converted (or skipped by --skip-existing).
inline constexpr int kExitConverted = 0;
// Some presentations failed on their own (damaged, protected, too big): the
// same run again fails them again.
inline constexpr int kExitDecksFailed = 1;
// The command line itself is wrong.
inline constexpr int kExitUsage = 2;
// The run was interrupted (a signal, a scheduler's preemption) or no office
// could be started: a retry, with --skip-existing, may finish the work.
// EX_TEMPFAIL of <sysexits.h>, which mail and job systems already read as
// "try again later".
inline constexpr int kExitTryAgain = EX_TEMPFAIL;
static_assert(kExitTryAgain == 75);

}  // namespace pressmark::cli
