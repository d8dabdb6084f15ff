#pragma once
// Whether the build has registered the slide-show control and the
// presentation application in its own class registry, which the tests that
// run the whole chain need.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace pressmark::testing {

// The build's registry (the build registers its modules there).
inline std::filesystem::path buildRegistry() { return std::filesystem::path(PRESSMARK_BINARY_DIR) / "classes.reg"; }

// Why the whole chain cannot run, or nothing when both modules are there.
inline std::optional<std::string> modulesMissing(const std::filesystem::path& registry = buildRegistry()) {
    std::string classes;
    if (std::ifstream in{registry}) classes.assign(std::istreambuf_iterator<char>(in), {});
    for (const char* needed : {"3F7A2C91-5B6E-4D08-9A1C-7E2B4D6F8A13", "PowerPoint.Application"}) {
        if (classes.find(needed) == std::string::npos)
            return "the slide control or the office module is not registered in " + registry.string() +
                   " (build with PRESSMARK_BUILD_CONTROL and PRESSMARK_BUILD_OFFICE on)";
    }
    return std::nullopt;
}

}  // namespace pressmark::testing
