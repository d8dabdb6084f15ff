#pragma once
// Who made a hidden export folder in a destination, and when another run may
// take it for abandoned. A lock on the folder alone cannot say: on a network
// file system whose locks are kept per client (NFS with local_lock=flock or
// nolock) a live run on another machine holds no lock this machine can see.
// So each folder's name carries its maker (machine, process and that
// process's start), and a folder is removed only when that maker is provably
// gone: made on this machine by a process that no longer runs, or untouched
// for longer than kAbandonedExportAge, wherever it was made.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace pressmark {

// The common start of every export folder's name.
inline constexpr std::string_view ExportFolderPrefix = ".pressmark-export-";

// A folder not changed for this long is abandoned whoever made it: no deck
// spends a day between two slides. (The office writes each slide into the
// folder, which changes its modification time.)
inline constexpr std::chrono::hours kAbandonedExportAge{24};

// What this process puts after ExportFolderPrefix: "h<machine>-p<pid>-s<start>-",
// <machine> a hash of the host name, the boot and the process-id namespace
// (so that two containers with one host name, or a reboot, do not pass for
// one machine), <start> the process's start time since boot in clock ticks
// (so that a recycled process id does not pass for the maker).
std::string ExportFolderOwnerTag();

// True when the export folder `folder` (named ExportFolderPrefix...) is
// provably abandoned at `now`: its name says this machine made it and its
// maker no longer runs, or it has not changed for `maxAge`. A folder whose
// name carries no maker (made by an older version) goes by its age alone.
bool ProvablyAbandoned(const std::filesystem::path& folder,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                       std::chrono::seconds maxAge = kAbandonedExportAge);

}  // namespace pressmark
