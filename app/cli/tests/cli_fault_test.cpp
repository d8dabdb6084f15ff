// The command line under faults: offices that crash or freeze in the middle
// of a deck, interruptions, a full device, the same names written again and
// by two runs at once, and a run resumed after an interruption. Each runs the
// real program on generated decks and looks at what it left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "pressmark/testsupport/test_files.h"
#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/eventually.h"
#include "pressmark/testsupport/modules.h"
#include "exit_status.h"
#include "run_record.h"

namespace pressmark::cli {
namespace {

namespace fs = std::filesystem;
using pressmark::testing::Eventually;
using pressmark::testing::PdfPageCount;
using pressmark::testing::RunProgram;
using pressmark::testing::Stderr;
using pressmark::testing::TempFolder;

struct ProcStat {
    std::string name;
    char state = '?';
    pid_t parent = 0;
};

std::optional<ProcStat> ReadStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcStat stat;
    stat.name = text.substr(open + 1, close - open - 1);
    long parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &stat.state, &parent) != 2) return std::nullopt;
    stat.parent = static_cast<pid_t>(parent);
    return stat;
}

// The live offices the program `parent` started.
std::vector<pid_t> OfficesOf(pid_t parent) {
    std::vector<pid_t> offices;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = ReadStat(std::stoi(name));
        if (stat && stat->name == "soffice.bin" && stat->parent == parent && stat->state != 'Z')
            offices.push_back(std::stoi(name));
    }
    return offices;
}

// The office that holds `file` open (the deck it is rendering).
std::optional<pid_t> OfficeWith(pid_t parent, const fs::path& file) {
    for (const pid_t office : OfficesOf(parent)) {
        std::error_code ec;
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(office) + "/fd", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            // The office may hold a copy of the deck in its own folder (the
            // sandbox's inbox), with the same name.
            const fs::path open = fs::read_symlink(it->path(), ignored);
            if (open == file ||
                (open.filename() == file.filename() && open.string().find("/deck-") != std::string::npos))
                return office;
        }
    }
    return std::nullopt;
}

// The socket files a process listens on, from its descriptors and
// /proc/net/unix.
std::set<std::string> SocketFilesOf(pid_t pid) {
    std::set<std::string> inodes, sockets;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(it->path(), ignored).string();
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream unixSockets("/proc/net/unix");
    for (std::string line; std::getline(unixSockets, line);) {
        std::istringstream fields(line);
        std::string skip, inode, path;
        for (int i = 0; i < 6; ++i) fields >> skip;
        fields >> inode >> path;
        if (inodes.count(inode) && path.starts_with("/")) sockets.insert(path);
    }
    return sockets;
}

bool AllThreadsStopped(pid_t pid) {
    std::error_code ec;
    bool any = false;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string text;
        std::getline(in, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos || text[close + 2] != 'T') return false;
        any = true;
    }
    return any;
}

// Slide images an office has rendered so far into one hidden export folder
// of `output`: the most of any one, so that several decks at a time (and a
// deck whose document is being written) do not add up. At 5 and more it is
// long.ppt's, as the other decks have at most 3 slides.
std::size_t RenderedSlides(const fs::path& output) {
    std::map<std::string, std::size_t> perFolder;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(output, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string();
        const auto at = path.find("/.pressmark-export-");
        if (at != std::string::npos && it->path().extension() == ".BMP")
            ++perFolder[path.substr(0, path.find('/', at + 1))];
    }
    std::size_t most = 0;
    for (const auto& [folder, count] : perFolder) most = std::max(most, count);
    return most;
}

// Everything in a folder tree, as relative paths.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A run of the command line: its arguments and the environment it gets.
struct Invocation {
    std::vector<std::string> argv;
    pressmark::testing::EnvChanges env;
};

pressmark::testing::ProgramRun RunToEnd(const Invocation& command) {
    return RunProgram(command.argv, Stderr::Merge, command.env);
}

// The program running in the background, its output going to a file.
class Program : public pressmark::testing::ChildProgram {
public:
    Program(const Invocation& command, const fs::path& log) : ChildProgram(command.argv, log, command.env), log_(log) {}
    std::string Output() const { return error().empty() ? ReadAll(log_) : error(); }

private:
    fs::path log_;
};

