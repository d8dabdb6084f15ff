/*
 * Reads list files and splits a run into shards. ReadPlannedDecks turns each kept line into a
 * deck, a line with a tab being a frozen plan entry with a fixed name, and ReadListFile keeps only
 * the paths. PlanJobs names every deck of the full list, frozen names claimed first, before
 * keeping the decks ShardMembers picks, so names do not depend on the shard. FindOverwrittenInput
 * compares files by device and inode, not by path text.
 */
#include "batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <fstream>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "pressmark/base/errors.h"

namespace pressmark::cli {
namespace {

// A line of only blanks, tabs and carriage returns gives an empty view, which callers skip as
// blank.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Only plain decimal digits filling the whole text pass: empty text, a sign, trailing characters
// or a value past size_t give nothing.
std::optional<std::size_t> ParseCount(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TShard> ParseShard(std::string_view text) {
    // Only the first slash splits, so "1/2/3" fails on "2/3"; "1/3" gives Index 1 of 3, while
    // "3/3" and "1/0" are refused.
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto index = ParseCount(text.substr(0, slash));
    const auto count = ParseCount(text.substr(slash + 1));
    if (!index || !count || *count == 0 || *index >= *count) return std::nullopt;
    return TShard{*index, *count};
}

std::optional<unsigned> ParseJobCount(std::string_view text) {
    const auto count = ParseCount(text);
    if (!count || *count < 1 || *count > 64) return std::nullopt;
    return static_cast<unsigned>(*count);
}

std::vector<std::size_t> ShardMembers(std::size_t count, TShard shard) {
    std::vector<std::size_t> members;
    // Needs Count above zero, as ParseShard ensures. Example: 7 decks, shard 1/3 gives positions 1
    // and 4; an Index past the list's end gives none.
    for (std::size_t i = shard.Index; i < count; i += shard.Count) members.push_back(i);
    return members;
}

std::vector<TPlannedDeck> ReadPlannedDecks(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ReadError(path, "cannot open the list of presentations");
    std::vector<TPlannedDeck> decks;
    std::string line;
    // number counts skipped lines too, so an error names the line as the file has it.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const std::string_view entry = Trimmed(line);
        if (entry.empty() || entry.front() == '#') continue;
        const auto tab = entry.find('\t');
        if (tab == std::string_view::npos) {
            decks.push_back({std::string(entry), {}});
            continue;
        }
        // Only the document's file name counts: "out/q1 (2).pdf" gives the name "q1 (2)".
        const std::string document = std::filesystem::path(entry.substr(tab + 1)).filename().string();
        std::string name;
        // The size test keeps the name non-empty, so a bare ".pdf", like a document with neither
        // ending, leaves name empty and throws below.
        for (const std::string_view extension : {".pdf", ".ps"})
            if (document.size() > extension.size() && document.ends_with(extension))
                name = document.substr(0, document.size() - extension.size());
        // "." or ".." would make the destination, or the folder above it,
        // the deck's slide folder.
        if (name.empty() || name == "." || name == ".." || entry.substr(0, tab).empty())
            throw ReadError(path, "line " + std::to_string(number) +
                                      " is not \"presentation<TAB>document.pdf (or .ps)\" as --dry-run prints it");
        decks.push_back({std::string(entry.substr(0, tab)), std::move(name)});
    }
    // End of file only sets failbit; badbit marks a read that went wrong.
    if (in.bad()) throw ReadError(path, "cannot read the list of presentations");
    return decks;
}

std::vector<std::string> ReadListFile(const std::string& path) {
    std::vector<std::string> decks;
    for (auto& deck : ReadPlannedDecks(path)) decks.push_back(std::move(deck.Path));
    return decks;
}

std::vector<TJob> PlanJobs(const std::vector<std::string>& decks, TShard shard) {
    std::vector<TPlannedDeck> planned;
    for (const auto& deck : decks) planned.push_back({deck, {}});
    return PlanJobs(planned, shard);
}

std::vector<TJob> PlanJobs(const std::vector<TPlannedDeck>& decks, TShard shard) {
    std::vector<std::string> paths;
    // Frozen names are claimed before any deck is named, so a run-named deck never takes a name a
    // frozen deck holds further down the list.
    std::set<std::string> claimed;
    for (const auto& deck : decks) {
        paths.push_back(deck.Path);
        if (deck.Frozen()) claimed.insert(deck.Name);
    }
    // decks[i] and all[i] are read together below, so the jobs must match the paths one to one, in
    // order.
    std::vector<TJob> all = MakeJobs(paths);
    std::vector<TJob> part;
    std::size_t nextMember = 0;
    const std::vector<std::size_t> members = ShardMembers(all.size(), shard);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Every deck claims its name, also those of other shards, so that
        // the names do not depend on the shard.
        const std::string name = decks[i].Frozen() ? decks[i].Name : ClaimOutputName(all[i].Name, claimed);
        // members ascends, so one cursor walking it beside i picks the shard's decks. Example: 5
        // decks, shard 1/2 keeps 1 and 3; decks 0, 2 and 4 still get names first.
        if (nextMember == members.size() || members[nextMember] != i) continue;
        ++nextMember;
        all[i].Name = name;
        part.push_back(std::move(all[i]));
    }
    return part;
}

std::optional<TOverwrittenInput> FindOverwrittenInput(const std::vector<std::string>& inputs,
                                                      const std::vector<std::string>& outputs) {
    // When two inputs are the same file, emplace keeps the first; an input stat cannot reach is
    // left out and matches no output.
    std::map<std::pair<dev_t, ino_t>, std::string> files;
    for (const auto& input : inputs) {
        struct stat status {};
        if (::stat(input.c_str(), &status) == 0) files.emplace(std::make_pair(status.st_dev, status.st_ino), input);
    }
    for (const auto& output : outputs) {
        struct stat status {};
        if (::stat(output.c_str(), &status) != 0) continue;
        if (const auto same = files.find({status.st_dev, status.st_ino}); same != files.end())
            return TOverwrittenInput{output, same->second};
    }
    return std::nullopt;
}

}  // namespace pressmark::cli
