#pragma once
// Batches on the command line: a list file of presentations and the part of
// the list one machine converts (a shard). Several decks at a time are the
// core's (parallel_run.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pressmark/app/conversion.h"
#include "pressmark/app/parallel_run.h"

namespace pressmark::cli {

// Part `Index` of `Count` (0 <= Index < Count): the decks whose position in the
// full list, counted from 0, leaves the remainder Index when divided by Count.
// 0-based like a Kubernetes completion index and a Slurm array started at 0.
struct TShard {
    std::size_t Index = 0;
    std::size_t Count = 1;
};

// "i/n" with 0 <= i < n; nothing for any other text.
std::optional<TShard> ParseShard(std::string_view text);

// The positions of the decks of `shard` in a list of `count`, ascending.
// Round-robin, so that shards get as many decks as each other (give or take
// one) and the big decks of a sorted folder do not all land in one part.
std::vector<std::size_t> ShardMembers(std::size_t count, TShard shard);

// A worker count as --jobs takes it: 1 to 64; nothing for any other text.
std::optional<unsigned> ParseJobCount(std::string_view text);

// The presentations named in a list file, one path per line, in order. Blank
// lines and lines starting with '#' (after leading blanks) are skipped;
// leading and trailing blanks and a Windows line end are dropped. Relative
// paths are taken as they stand (from the current folder). A file that cannot
// be read throws ReadError naming it.
std::vector<std::string> ReadListFile(const std::string& path);

// One deck of a run's full list. A deck taken from a frozen plan (a line
// "presentation<TAB>document" as --dry-run prints them) carries the name its
// document was given there; any other deck is named by the run.
struct TPlannedDeck {
    std::string Path;
    std::string Name;  // empty: named by the run (JobNameFromPath, then "(2)", ...)
    bool Frozen() const noexcept { return !Name.empty(); }
};

// The entries of a list file, in order, with the rules of ReadListFile; a
// line holding a tab is a frozen plan's line: the presentation before the
// tab is taken as it stands (never expanded as a folder) and the document's
// file name after it, without its .pdf or .ps, is its name. A plan line whose
// document is not a .pdf or .ps file name throws ReadError naming the list
// file and the line.
std::vector<TPlannedDeck> ReadPlannedDecks(const std::string& path);

// The jobs of one run: every deck of the full list, named as a single run of
// the whole list would name it ("deck", "deck (2)", ...), then only those of
// the shard kept, in list order.
std::vector<TJob> PlanJobs(const std::vector<std::string>& decks, TShard shard);
// The same for a list that may hold frozen decks: they keep their names, and
// the decks named by the run take the first names free of those.
std::vector<TJob> PlanJobs(const std::vector<TPlannedDeck>& decks, TShard shard);

// The first output of `outputs` that is the same file as one of `inputs`
// (same device and inode, so also through links and other spellings), with
// that input; nothing when no output would overwrite an input.
struct TOverwrittenInput {
    std::string Output;
    std::string Input;
};
std::optional<TOverwrittenInput> FindOverwrittenInput(const std::vector<std::string>& inputs,
                                                      const std::vector<std::string>& outputs);

}  // namespace pressmark::cli
