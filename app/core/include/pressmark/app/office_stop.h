#pragma once
// The hard stop both front ends share: a stop request ends a run at its next
// page or deck, but a call blocked in an office (a deck that takes minutes to
// draw) only returns when that office is gone.

namespace pressmark {

// Ends at once the offices this process started: every child process, each
// the leader of its own process group, is killed with its group, so that a
// call blocked in one fails at once and the conversion marks its deck
// aborted. Safe from any thread; not from a signal handler (it reads /proc).
void EndOfficesNow() noexcept;

}  // namespace pressmark
