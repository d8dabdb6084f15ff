#pragma once
// The private profile an office of ours starts with.
//
// An office run only headless never records which version last used its
// profile (the GUI does that when it first shows a document), so every start
// counts as the first after an upgrade and runs the graphics self-tests
// again: about three seconds of drawing into off-screen bitmaps before the
// office answers. A profile that already names the installed version skips
// them and starts in a fraction of a second.
#include "office_process.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pressmark::office {

// The installed office's "major.minor" version as its own configuration
// states it (share/registry/main.xcd beside the program folder), read once.
std::optional<std::string> installedOfficeVersion();

// The version named in a configuration file's text: the value of the first
// "ooSetupVersion" property. Separate for tests.
std::optional<std::string> setupVersionFromConfiguration(const std::string& text);

// The user settings of a new profile: the installed version as the last one
// used (without a known version the office only starts more slowly), and
// the security settings for decks from strangers: no macros, and no links
// followed under LinkPolicy::None.
std::string profileSettings(const std::optional<std::string>& version, LinkPolicy links);

// The office's build as its version file (program/versionrc) names it: the
// value of "buildid=". Separate for tests.
std::optional<std::string> buildIdFromVersionFile(const std::string& text);

// True when the installed office brings extensions for a new profile to
// register, or its build cannot be told.
bool installationHasExtensions();

// Writes a file of a new profile whole; throws WriteError.
void writeProfileFile(const std::filesystem::path& file, const std::string& text);

// Writes those settings into a new, empty profile folder, and marks its
// extensions as synchronised when the installation has none to register, so
// that the office does not restart itself once on its first start; with
// `slideScan`, installs our component for the office to load
// (office_scan.h). Throws WriteError.
void prepareProfile(const std::string& profileDir, LinkPolicy links, bool slideScan);

}  // namespace pressmark::office
