#pragma once
// Shared fixtures: a private registry file per test (PRESSMARK_CLASSES_REG
// points at it, never at the user's, and no machine file lies beneath unless
// a test sets one), and the module lock count of the test program, which must
// be back where it was when a test ends (leaked objects fail).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "pressmark/platform/com.h"
#include "pressmark/testsupport/temp_registry.h"

namespace pmtest {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class TempRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.emplace();
        locksAtStart_ = pressmark::platform::ModuleLockCount();
    }
    void TearDown() override {
        EXPECT_EQ(pressmark::platform::ModuleLockCount(), locksAtStart_) << "objects of the test program leaked";
        registry_.reset();
    }
    const std::filesystem::path& dir() const { return registry_->folder(); }
    std::filesystem::path file() const { return registry_->file(); }
    pressmark::platform::RegKey root() const { return pressmark::platform::RegKey::classesRoot(file()); }

private:
    std::optional<pressmark::testing::TempRegistry> registry_;
    long locksAtStart_ = 0;
};

}  // namespace pmtest