class OfficeFaults : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = pressmark::testing::modulesMissing()) GTEST_SKIP() << *missing;
        fs::create_directories(dir / "tmp");
    }
    // The command that converts `decks`; the offices' profiles go to our own
    // temporary folder, so that what they leave can be seen.
    Invocation Command(const std::vector<fs::path>& decks, const std::vector<std::string>& options,
                       const pressmark::testing::EnvChanges& environment = {}) const {
        Invocation command{{SLIDEPRESS_CLI},
                           {{"PRESSMARK_CLASSES_REG", registry.string()}, {"TMPDIR", (dir / "tmp").string()}}};
        command.argv.insert(command.argv.end(), decks.begin(), decks.end());
        command.argv.push_back("--no-progress-bar");
        command.argv.insert(command.argv.end(), options.begin(), options.end());
        command.env.insert(command.env.end(), environment.begin(), environment.end());
        return command;
    }
    static fs::path deck(const std::string& name) { return pressmark::testing::testDeck(name); }
    const fs::path registry = pressmark::testing::buildRegistry();
    TempFolder dir;
};

// The office is killed, crashes or freezes while it renders the first of
// three decks: that deck fails saying what happened and while doing what,
// the two after it are converted by a fresh office, and nothing of the
// failed deck is left. With two workers, the one whose office failed goes
// on converting too.
TEST_F(OfficeFaults, AFailedOfficeCostsOneDeck) {
    struct Case {
        const char* name;
        int signal;
        int jobs;
        // Each entry: texts of which the failure line holds at least one.
        std::vector<std::vector<std::string>> says;
    };
    const Case cases[] = {
        {"killed", SIGKILL, 1, {{"the office crashed while rendering slide "}, {"(signal 9)"}}},
        // The office catches SIGSEGV in a handler of its own, which may end
        // it with SIGABRT or, on a busy machine, not end it within the wait.
        {"segmentation fault",
         SIGSEGV,
         1,
         {{"the office crashed while rendering slide ", "the office stopped answering while rendering slide "},
          {"(signal ", "; it was ended after 3 s"}}},
        {"frozen", SIGSTOP, 1, {{"the office stopped answering while rendering slide "}, {"; it was ended after 3 s"}}},
        {"killed, two workers", SIGKILL, 2, {{"the office crashed while rendering slide "}, {"(signal 9)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        // A short wait for the frozen office keeps the test quick; the
        // default is 30 s.
        std::vector<fs::path> decks{deck("long.ppt"), deck("text.ppt"), deck("a4.odp")};
        if (c.jobs == 2) decks.insert(decks.end(), {deck("text.pps"), deck("wide.ppsx"), deck("portrait.ppt")});
        Program run(Command(decks, {"--jobs", std::to_string(c.jobs), "-o", out}, {{"PRESSMARK_OFFICE_TIMEOUT", "3"}}),
                    dir / "log");
        ASSERT_TRUE(Eventually([&] { return RenderedSlides(out) >= 5; }, 120)) << run.Output();
        const auto office = OfficeWith(run.pid(), deck("long.ppt"));
        ASSERT_TRUE(office) << run.Output();
        const std::vector<pid_t> offices{*office};
        ::kill(offices[0], c.signal);
        ASSERT_EQ(run.Wait(), 1) << run.Output();
        const std::string output = run.Output();
        const std::size_t converted = decks.size() - 1;
        EXPECT_NE(output.find(std::to_string(converted) + " of " + std::to_string(decks.size()) +
                              " presentations converted"),
                  std::string::npos)
            << output;
        const auto failed = output.find("failed:  " + deck("long.ppt").string() + ": ");
        ASSERT_NE(failed, std::string::npos) << output;
        const std::string line = output.substr(failed, output.find('\n', failed) - failed);
        for (const auto& anyOf : c.says)
            EXPECT_TRUE(std::any_of(anyOf.begin(), anyOf.end(),
                                    [&](const std::string& words) { return line.find(words) != std::string::npos; }))
                << anyOf.front() << " in: " << line;
        EXPECT_EQ(PdfPageCount(out / "text.pdf"), 2);
        EXPECT_EQ(PdfPageCount(out / "a4.pdf"), 2);
        for (const auto& other : decks) {
            if (other == deck("long.ppt")) continue;
            const std::string name = other.stem().string();
            EXPECT_GT(PdfPageCount(out / (name + ".pdf")), 0) << name;
        }
        EXPECT_FALSE(fs::exists(out / "long.pdf"));
        EXPECT_FALSE(fs::exists(out / "long"));
        for (const auto& entry : Listing(out)) EXPECT_FALSE(entry.starts_with(".")) << entry;
        EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{}) << "the offices' profiles";
        ::kill(offices[0], SIGCONT);
    }
}

// The office is killed, crashes, aborts or freezes right after the last
// slide image of the first deck appears, while that presentation is closed:
// at most the deck it was working on fails, and every deck after it is
// converted by an office that answers, never handed to the dead one. Each
// moment five times, since where the signal lands varies.
TEST_F(OfficeFaults, AnOfficeThatEndsAfterTheLastSlideCostsAtMostItsDeck) {
    struct Case {
        const char* name;
        int signal;
    };
    const Case cases[] = {{"killed", SIGKILL},
                          {"segmentation fault", SIGSEGV},
                          {"abort", SIGABRT},
                          {"frozen", SIGSTOP}};
    const std::vector<fs::path> decks{deck("text.ppt"), deck("a4.odp"), deck("wide.ppsx")};
    std::map<std::string, int> failedDecks;
    for (const auto& c : cases) {
        for (int round = 1; round <= 5; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            const fs::path out = dir / (std::string(c.name) + std::to_string(round));
            Program run(Command(decks, {"--jobs", "1", "-o", out}, {{"PRESSMARK_OFFICE_TIMEOUT", "3"}}), dir / "log");
            // text.ppt has two slides; the office exports them one by one.
            ASSERT_TRUE(Eventually([&] { return RenderedSlides(out) >= 2; }, 120)) << run.Output();
            const auto offices = OfficesOf(run.pid());
            ASSERT_EQ(offices.size(), 1u) << run.Output();
            ::kill(offices[0], c.signal);
            const int status = run.Wait();
            ::kill(offices[0], SIGCONT);
            const std::string output = run.Output();
            std::size_t failures = 0;
            for (std::size_t at = 0; (at = output.find("  failed:  ", at)) != std::string::npos; ++at) ++failures;
            EXPECT_LE(failures, 1u) << output;
            EXPECT_EQ(status, failures == 0 ? 0 : 1) << output;
            for (const auto& d : decks) {
                const std::string stem = d.stem().string();
                const auto failed = output.find("failed:  " + d.string() + ": ");
                if (failed != std::string::npos) {
                    ++failedDecks[stem];
                    const std::string line = output.substr(failed, output.find('\n', failed) - failed);
                    EXPECT_NE(line.find("the office"), std::string::npos) << line;
                    EXPECT_EQ(line.find("had ended and cannot continue"), std::string::npos)
                        << "handed to a dead office: " << line;
                    EXPECT_FALSE(fs::exists(out / (stem + ".pdf")));
                } else {
                    EXPECT_EQ(PdfPageCount(out / (stem + ".pdf")), 2) << stem << "\n" << output;
                }
            }
            for (const auto& entry : Listing(out)) EXPECT_FALSE(entry.starts_with(".")) << entry;
            EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{}) << "the offices' profiles";
        }
    }
    for (const auto& [stem, count] : failedDecks) std::cout << stem << " failed in " << count << " of 20 runs\n";
}

// An office that freezes or dies while it starts: the deck fails within the
// call timeout (3 s here) saying which, not with the words of an office that
// could not be found, and the next deck gets an office that starts.
TEST_F(OfficeFaults, AnOfficeThatFailsToStartSaysHow) {
    struct Case {
        const char* name;
        int signal;
        const char* says;
    };
    const Case cases[] = {
        {"frozen", SIGSTOP, "the office did not answer within 3 s while starting"},
        {"killed", SIGKILL, "the office ended during start-up (signal 9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        Program run(Command({deck("text.ppt"), deck("a4.odp")}, {"--jobs", "1", "-o", out},
                            {{"PRESSMARK_OFFICE_TIMEOUT", "3"}}),
                    dir / "log");
        std::vector<pid_t> offices;
        ASSERT_TRUE(Eventually([&] { return !(offices = OfficesOf(run.pid())).empty(); }, 60)) << run.Output();
        ::kill(offices[0], c.signal);
        const auto signalled = std::chrono::steady_clock::now();
        EXPECT_EQ(run.Wait(), 1) << run.Output();
        ::kill(offices[0], SIGCONT);
        std::cout << c.name
                  << " at start-up: the run ended " +
                         std::to_string(
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count()) +
                         " s after the signal\n";
        const std::string output = run.Output();
        const auto failed = output.find("failed:  " + deck("text.ppt").string() + ": ");
        ASSERT_NE(failed, std::string::npos) << output;
        const std::string line = output.substr(failed, output.find('\n', failed) - failed);
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(PdfPageCount(out / "a4.pdf"), 2) << output;
        EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{}) << "the offices' profiles";
    }
}

