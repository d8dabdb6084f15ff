#pragma once
// A class registry of the test's own: PRESSMARK_CLASSES_REG points at a file
// in a scratch folder and PRESSMARK_MACHINE_CLASSES_REG is unset, so nothing
// the test registers reaches the user's registry and no machine-wide file lies
// beneath. Both variables are as they were again when it goes.
#include <filesystem>
#include <optional>

#include "pressmark/testsupport/environment.h"
#include "pressmark/testsupport/temp_folder.h"

namespace pressmark::testing {

class TempRegistry {
public:
    TempRegistry()
        : folder_("pressmark-registry"),
          user_("PRESSMARK_CLASSES_REG", file().string()),
          machine_("PRESSMARK_MACHINE_CLASSES_REG", std::nullopt) {}
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // The registry file (not there until something is registered).
    std::filesystem::path file() const { return folder_ / "classes.reg"; }
    // Its folder, where a test may put files of its own (a machine-wide file).
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    TempFolder folder_;
    ScopedEnv user_;
    ScopedEnv machine_;
};

}  // namespace pressmark::testing
