#include "office_profile.h"

#include "office_error.h"
#include "office_scan.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pressmark::office {

namespace fs = std::filesystem;

std::optional<std::string> setupVersionFromConfiguration(const std::string& text) {
    const std::string property = "oor:name=\"ooSetupVersion\"";
    for (auto at = text.find(property); at != std::string::npos; at = text.find(property, at + 1)) {
        // The schema declares the property (empty, with a type) before the
        // data gives it a value; only an element whose content starts with
        // a value counts.
        const auto tagEnd = text.find('>', at);
        if (tagEnd == std::string::npos || text[tagEnd - 1] == '/') continue;
        const auto open = text.find_first_not_of(" \t\r\n", tagEnd + 1);
        if (open == std::string::npos || text.compare(open, 7, "<value>") != 0) continue;
        const auto first = open + 7;
        const auto close = text.find('<', first);
        if (close == std::string::npos || text.compare(close, 8, "</value>") != 0) continue;
        std::string version = text.substr(first, close - first);
        const bool plausible = !version.empty() && version.size() < 16 &&
                               version.find_first_not_of("0123456789.") == std::string::npos;
        if (plausible) return version;
    }
    return std::nullopt;
}

std::optional<std::string> installedOfficeVersion() {
    static const std::optional<std::string> version = [] {
        std::ifstream in(PRESSMARK_LO_PROGRAM "/../share/registry/main.xcd", std::ios::binary);
        if (!in) return std::optional<std::string>();
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return setupVersionFromConfiguration(text);
    }();
    return version;
}

std::string profileSettings(const std::optional<std::string>& version, LinkPolicy links) {
    const auto item = [](const char* path, const char* name, const std::string& value) {
        return std::string("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>" +
               value + "</value></prop></item>\n";
    };
    constexpr const char* scripting = "/org.openoffice.Office.Common/Security/Scripting";
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    if (version) text += item("/org.openoffice.Setup/Product", "ooSetupLastVersion", *version);
    // A deck's macros never run and nobody is asked about them: the highest
    // macro security with no trusted place and no trusted author, macros
    // switched off altogether, Basic never run, no plug-ins.
    text += item(scripting, "MacroSecurityLevel", "3");
    text += item(scripting, "DisableMacrosExecution", "true");
    text += item(scripting, "OfficeBasic", "0");
    text += item(scripting, "ExecutePlugins", "false");
    text += item(scripting, "SecureURL", "");
    // Event bindings a document brings along (its "on load" macro) are
    // dropped on load unless they are on an allowed list, which is empty.
    text += item(scripting, "CheckDocumentEvents", "true");
    text += item(scripting, "AllowedDocumentEventURLs", "");
    // Links out of a document that is not in a trusted place (none is) are
    // refused by the office itself: linked pictures, media and OLE objects
    // are neither read nor fetched. Under "beside" the office follows them
    // and Landlock keeps it to the deck's folder.
    text += item(scripting, "BlockUntrustedRefererLinks", links == LinkPolicy::None ? "true" : "false");
    text += "</oor:items>\n";
    return text;
}

std::optional<std::string> buildIdFromVersionFile(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("buildid=")) {
            std::string id = line.substr(8);
            const bool plausible = !id.empty() && id.size() < 64 && id.find_first_of("$/\\") == std::string::npos;
            return plausible ? std::optional<std::string>(id) : std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

namespace {

// The installed office's build, and whether it brings extensions of its own
// to register in each new profile; read once.
struct InstalledExtensions {
    std::optional<std::string> buildId;
    bool any = true;
};

const InstalledExtensions& installedExtensions() {
    static const InstalledExtensions found = [] {
        InstalledExtensions result;
        std::ifstream in(PRESSMARK_LO_PROGRAM "/versionrc", std::ios::binary);
        if (in) result.buildId = buildIdFromVersionFile({std::istreambuf_iterator<char>(in), {}});
        // Extensions come with the installation (share/extensions) or were
        // added for all users (share/uno_packages/cache/uno_packages); an
        // unreadable folder counts as one that holds some.
        const auto holdsSome = [](const fs::path& folder) {
            std::error_code ec;
            if (!fs::exists(folder, ec)) return static_cast<bool>(ec);
            const bool empty = fs::is_empty(folder, ec);
            return !empty || static_cast<bool>(ec);
        };
        const fs::path share = PRESSMARK_LO_PROGRAM "/../share";
        result.any = holdsSome(share / "extensions") || holdsSome(share / "uno_packages/cache/uno_packages");
        return result;
    }();
    return found;
}

}  // namespace

bool installationHasExtensions() { return installedExtensions().any || !installedExtensions().buildId; }

void writeProfileFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out)
        throw WriteError(file.string(), std::string("cannot prepare the office's profile: ") + std::strerror(errno));
}

void prepareProfile(const std::string& profileDir, LinkPolicy links, bool slideScan) {
    const fs::path user = fs::path(profileDir) / "user";
    std::error_code ec;
    fs::create_directories(user, ec);
    if (ec) throw WriteError(user.string(), "cannot prepare the office's profile: " + ec.message());
    // A new profile has its extensions synchronised with the installation's
    // on its first start, after which the office ends itself (exit status
    // 81) and has to be started again: about 0.3 s of every office start.
    // An installation that brings no extensions has nothing to synchronise,
    // so the profile says it is done for this build; one that brings some
    // gets them registered by the office as always.
    if (!installationHasExtensions()) {
        const fs::path extensions = user / "extensions";
        for (const char* repository : {"bundled", "shared"}) {
            fs::create_directories(extensions / repository, ec);
            if (ec)
                throw WriteError((extensions / repository).string(),
                                 "cannot prepare the office's profile: " + ec.message());
            writeProfileFile(extensions / repository / "lastsynchronized", "1");
        }
        writeProfileFile(extensions / "buildid", *installedExtensions().buildId);
    }
    writeProfileFile(user / "registrymodifications.xcu", profileSettings(installedOfficeVersion(), links));
    if (slideScan) installSlideScan(user);
}

}  // namespace pressmark::office