// Ctrl-C while the document of a deck of big slides (3200 x 2400, 23 MB an
// image) is written: the run ends without waiting for its images to be
// removed, and the next run into the same folder leaves nothing hidden.
TEST_F(OfficeFaults, AStopWithBigSlidesEndsAtOnceAndTheNextRunLeavesNothing) {
    const fs::path out = dir / "out";
    Program run(Command({deck("text.pps")}, {"--jobs", "1", "-o", out, "--resolution", "3200x2400"}), dir / "log");
    // The document is written under a hidden temporary name in the export
    // folder until it is complete.
    const auto writing = [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename().string().starts_with(".document.pdf.")) return true;
        return false;
    };
    ASSERT_TRUE(Eventually(writing, 120)) << run.Output();
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(run.pid(), SIGINT);
    EXPECT_EQ(run.Wait(), kExitTryAgain) << run.Output();
    std::cout << "Ctrl-C while writing 3200 x 2400 slides: ended after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count() << " s\n";
    EXPECT_NE(run.Output().find("aborted: " + deck("text.pps").string()), std::string::npos) << run.Output();
    const auto next = RunToEnd(Command({deck("text.ppt")}, {"-o", out}));
    EXPECT_EQ(next.status, 0) << next.output;
    for (const auto& entry : Listing(out)) EXPECT_FALSE(entry.starts_with(".")) << entry;
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
}

