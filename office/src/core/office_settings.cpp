// The office's settings: defaults, the environment's overrides, and what
// the sandbox makes of the link policy.
#include "office_process.h"

#include "office_sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace pressmark::office {
namespace {

// Parses seconds, fractions allowed, into milliseconds; e.g. "2.5" gives 2500 ms. Empty, zero,
// negative or non-numeric text gives nothing, and text after the number is ignored, unlike the two
// count parsers below.
std::optional<std::chrono::milliseconds> secondsFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (end == text || seconds <= 0) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The whole text must be a decimal number above zero, so "512MB" or "0" give nothing and the
// default stays.
std::optional<std::size_t> countFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || value == 0) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// A count where 0 means "no limit"; nothing when unset or not a number.
std::optional<std::size_t> limitFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Zero passes here, unlike in countFromEnvironment, so a variable can set a recycle limit to
    // 0.
    if (end == text || *end != '\0') return std::nullopt;
    return static_cast<std::size_t>(value);
}

}  // namespace

// Each variable overrides its default only when it parses; an unusable value is ignored without a
// message.
OfficeSettings OfficeSettings::fromEnvironment() {
    OfficeSettings settings;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_TIMEOUT")) settings.callTimeout = *v;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_START_TIMEOUT")) settings.startTimeout = *v;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_GRACE")) settings.graceTime = *v;
    if (auto v = limitFromEnvironment("PRESSMARK_OFFICE_RECYCLE")) settings.recycleAfterDecks = *v;
    if (auto v = limitFromEnvironment("PRESSMARK_OFFICE_RECYCLE_MB")) settings.recycleResidentMiB = *v;
    if (const char* text = std::getenv("PRESSMARK_ALLOW_LINKS"); text != nullptr && *text != '\0') {
        // A misspelt policy must not open the deck's links: only the three
        // names count, anything else keeps them closed.
        settings.links = parseLinkPolicy(text).value_or(LinkPolicy::None);
    }
    // Only the exact text "off" turns the sandbox off, so "OFF" or "0" leave it on. The warning is
    // printed at most once per process, however many settings are built.
    if (const char* text = std::getenv("PRESSMARK_OFFICE_SANDBOX"); text != nullptr && std::string(text) == "off") {
        settings.sandbox = false;
        static std::once_flag said;
        std::call_once(said, [] {
            std::fprintf(stderr,
                         "pressmark: the office's sandbox is off (PRESSMARK_OFFICE_SANDBOX=off): only the office's "
                         "own settings keep a deck's links from other files and the network\n");
        });
    }
    // Megabytes may be fractional; e.g. "1.5" gives 1572864 bytes. Zero, negative or unparsable
    // text keeps the default.
    if (const char* text = std::getenv("PRESSMARK_EXPORT_BUDGET_MB"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const double megabytes = std::strtod(text, &end);
        if (end != text && megabytes > 0) settings.exportBudget = static_cast<std::uint64_t>(megabytes * 1024 * 1024);
    }
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_BUSY_LIMIT")) settings.busyLimit = *v;
    if (auto v = secondsFromEnvironment("PRESSMARK_OFFICE_DECK_TIMEOUT")) settings.deckTimeout = *v;
    if (auto v = countFromEnvironment("PRESSMARK_OFFICE_MEMORY")) settings.memoryLimitMiB = *v;
    if (const char* text = std::getenv("PRESSMARK_OFFICE_SCAN"); text != nullptr && std::string(text) == "off")
        settings.slideScan = false;
    return settings;
}

OfficeSettings OfficeSettings::forHost(const HostOfficeSettings& host) {
    // Host values are applied over the environment's, so a host value wins over a variable for the
    // same setting. A host link policy outside the three names closes links, as the variable does.
    OfficeSettings settings = fromEnvironment();
    if (host.links) settings.links = parseLinkPolicy(*host.links).value_or(LinkPolicy::None);
    if (host.deckTimeoutSeconds)
        settings.deckTimeout = std::chrono::milliseconds(static_cast<long long>(*host.deckTimeoutSeconds * 1000));
    if (host.memoryMiB) settings.memoryLimitMiB = *host.memoryMiB;
    if (host.recycleDecks) settings.recycleAfterDecks = *host.recycleDecks;
    if (host.recycleMiB) settings.recycleResidentMiB = *host.recycleMiB;
    return settings;
}

std::optional<LinkPolicy> parseLinkPolicy(const std::string& text) {
    if (text == "none") return LinkPolicy::None;
    if (text == "beside") return LinkPolicy::Beside;
    if (text == "all") return LinkPolicy::All;
    return std::nullopt;
}

// Files are limited only when the sandbox is on, links are not all open, and the kernel offers
// both Landlock and no_new_privs.
bool OfficeSettings::limitsFiles() const {
    return sandbox && links != LinkPolicy::All && sandboxSupport().landlockAbi > 0 && sandboxSupport().noNewPrivs;
}

std::string OfficeSettings::missingWall() const {
    // With the sandbox off or every link followed, no wall is expected, so nothing is reported.
    // Otherwise the first lacking mechanism is named: Landlock, then no_new_privs, then the
    // network.
    if (!sandbox || links == LinkPolicy::All) return {};
    const SandboxSupport& support = sandboxSupport();
    if (support.landlockAbi == 0)
        return "Landlock (the kernel lacks it, or a container's system-call filter refuses it)";
    if (!support.noNewPrivs) return "no_new_privs, without which Landlock cannot be used";
    // The network is closed by a namespace of its own, by Landlock's TCP
    // rules or by the filter's refusal to connect.
    if (!support.network && support.landlockAbi < 4 && !support.syscallFilter)
        return "a network namespace, Landlock's network rules or a system-call filter";
    return {};
}

LinkPolicy OfficeSettings::linksFollowed() const {
    // Only Beside can be lowered: None and All are returned as set, and Beside stands whenever
    // limitsFiles holds.
    if (links != LinkPolicy::Beside || limitsFiles()) return links;
    // Without Landlock nothing keeps the office to the deck's folder once it
    // follows links, so it follows none.
    static std::once_flag said;
    std::call_once(said, [] {
        std::fprintf(stderr,
                     "pressmark: links beside a deck are not followed: the office cannot be "
                     "kept to the deck's folder here (Landlock is missing or the sandbox is off)\n");
    });
    return LinkPolicy::None;
}

bool OfficeSettings::sameWalls(const OfficeSettings& other) const {
    // startTimeout, graceTime and slideScan take part in neither this comparison nor sameOffice.
    return links == other.links && sandbox == other.sandbox && exportBudget == other.exportBudget;
}

bool OfficeSettings::sameOffice(const OfficeSettings& other) const {
    return sameWalls(other) && memoryLimitMiB == other.memoryLimitMiB && deckTimeout == other.deckTimeout &&
           recycleAfterDecks == other.recycleAfterDecks && recycleResidentMiB == other.recycleResidentMiB &&
           callTimeout == other.callTimeout && busyLimit == other.busyLimit;
}

}  // namespace pressmark::office
