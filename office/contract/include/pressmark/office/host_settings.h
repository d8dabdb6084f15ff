// The settings a host gives the offices of one application, as values rather
// than through the process's environment (which other threads read while a
// host's worker would write it). They travel as one text record, a
// "name=value" line each, through the control's ambient property and
// Application.OfficeSettings, so that the control passes them on without
// knowing them. A name the record leaves out keeps the environment's value
// (or the default), which stays the operator's override.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pressmark::office {

struct HostOfficeSettings {
    std::optional<std::string> links;          // "none", "beside" or "all"
    std::optional<double> deckTimeoutSeconds;  // > 0
    std::optional<std::size_t> memoryMiB;      // > 0
    std::optional<std::size_t> recycleDecks;   // 0 for no limit
    std::optional<std::size_t> recycleMiB;     // 0 for no limit
    bool operator==(const HostOfficeSettings&) const = default;
};

inline std::string formatHostOfficeSettings(const HostOfficeSettings& settings) {
    std::string record;
    const auto line = [&record](std::string_view name, const std::string& value) {
        record.append(name).append("=").append(value).append("\n");
    };
    if (settings.links) line("links", *settings.links);
    if (settings.deckTimeoutSeconds) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, *settings.deckTimeoutSeconds).ptr;
        line("deck-timeout", std::string(text, end));
    }
    if (settings.memoryMiB) line("memory", std::to_string(*settings.memoryMiB));
    if (settings.recycleDecks) line("recycle", std::to_string(*settings.recycleDecks));
    if (settings.recycleMiB) line("recycle-memory", std::to_string(*settings.recycleMiB));
    return record;
}

// Nothing for a record with an unknown name, a malformed line or a value out
// of range: a host's mistake must not quietly fall back to other limits.
inline std::optional<HostOfficeSettings> parseHostOfficeSettings(std::string_view record) {
    HostOfficeSettings settings;
    const auto whole = [](std::string_view text, auto& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && error == std::errc() && end == text.data() + text.size();
    };
    while (!record.empty()) {
        const std::size_t newline = record.find('\n');
        const std::string_view line = record.substr(0, newline);
        record = newline == std::string_view::npos ? std::string_view() : record.substr(newline + 1);
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "links") {
            if (value != "none" && value != "beside" && value != "all") return std::nullopt;
            settings.links = std::string(value);
        } else if (name == "deck-timeout") {
            double seconds = 0;
            if (!whole(value, seconds) || !(seconds > 0)) return std::nullopt;
            settings.deckTimeoutSeconds = seconds;
        } else {
            std::size_t number = 0;
            if (!whole(value, number)) return std::nullopt;
            if (name == "memory" && number > 0)
                settings.memoryMiB = number;
            else if (name == "recycle")
                settings.recycleDecks = number;
            else if (name == "recycle-memory")
                settings.recycleMiB = number;
            else
                return std::nullopt;
        }
    }
    return settings;
}

}  // namespace pressmark::office