// Ctrl-C (and the other stop signals) while the office is frozen in the
// middle of a deck: the run ends at once, without waiting for the office's
// watchdog, with exit status 1, every unfinished deck reported aborted and
// the output and temporary folders as they were before the run, the office's
// socket files included.
TEST_F(OfficeFaults, AStopEndsTheRunAtOnceAndLeavesNothing) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path out = dir / ("out" + std::to_string(signal));
        fs::create_directories(out / "long");
        pressmark::testing::WriteText(out / "long" / "notes.txt", "kept");
        const auto before = Listing(out);
        Program run(Command({deck("long.ppt"), deck("text.ppt")}, {"--jobs", "1", "-o", out}), dir / "log");
        ASSERT_TRUE(Eventually([&] { return RenderedSlides(out) >= 5; }, 120)) << run.Output();
        const auto offices = OfficesOf(run.pid());
        ASSERT_EQ(offices.size(), 1u);
        // The office's own socket files, from the sockets it holds open.
        const auto sockets = SocketFilesOf(offices[0]);
        EXPECT_FALSE(sockets.empty());
        ::kill(offices[0], SIGSTOP);
        ASSERT_TRUE(Eventually([&] { return AllThreadsStopped(offices[0]); }, 5));
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(run.pid(), signal);
        EXPECT_EQ(run.Wait(), kExitTryAgain) << run.Output();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        std::cout << strsignal(signal) << " with a frozen office: ended after " << took << " s\n";
        EXPECT_LT(took, 10.0) << "waited for the office";
        const std::string output = run.Output();
        EXPECT_NE(output.find("aborted: " + deck("long.ppt").string()), std::string::npos) << output;
        EXPECT_NE(output.find("aborted: " + deck("text.ppt").string()), std::string::npos) << output;
        EXPECT_EQ(Listing(out), before);
        EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
        for (const auto& socket : sockets) EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket;
        EXPECT_TRUE(Eventually([&] { return ::kill(offices[0], 0) != 0; }, 5)) << "the office lives on";
    }
}

