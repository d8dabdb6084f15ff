/*
 * Tests that TemporaryFolder is removed at the end of its scope, outlives a move and a release,
 * and throws a WriteError when it cannot be created, and that openAnonymousFile makes a nameless
 * scratch file. Every folder is made under the system's temporary folder with a shared prefix.
 */
#include "pressmark/base/temporary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pressmark/base/errors.h"

namespace {

namespace fs = std::filesystem;
using namespace pressmark;

const std::string kPrefix = (temporaryBase() / "pressmark-base-test-").string();

TEST(TemporaryFolder, GoesWithItsContentsUnlessReleased) {
    std::string path;
    {
        TemporaryFolder folder(kPrefix, "a test folder");
        path = folder.path();
        fs::create_directory(fs::path(path) / "inner");
        std::ofstream(fs::path(path) / "inner" / "file") << "x";
        // The move empties the source, so the folder is removed only once, by the destructor of
        // the object it was moved to.
        TemporaryFolder moved = std::move(folder);
        EXPECT_TRUE(fs::is_directory(path)) << "a move removed the folder";
    }
    EXPECT_FALSE(fs::exists(path));

    TemporaryFolder kept(kPrefix, "a test folder");
    path = kept.release();
    EXPECT_TRUE(fs::is_directory(path));
    // A released folder is the caller's to remove.
    fs::remove_all(path);
}

TEST(TemporaryFolder, AFailureNamesThePatternAndTheReason) {
    try {
        TemporaryFolder folder(kPrefix + "missing/x-", "the slide folder");
        FAIL() << "made " << folder.path();
    } catch (const WriteError& e) {
        EXPECT_EQ(e.file(), kPrefix + "missing/x-XXXXXX");
        // mkdtemp fails with ENOENT because the missing parent folder is never created, and the
        // reason carries strerror's text for that error.
        EXPECT_EQ(e.reason(), "cannot create the slide folder: No such file or directory");
    }
    EXPECT_FALSE(TemporaryFolder::tryCreate(kPrefix + "missing/x-").valid());
}

TEST(AnonymousFile, HasNoNameAndHoldsData) {
    TemporaryFolder folder(kPrefix, "a test folder");
    const UniqueFd fd = openAnonymousFile(folder.path(), ".scratch-");
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), "data", 4, 0), 4);
    char back[4] = {};
    ASSERT_EQ(::pread(fd.get(), back, 4, 0), 4);
    EXPECT_EQ(std::string(back, 4), "data");
    // The folder stays empty because the file either never had a name or was unlinked at once.
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_FALSE(openAnonymousFile(folder.path() + "/missing", ".scratch-"));
}

}  // namespace
