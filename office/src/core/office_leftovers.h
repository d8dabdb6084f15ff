#pragma once
// What an office leaves behind when it is killed, and how we remove it: its
// profile folder and the socket files it listens on, which only the office
// itself removes on a clean exit.
#include <sys/types.h>

#include <string>
#include <vector>

namespace pressmark::office {

// Removes the profiles and pipe sockets of processes that were killed
// before they could clean up (their names carry the dead process's id).
void removeLeftoversOfDeadProcesses();

// Removes the single-instance pipe of the office using `profileDir`.
void removeSingleInstancePipe(const std::string& profileDir) noexcept;

// The socket files office `pid` listens on, also listed in its profile so
// that a later process can remove them if we are killed.
std::vector<std::string> recordSockets(pid_t pid, const std::string& profileDir) noexcept;

// Removes an ended office's profile folder and its sockets: the single-
// instance pipe, the UNO pipe `pipeName`, and the recorded `sockets`.
void removeOfficeLeftovers(const std::string& profileDir, const std::string& pipeName,
                           const std::vector<std::string>& sockets) noexcept;

}  // namespace pressmark::office