// A run killed outright (SIGKILL: nothing of it can clean up) leaves its
// hidden export folder, its office's profile and the office's socket files;
// the next run into the same places removes them, but not a folder of the
// same kind that a live run holds.
TEST_F(OfficeFaults, TheNextRunRemovesWhatAKilledRunLeft) {
    const fs::path out = dir / "out";
    fs::create_directories(out / ".pressmark-export-live");
    const int live = ::open((out / ".pressmark-export-live").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    Program killed(Command({deck("long.ppt")}, {"--jobs", "1", "-o", out}), dir / "log");
    ASSERT_TRUE(Eventually([&] { return RenderedSlides(out) >= 5; }, 120)) << killed.Output();
    const auto offices = OfficesOf(killed.pid());
    ASSERT_EQ(offices.size(), 1u);
    const auto sockets = SocketFilesOf(offices[0]);
    ::kill(killed.pid(), SIGKILL);
    killed.Wait();
    ASSERT_TRUE(Eventually([&] { return ::kill(offices[0], 0) != 0; }, 5)) << "the office outlived its program";
    std::set<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(out)) hidden.insert(entry.path().filename().string());
    EXPECT_EQ(hidden.size(), 2u) << "the killed run's export folder and the live one";
    EXPECT_NE(Listing(dir / "tmp"), std::set<std::string>{}) << "the killed office's profile";
    EXPECT_FALSE(sockets.empty());
    // Its socket files may be gone already (an office that learns of its
    // parent's death in time removes them); none may be left after the next run.

    const auto next = RunToEnd(Command({deck("text.ppt")}, {"-o", out}));
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(Listing(out), (std::set<std::string>{".pressmark-export-live", "text", "text/Slide1.BMP",
                                                   "text/Slide2.BMP", "text.pdf"}));
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    for (const auto& socket : sockets) EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket;
    ::close(live);
}

// A 20 MB output device fills up during a long deck: the deck fails saying
// the device is full, leaves nothing there, and the small deck after it is
// converted into the space the failed one gave back.
TEST_F(OfficeFaults, AFullDeviceFailsTheDeckInWordsAndTheNextOneConverts) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const fs::path small = dir / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=20m") != 0)
        GTEST_SKIP() << "cannot mount a 20 MB tmpfs here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    Program run(Command({deck("long.ppt"), deck("text.ppt")}, {"--jobs", "1", "-o", small}), dir / "log");
    EXPECT_EQ(run.Wait(), 1) << run.Output();
    const std::string output = run.Output();
    const auto failed = output.find("failed:  " + deck("long.ppt").string() + ": ");
    ASSERT_NE(failed, std::string::npos) << output;
    const std::string line = output.substr(failed, output.find('\n', failed) - failed);
    EXPECT_NE(line.find("no space left on the device"), std::string::npos) << line;
    EXPECT_NE(line.find(small.string()), std::string::npos) << "names the folder: " << line;
    EXPECT_EQ(PdfPageCount(small / "text.pdf"), 2);
    EXPECT_EQ(Listing(small), (std::set<std::string>{"text", "text/Slide1.BMP", "text/Slide2.BMP", "text.pdf"}));
}

