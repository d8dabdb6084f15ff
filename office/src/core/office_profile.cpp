#include "office_profile.h"

#include "office_error.h"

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

void prepareProfile(const std::string& profileDir, LinkPolicy links) {
    const fs::path user = fs::path(profileDir) / "user";
    std::error_code ec;
    fs::create_directories(user, ec);
    const fs::path settings = user / "registrymodifications.xcu";
    std::ofstream out(settings, std::ios::binary | std::ios::trunc);
    out << profileSettings(installedOfficeVersion(), links);
    out.flush();
    if (ec || !out)
        throw WriteError(settings.string(), std::string("cannot prepare the office's profile: ") +
                                                (ec ? ec.message() : std::strerror(errno)));
}

}  // namespace pressmark::office
