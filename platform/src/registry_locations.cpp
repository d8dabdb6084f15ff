// Where the registry files are: the user's, the machine's, and the build
// tree's for programs started from it.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "pressmark/platform/registry.h"

namespace pressmark::platform {
namespace {

// An unset variable and an empty one both count as not set.
bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

std::filesystem::path classesRegistryPath() {
    if (isSet("PRESSMARK_CLASSES_REG")) return std::getenv("PRESSMARK_CLASSES_REG");
    std::filesystem::path dataHome;
    // XDG_DATA_HOME is used only when it is absolute; otherwise the base is $HOME/.local/share, or
    // /.local/share without HOME, e.g. HOME=/h gives /h/.local/share/pressmark/classes.reg.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        dataHome = xdg;
    } else {
        const char* home = std::getenv("HOME");
        dataHome = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
    }
    return dataHome / "pressmark" / "classes.reg";
}

void useBuildTreeRegistry(const std::filesystem::path& buildTree) {
    // An explicit PRESSMARK_CLASSES_REG always wins, and setenv below does not overwrite one
    // either.
    if (isSet("PRESSMARK_CLASSES_REG")) return;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto tree = std::filesystem::weakly_canonical(buildTree, error);
    if (error || tree.empty()) return;
    // The program is inside the tree when the tree's path components are a prefix of its path:
    // tree /b contains /b/bin/tool but not /bx/tool.
    const bool inTree = std::mismatch(tree.begin(), tree.end(), program.begin(), program.end()).first == tree.end();
    const auto registry = tree / "classes.reg";
    if (inTree && std::filesystem::exists(registry, error)) ::setenv("PRESSMARK_CLASSES_REG", registry.c_str(), 0);
}

std::filesystem::path machineClassesRegistryPath() {
    if (isSet("PRESSMARK_MACHINE_CLASSES_REG")) return std::getenv("PRESSMARK_MACHINE_CLASSES_REG");
    return "/var/lib/pressmark/classes.reg";
}

std::filesystem::path mergedMachineRegistryPath() {
    // When the user file is overridden and the machine file is not, there is no machine layer at
    // all.
    if (isSet("PRESSMARK_CLASSES_REG") && !isSet("PRESSMARK_MACHINE_CLASSES_REG")) return {};
    return machineClassesRegistryPath();
}

}  // namespace pressmark::platform