// A name written again by a deck with fewer slides, and by two runs at once
// with different decks: each slide folder holds exactly its document's
// slides, and files of other kinds in it stay.
TEST_F(OfficeFaults, SlideFoldersHoldExactlyTheirDocumentsSlides) {
    for (const char* folder : {"three", "two"}) fs::create_directories(dir / folder);
    fs::copy_file(deck("text.pps"), dir / "three" / "deck.pps");  // 3 slides
    fs::copy_file(deck("text.ppt"), dir / "two" / "deck.ppt");    // 2 slides
    const auto slideImages = [](const fs::path& folder) {
        std::set<std::string> images;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".BMP") images.insert(entry.path().filename().string());
        return images;
    };
    const fs::path again = dir / "again";
    ASSERT_EQ(RunToEnd(Command({dir / "three" / "deck.pps"}, {"-o", again})).status, 0);
    pressmark::testing::WriteText(again / "deck" / "notes.txt", "kept");
    ASSERT_EQ(RunToEnd(Command({dir / "two" / "deck.ppt"}, {"-o", again})).status, 0);
    EXPECT_EQ(PdfPageCount(again / "deck.pdf"), 2);
    EXPECT_EQ(slideImages(again / "deck"), (std::set<std::string>{"Slide1.BMP", "Slide2.BMP"}));
    EXPECT_TRUE(fs::exists(again / "deck" / "notes.txt"));

    const fs::path together = dir / "together";
    for (int round = 0; round < 2; ++round) {
        Program three(Command({dir / "three" / "deck.pps"}, {"-o", together}), dir / "log3");
        Program two(Command({dir / "two" / "deck.ppt"}, {"-o", together}), dir / "log2");
        EXPECT_EQ(three.Wait(), 0) << three.Output();
        EXPECT_EQ(two.Wait(), 0) << two.Output();
        const int pages = PdfPageCount(together / "deck.pdf");
        EXPECT_TRUE(pages == 2 || pages == 3) << pages;
        EXPECT_EQ(slideImages(together / "deck").size(), static_cast<std::size_t>(pages)) << "round " << round;
    }
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
}

// A run interrupted half way, then resumed with --skip-existing: every deck
// is converted exactly once, the reports list each deck with its outcome, and
// documents cut short are not taken for complete ones.
TEST_F(OfficeFaults, AnInterruptedRunIsResumedFromItsReport) {
    const fs::path out = dir / "out";
    const std::vector<fs::path> decks{deck("text.ppt"), deck("long.ppt"), deck("a4.odp"), deck("wide.ppsx")};
    Program first(Command(decks, {"--jobs", "1", "-o", out, "--report", dir / "first.jsonl"}), dir / "log");
    ASSERT_TRUE(Eventually([&] { return RenderedSlides(out) >= 5 && fs::exists(out / "text.pdf"); }, 120))
        << first.Output();
    ::kill(first.pid(), SIGINT);
    EXPECT_EQ(first.Wait(), kExitTryAgain) << first.Output();
    const auto textWritten = fs::last_write_time(out / "text.pdf");

    Program second(Command(decks, {"--jobs", "2", "-o", out, "--skip-existing", "--report", dir / "second.jsonl"}),
                   dir / "log");
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    EXPECT_EQ(fs::last_write_time(out / "text.pdf"), textWritten) << "converted twice";

    const auto statuses = [&](const fs::path& report) {
        std::map<std::string, std::string> byDeck;
        std::istringstream lines(ReadAll(report));
        for (std::string line; std::getline(lines, line);) {
            const auto field = [&](const std::string& key) {
                const auto at = line.find("\"" + key + "\":\"");
                return at == std::string::npos ? std::string("?")
                                               : line.substr(at + key.size() + 4,
                                                             line.find('"', at + key.size() + 4) - at - key.size() - 4);
            };
            EXPECT_EQ(byDeck.count(field("input")), 0u) << "listed twice: " << line;
            byDeck[field("input")] = field("status");
            for (const char* key :
                 {"\"document\":", "\"reason\":", "\"slides\":", "\"pages\":", "\"bytes\":", "\"seconds\":"})
                EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
        }
        return byDeck;
    };
    EXPECT_EQ(statuses(dir / "first.jsonl"),
              (std::map<std::string, std::string>{
                  {decks[0], "completed"}, {decks[1], "aborted"}, {decks[2], "aborted"}, {decks[3], "aborted"}}));
    EXPECT_EQ(statuses(dir / "second.jsonl"),
              (std::map<std::string, std::string>{
                  {decks[0], "skipped"}, {decks[1], "completed"}, {decks[2], "completed"}, {decks[3], "completed"}}));
    EXPECT_EQ(PdfPageCount(out / "long.pdf"), 150);

    // Documents cut short, or older than their deck, are done again.
    const std::string whole = ReadAll(out / "a4.pdf");
    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
    };
    const Case cases[] = {{"whole", whole, true},
                          {"no trailer", whole.substr(0, whole.rfind("trailer")), false},
                          {"half", whole.substr(0, whole.size() / 2), false},
                          {"empty", "", false}};
    for (const auto& c : cases) {
        pressmark::testing::WriteText(dir / "check.pdf", c.bytes);
        EXPECT_EQ(IsCompleteDocument(dir / "check.pdf", TOutputFormat::PDF), c.complete) << c.name;
    }
    fs::last_write_time(out / "a4.pdf", fs::last_write_time(deck("a4.odp")) - std::chrono::hours(1));
    EXPECT_FALSE(AlreadyConverted(deck("a4.odp"), out / "a4.pdf", TOutputFormat::PDF)) << "older than its deck";
}

