// Which hidden export folders a run may take for abandoned. Where locks are
// not shared between machines (NFS with local_lock=flock or nolock), a live
// run elsewhere holds no lock this machine sees: the folders below are all
// unlocked, as they would look from here.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "pressmark/app/conversion.h"
#include "pressmark/app/export_folders.h"
#include "pressmark/testsupport/temp_folder.h"
#include "pressmark/testsupport/test_files.h"

namespace pressmark {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A process id that no process has now: a child that has ended and been reaped.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// This process's tag with its fields replaced: "h<machine>-p<pid>-s<start>-".
std::string Tag(const std::string& machine, const std::string& pid, const std::string& start) {
    return "h" + machine + "-p" + pid + "-s" + start + "-";
}

struct TOwnTag {
    std::string machine, pid, start;
};

TOwnTag OwnTag() {
    const std::string tag = ExportFolderOwnerTag();  // h<16>-p<pid>-s<start>-
    const auto p = tag.find("-p"), s = tag.find("-s", p + 2);
    return {tag.substr(1, p - 1), tag.substr(p + 2, s - p - 2), tag.substr(s + 2, tag.size() - s - 3)};
}

// One slide, like the office's export.
class OneSlideExporter final : public ISlideExporter {
public:
    bool InitControl() override { return true; }
    bool LoadFile(const std::string&) override { return true; }
    bool Export(const std::string&, const std::string& folder, const std::string&, std::int16_t,
                std::int16_t) override {
        testing::WriteBmp(fs::path(folder) / "Slide1.BMP", 8, 6);
        return true;
    }
    void Quit() override {}
    std::int16_t GetSlideCount() override { return 1; }
};

TEST(ExportFolders, OnlyProvablyDeadMakersLoseTheirFolders) {
    TempFolder dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const TOwnTag own = OwnTag();
    ASSERT_EQ(own.machine.size(), 16u);
    ASSERT_EQ(own.pid, std::to_string(::getpid()));
    const std::string otherMachine = own.machine == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
    const std::string dead = std::to_string(DeadProcess());
    const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);

    struct Case {
        const char* what;
        std::string tag;  // after the prefix, before the random part
        bool aged;        // untouched for longer than kAbandonedExportAge
        bool removed;
    };
    const Case cases[] = {
        {"another machine's live run", Tag(otherMachine, "4242", "99"), false, false},
        {"another machine's run, a day untouched", Tag(otherMachine, "4242", "99"), true, true},
        {"this machine, its maker gone", Tag(own.machine, dead, own.start), false, true},
        {"this machine, its maker alive", Tag(own.machine, own.pid, own.start), false, false},
        {"this machine, its process id now another process's", Tag(own.machine, own.pid, own.start + "1"), false, true},
        {"no maker in the name (an older run)", "", false, false},
        {"no maker in the name, a day untouched", "", true, true},
    };
    std::map<std::string, const Case*> folders;
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = std::string(ExportFolderPrefix) + c.tag + "case" + std::to_string(n++);
        fs::create_directories(out / name);
        testing::WriteBmp(out / name / "Slide1.BMP", 8, 6);
        if (c.aged) fs::last_write_time(out / name, twoDaysAgo);
        folders[name] = &c;
        EXPECT_EQ(ProvablyAbandoned(out / name), c.removed) << c.what;
    }

    // A run into that destination sweeps as the rule says, and the live
    // runs' slides stay as they were.
    std::vector<TJob> jobs = MakeJobs({(dir / "deck.ppt").string()});
    testing::WriteText(dir / "deck.ppt", "presentation");
    TConversionOptions options;
    options.Destination = out.string();
    IProgressSink quiet;
    const auto summary = RunConversion(
        jobs, options, [] { return std::make_unique<OneSlideExporter>(); }, quiet);
    EXPECT_EQ(summary.Completed, 1u) << jobs[0].Reason;
    for (const auto& [name, c] : folders) {
        EXPECT_EQ(!fs::exists(out / name), c->removed) << c->what;
        if (!c->removed) {
            EXPECT_TRUE(fs::exists(out / name / "Slide1.BMP")) << c->what;
        }
    }
    // The run's own folder carried its maker and went with the deck.
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(ExportFolderPrefix)) {
            EXPECT_TRUE(folders.count(name)) << name;
        }
    }
}

}  // namespace
}  // namespace pressmark
