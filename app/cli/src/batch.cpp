#include "batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "pressmark/base/errors.h"

namespace pressmark::cli {
namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<std::size_t> ParseCount(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TShard> ParseShard(std::string_view text) {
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
    for (std::size_t i = shard.Index; i < count; i += shard.Count) members.push_back(i);
    return members;
}

std::vector<std::string> ReadListFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ReadError(path, "cannot open the list of presentations");
    std::vector<std::string> decks;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view entry = Trimmed(line);
        if (entry.empty() || entry.front() == '#') continue;
        decks.emplace_back(entry);
    }
    if (in.bad()) throw ReadError(path, "cannot read the list of presentations");
    return decks;
}

std::vector<TJob> PlanJobs(const std::vector<std::string>& decks, TShard shard) {
    std::vector<TJob> all = MakeJobs(decks);
    const std::vector<std::string> names = UniqueOutputNames(all);
    std::vector<TJob> part;
    for (const std::size_t i : ShardMembers(all.size(), shard)) {
        all[i].Name = names[i];
        part.push_back(std::move(all[i]));
    }
    return part;
}

std::optional<TOverwrittenInput> FindOverwrittenInput(const std::vector<std::string>& inputs,
                                                      const std::vector<std::string>& outputs) {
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