// Names that fill the file system's limit once the extension is added still
// convert: no temporary name is longer than the final ones.
TEST_F(OfficeFaults, LongestNamesConvert) {
    const std::string name(251, 'n');  // 251 + ".pdf" = 255 bytes
    fs::copy_file(deck("text.ppt"), dir / (name + ".ppt"));
    const auto run = RunToEnd(Command({dir / (name + ".ppt")}, {"-o", dir / "out"}));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(PdfPageCount(dir / "out" / (name + ".pdf")), 2);
}

// A pipe named like a presentation is said to be one, not to be missing.
TEST_F(OfficeFaults, APipeNamedLikeADeckIsCalledAPipe) {
    ASSERT_EQ(::mkfifo((dir / "deck.ppt").c_str(), 0600), 0);
    const auto run = RunToEnd(Command({dir / "deck.ppt"}, {"-o", dir / "out"}));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("not a regular file"), std::string::npos) << run.output;
}

// The exit status tells a scheduler whether a retry may help: a deck that
// fails on its own gives 1 (the same deck fails again), a run stopped by a
// signal or one that cannot start any office gives 75.
TEST_F(OfficeFaults, ExitStatusSaysWhetherARetryMayHelp) {
    // No office installed, as a machine without the package sees it: a copy
    // of the program outside the build tree, with no registry naming the
    // modules.
    fs::create_directories(dir / "home");
    fs::copy_file(SLIDEPRESS_CLI, dir / "slidepress-cli");
    const pressmark::testing::EnvChanges noOffice{{"PRESSMARK_CLASSES_REG", std::nullopt},
                                                  {"HOME", (dir / "home").string()},
                                                  {"XDG_DATA_HOME", ""},
                                                  {"PRESSMARK_MACHINE_CLASSES_REG", (dir / "none.reg").string()}};
    struct Case {
        const char* name;
        std::vector<fs::path> decks;
        pressmark::testing::EnvChanges environment;
        bool signalled;  // SIGTERM once the office renders
        int status;
    };
    const Case cases[] = {
        {"a bad deck among good ones", {deck("not-a-deck.ppt"), deck("text.ppt")}, {}, false, kExitDecksFailed},
        {"all converted", {deck("text.ppt")}, {}, false, kExitConverted},
        {"SIGTERM during a deck", {deck("long.ppt"), deck("text.ppt")}, {}, true, kExitTryAgain},
        {"no office installed", {deck("text.ppt")}, noOffice, false, kExitTryAgain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "exit" / c.name;
        Invocation command = Command(c.decks, {"--jobs", "1", "-o", out});
        if (!c.environment.empty()) {
            command.argv[0] = (dir / "slidepress-cli").string();
            command.env = c.environment;
            command.env.emplace_back("TMPDIR", (dir / "tmp").string());
        }
        Program run(command, dir / "log");
        if (c.signalled) {
            ASSERT_TRUE(Eventually([&] { return RenderedSlides(out) >= 5; }, 120)) << run.Output();
            ::kill(run.pid(), SIGTERM);
        }
        EXPECT_EQ(run.Wait(), c.status) << run.Output();
        EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    }
    const auto help = RunProgram({SLIDEPRESS_CLI, "--help"}, Stderr::Merge);
    EXPECT_NE(help.output.find("75 when the run was interrupted"), std::string::npos) << help.output;
}

}  // namespace
}  // namespace pressmark::cli
