/*
 * Tests replaceFile, ReplacementFile and writeAllAt in a new temporary folder for each test. Each
 * test checks both the target's contents and that no hidden temporary file is left beside it. A
 * child process with a file-size limit makes a write fail part-way.
 */
#include "pressmark/base/file_writes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pressmark/base/temporary.h"

namespace {

namespace fs = std::filesystem;
using namespace pressmark;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sorted names of the folder's entries, hidden ones included, so that a leftover temporary
// file shows up in the comparison.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileWrites : public ::testing::Test {
protected:
    // Each test gets its own folder, removed with its contents when the fixture goes; the
    // constructor throws if the folder cannot be made.
    TemporaryFolder folder_{(temporaryBase() / "pressmark-base-test-").string(), "a test folder"};
    fs::path target_ = fs::path(folder_.path()) / "out.reg";
};

TEST_F(FileWrites, ReplaceFilePutsTheWholeContentsInPlace) {
    std::ofstream(target_) << "old";
    ASSERT_FALSE(replaceFile(target_.string(), "new contents\n", 0640));
    EXPECT_EQ(readFile(target_), "new contents\n");
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    // The mode is set with fchmod and so is not narrowed by the umask, which is why exactly 0640
    // comes back.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(folder_.path()), std::vector<std::string>{"out.reg"}) << "a temporary file was left";
}

TEST_F(FileWrites, ReplaceFileInAMissingFolderSaysSoAndMakesNothing) {
    // The missing parent folder makes mkostemp fail, so the failure is at the Create step with
    // ENOENT and nothing appears in the existing folder.
    const auto failure = replaceFile((fs::path(folder_.path()) / "none" / "out.reg").string(), "x", 0644);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, ReplacementFile::Step::Create);
    EXPECT_EQ(failure->error, ENOENT);
    EXPECT_TRUE(namesIn(folder_.path()).empty());
}

// A write that the file system refuses part-way (here the file size limit,
// as a full disk would) is reported, and the old file stays as it was.
TEST_F(FileWrites, AWriteCutShortLeavesTheOldFile) {
    std::ofstream(target_) << "old";
    // The limit is set in a child process so that the test process keeps its own; the child
    // reports its result through its exit status.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 1 MiB against a 1024-byte limit: the first write stops short, writeAll writes again, and
        // that write fails with EFBIG, which replaceFile reports as the Write step after it
        // removes the temporary file.
        const auto failure = replaceFile(target_.string(), std::string(1 << 20, 'x'), 0644);
        ::_exit(failure && failure->step == ReplacementFile::Step::Write && failure->error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the short write was not reported";
    EXPECT_EQ(readFile(target_), "old");
    EXPECT_EQ(namesIn(folder_.path()), std::vector<std::string>{"out.reg"}) << "a temporary file was left";
}

TEST_F(FileWrites, AnUncommittedReplacementLeavesNothing) {
    {
        ReplacementFile file(target_.string(), 0644);
        ASSERT_FALSE(file.createFailure());
        // The file is written but never committed, so leaving the scope runs abandon() through the
        // destructor.
        ASSERT_EQ(writeAll(file.fd(), std::string_view("half")), 0);
        EXPECT_TRUE(fs::exists(file.temporaryPath()));
    }
    EXPECT_TRUE(namesIn(folder_.path()).empty());
}

TEST_F(FileWrites, WriteAllAtWritesAtTheOffset) {
    const UniqueFd fd(::open(target_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    const std::uint8_t bytes[] = {'a', 'b'};
    // Writing at offset 3 of an empty file leaves three zero bytes before the data, so the file
    // reads back as five bytes.
    ASSERT_EQ(writeAllAt(fd.get(), bytes, 3), 0);
    EXPECT_EQ(readFile(target_), std::string("\0\0\0ab", 5));
    // An invalid descriptor returns pwrite's errno.
    EXPECT_EQ(writeAllAt(-1, bytes, 0), EBADF);
}

}  // namespace
