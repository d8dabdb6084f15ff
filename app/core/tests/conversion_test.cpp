// The conversion driver against a fake slide exporter that writes BMP files
// the way the presentation application does (one SlideN.BMP per slide).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "pressmark/app/conversion.h"
#include "pressmark/app/parallel_run.h"
#include "pressmark/app/text_source.h"
#include "pressmark/base/errors.h"
#include "pressmark/testsupport/eventually.h"
#include "pressmark/testsupport/test_files.h"

namespace pressmark {
namespace {

namespace fs = std::filesystem;
using testing::PdfPageCount;
using testing::QpdfAccepts;
using testing::RunProgram;
using testing::Stderr;
using testing::TempFolder;
using testing::WriteBmp;

// What the fake does for one presentation path.
struct FakeDeck {
    std::vector<std::pair<std::string, std::array<int, 2>>> slides;  // file name, width x height
    std::string corrupt;        // a slide file written with garbage instead of a BMP
    bool exportThrows = false;  // Export raises an automation-style error
    bool refuses = false;       // Export answers false and writes nothing
    // Other files the office leaves beside the images: name, contents.
    std::vector<std::pair<std::string, std::string>> extraFiles = {};
};

struct FakeLog {
    std::vector<std::string> calls;
    std::vector<bool> exportFolderWasEmpty;
    int exportersMade = 0;
};

class FakeExporter final : public ISlideExporter {
public:
    FakeExporter(const std::map<std::string, FakeDeck>& decks, FakeLog& log) : decks_(decks), log_(log) {}
    bool InitControl() override {
        log_.calls.push_back("InitControl");
        return true;
    }
    bool LoadFile(const std::string& file) override {
        log_.calls.push_back("LoadFile " + file);
        return true;
    }
    bool Export(const std::string& file, const std::string& folder, const std::string& type, std::int16_t w,
                std::int16_t h) override {
        std::ostringstream call;
        call << "Export " << file << " " << type << " " << w << " " << h;
        log_.calls.push_back(call.str());
        log_.exportFolderWasEmpty.push_back(fs::is_empty(folder) && folder.back() == '/');
        const FakeDeck& deck = decks_.at(file);
        if (deck.exportThrows) throw Error("PowerPoint.Application", "the office stopped answering");
        if (deck.refuses) return false;
        for (const auto& [name, size] : deck.slides) WriteBmp(fs::path(folder) / name, size[0], size[1]);
        if (!deck.corrupt.empty()) testing::WriteText(fs::path(folder) / deck.corrupt, "BM but not really");
        for (const auto& [name, text] : deck.extraFiles) testing::WriteText(fs::path(folder) / name, text);
        return true;
    }
    void Quit() override { log_.calls.push_back("Quit"); }

private:
    const std::map<std::string, FakeDeck>& decks_;
    FakeLog& log_;
};

// Records what the driver reports; can ask for a stop at a chosen page.
class RecordingSink final : public IProgressSink {
public:
    void line(const std::string& text) override { lines.push_back(text); }
    void deckStarted(std::size_t index, std::size_t, const TJob&) override {
        events.push_back("start " + std::to_string(index));
    }
    void slideWritten(std::size_t index, std::size_t slide, std::size_t slides) override {
        events.push_back("slide " + std::to_string(index) + " " + std::to_string(slide) + "/" + std::to_string(slides));
        if (stopAt && *stopAt == std::make_pair(index, slide)) stop->request_stop();
    }
    void deckFinished(std::size_t index, const TJob& job) override {
        events.push_back("end " + std::to_string(index) + " " + std::string(StatusText(job.State)));
    }
    std::vector<std::string> lines, events;
    std::optional<std::pair<std::size_t, std::size_t>> stopAt;
    std::stop_source* stop = nullptr;
};

class ConversionTest : public ::testing::Test {
protected:
    // A presentation file of that name (its content does not matter to the fake).
    std::string Deck(const std::string& relative, FakeDeck behaviour) {
        const fs::path path = dir / "in" / relative;
        fs::create_directories(path.parent_path());
        testing::WriteText(path, "presentation");
        decks[path.string()] = std::move(behaviour);
        return path.string();
    }

    TRunSummary Run(std::vector<TJob>& jobs, std::stop_token stop = {}) {
        options.TimeText = [] { return std::string("10:42:07"); };
        return RunConversion(
            jobs, options,
            [this] {
                ++log.exportersMade;
                return std::make_unique<FakeExporter>(decks, log);
            },
            sink, stop);
    }

    // Image sizes of the pages of a PDF, in page order, by poppler's pdfimages.
    std::vector<std::string> PageImages(const fs::path& pdf) {
        std::istringstream list(RunProgram({"pdfimages", "-list", pdf}).output);
        std::vector<std::string> sizes;
        std::string line;
        std::getline(list, line);
        std::getline(list, line);
        while (std::getline(list, line)) {
            std::istringstream fields(line);
            std::string page, num, type, width, height;
            fields >> page >> num >> type >> width >> height;
            sizes.push_back(page + ":" + width + "x" + height);
        }
        return sizes;
    }

    TempFolder dir;
    std::map<std::string, FakeDeck> decks;
    FakeLog log;
    RecordingSink sink;
    TConversionOptions options = [this] {
        TConversionOptions defaults;
        defaults.PaperIndex = 4;
        defaults.CompressionIndex = 0;
        defaults.Destination = (dir / "out").string();
        return defaults;
    }();
    const FakeDeck threeSlides{{{"Slide10.BMP", {80, 20}}, {"Slide2.BMP", {60, 80}}, {"Slide1.BMP", {80, 60}}},
                               "",
                               false,
                               false};
};

// With the automatic compression the job tells its pages and image bytes per
// coding, and the document holds what it tells (poppler's "enc" column:
// ccitt for G4, image for Flate, jpeg for JPEG).
TEST_F(ConversionTest, AutoCompressionTalliesThePagesOfEachCoding) {
    options.CompressionIndex = AutoCompressionIndex;
    auto jobs = MakeJobs({Deck("Talk.ppt", threeSlides)});
    Run(jobs);
    ASSERT_EQ(jobs[0].State, TJobState::Completed) << jobs[0].Reason;
    std::map<std::string, std::size_t> told;
    for (const auto& [coding, tally] : jobs[0].Codings) {
        EXPECT_GT(tally.Bytes, 0u) << coding;
        const std::string listed = coding == "g4" ? "ccitt" : coding == "jpeg" ? "jpeg" : "image";
        told[listed] += tally.Pages;
    }
    std::istringstream list(RunProgram({"pdfimages", "-list", jobs[0].Document}).output);
    std::map<std::string, std::size_t> found;
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string page, num, type, width, height, colour, components, bits, encoding;
        fields >> page >> num >> type >> width >> height >> colour >> components >> bits >> encoding;
        ++found[encoding];
    }
    EXPECT_EQ(told, found);
    std::size_t pages = 0;
    for (const auto& [encoding, count] : found) pages += count;
    EXPECT_EQ(pages, 3u);
}

TEST_F(ConversionTest, PagesFollowSlideOrderAndTheControlIsCalledAsPerDeck) {
    auto jobs = MakeJobs({Deck("Talk.final.ppt", threeSlides)});
    const auto summary = Run(jobs);

    EXPECT_EQ(summary.Completed, 1u);
    ASSERT_EQ(jobs[0].State, TJobState::Completed) << jobs[0].Reason;
    EXPECT_EQ(jobs[0].Name, "Talk");
    EXPECT_EQ(jobs[0].Document, (dir / "out" / "Talk.pdf").string());
    EXPECT_EQ(jobs[0].PageCount, 3u);
    EXPECT_TRUE(QpdfAccepts(jobs[0].Document));
    EXPECT_EQ(PageImages(jobs[0].Document), (std::vector<std::string>{"1:80x60", "2:60x80", "3:80x20"}));
    // The images stay in the slide folder after the run.
    for (const char* name : {"Slide1.BMP", "Slide2.BMP", "Slide10.BMP"})
        EXPECT_TRUE(fs::exists(dir / "out" / "Talk" / name)) << name;

    const std::string path = jobs[0].Path;
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"InitControl", "LoadFile " + path, "Export " + path + " BMP 800 600", "Quit"}));
    EXPECT_EQ(log.exportFolderWasEmpty, std::vector<bool>{true});
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"10:42:07:Exporting Talk", "10:42:07:Exporting Completed"}));
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"start 0", "slide 0 1/3", "slide 0 2/3", "slide 0 3/3", "end 0 Completed"}));
    // Nothing of the export's scratch folder is left in the destination.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Talk", "Talk.pdf"}));
}

// Asked for the slides' text, the control is asked for the images and the
// text source together; an office that wrote no text source (or a damaged
// one) costs the deck nothing: it converts with image-only pages, the job
// says why, and nothing of the text source is left behind.
TEST_F(ConversionTest, ADeckWhoseTextCannotBeTakenStillConverts) {
    struct Case {
        const char* name;
        const char* list;  // the list the office writes, or null for none
        const char* reason;
    };
    const Case cases[] = {
        {"no text source", nullptr, "wrote no text"},
        {"the office failed", "failed\tthe export ran out of memory\n", "ran out of memory"},
        {"a damaged export", "title\tQ3\nlanguage\ten-US\n", "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeck deck = threeSlides;
        if (c.list) deck.extraFiles = {{"Slides.tsv", c.list}, {"Slides.pdf", "%PDF-1.4 cut short"}};
        auto jobs = MakeJobs({Deck(std::string(c.name) + ".ppt", deck)});
        log.calls.clear();
        options.SearchableText = true;
        Run(jobs);
        ASSERT_EQ(jobs[0].State, TJobState::Completed) << jobs[0].Reason;
        EXPECT_EQ(jobs[0].PageCount, 3u);
        EXPECT_EQ(jobs[0].Words, 0u);
        EXPECT_NE(jobs[0].TextProblem.find(c.reason), std::string::npos) << jobs[0].TextProblem;
        EXPECT_NE(log.calls.at(2).find(" BMP+TEXT 800 600"), std::string::npos) << log.calls.at(2);
        EXPECT_TRUE(QpdfAccepts(jobs[0].Document));
        for (const char* leftover : {"Slides.tsv", "Slides.pdf"})
            EXPECT_FALSE(fs::exists(fs::path(jobs[0].SlideFolder) / leftover)) << leftover;
    }
}

// The slide folder ends up holding exactly the new document's slides: older
// slide images are replaced or removed, files of other kinds stay.
TEST_F(ConversionTest, StaleImagesInTheSlideFolderNeverBecomePagesAndGo) {
    fs::create_directories(dir / "out" / "deck");
    WriteBmp(dir / "out" / "deck" / "Slide1.BMP", 10, 10);  // replaced by this run's Slide1
    WriteBmp(dir / "out" / "deck" / "Slide7.BMP", 10, 10);  // from a longer, earlier version
    WriteBmp(dir / "out" / "deck" / "cover.BMP", 10, 10);   // not a slide image
    testing::WriteText(dir / "out" / "deck" / "notes.txt", "notes");
    auto jobs = MakeJobs({Deck("deck.ppt", {{{"Slide1.BMP", {80, 60}}, {"Slide2.BMP", {60, 80}}}, "", false, false})});
    Run(jobs);

    ASSERT_EQ(jobs[0].State, TJobState::Completed) << jobs[0].Reason;
    EXPECT_EQ(PageImages(jobs[0].Document), (std::vector<std::string>{"1:80x60", "2:60x80"}));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "out" / "deck"))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Slide1.BMP", "Slide2.BMP", "cover.BMP", "notes.txt"}));
}

// Writing each document while the next deck exports gives the same
// documents, slide folders and outcomes as one step after the other, and
// each deck still ends after its own pages; a failing deck between them
// changes nothing for the others.
TEST_F(ConversionTest, WritingWhileTheNextDeckExportsGivesTheSameDocuments) {
    const std::vector<std::string> paths{Deck("one.ppt", threeSlides), Deck("empty.ppt", {{}, "", false, false}),
                                         Deck("two.ppt", {{{"Slide1.BMP", {60, 80}}}, "", false, false}),
                                         Deck("three.ppt", threeSlides)};
    std::map<bool, std::vector<std::string>> pages;
    for (const bool overlap : {false, true}) {
        SCOPED_TRACE(overlap ? "overlapping" : "one after the other");
        options.OverlapWriting = overlap;
        options.Destination = (dir / (overlap ? "overlap" : "serial")).string();
        sink.events.clear();
        auto jobs = MakeJobs(paths);
        const auto summary = Run(jobs);
        EXPECT_EQ(summary.Completed, 3u);
        EXPECT_EQ(summary.Failed, 1u);
        EXPECT_FALSE(summary.Stopped);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (i == 1) continue;
            const auto images = PageImages(jobs[i].Document);
            pages[overlap].insert(pages[overlap].end(), images.begin(), images.end());
            // Every page of a deck is reported before its end.
            const auto end = std::find(sink.events.begin(), sink.events.end(),
                                       "end " + std::to_string(i) + " Completed");
            ASSERT_NE(end, sink.events.end());
            const std::string lastPage = "slide " + std::to_string(i) + " " + std::to_string(jobs[i].PageCount) + "/" +
                                         std::to_string(jobs[i].PageCount);
            EXPECT_NE(std::find(sink.events.begin(), end, lastPage), end) << lastPage;
        }
        for (std::size_t i = 0; i < jobs.size(); ++i)
            EXPECT_EQ(std::count_if(sink.events.begin(), sink.events.end(),
                                    [&](const std::string& e) {
                                        return e.starts_with("end " + std::to_string(i) + " ");
                                    }),
                      1)
                << i;
    }
    EXPECT_EQ(pages[true], pages[false]);
}

// A service holds an office only for a deck's export: the office exports
// two decks before either document is written, and the documents, written
// later on another thread, are those a run gives. A deck the office cannot
// export ends failed when its second half runs, and leaves nothing.
TEST_F(ConversionTest, TheOfficeIsDoneWithADeckBeforeItsDocumentIsWritten) {
    const std::vector<std::string> paths{Deck("one.ppt", threeSlides), Deck("two.ppt", threeSlides),
                                         Deck("bad.ppt", {{}, "", true, false})};
    options.Destination = (dir / "run").string();
    auto reference = MakeJobs({paths[0]});
    ASSERT_EQ(Run(reference).Completed, 1u);

    options.Destination = (dir / "halves").string();
    FakeExporter office(decks, log);
    auto jobs = MakeJobs(paths);
    std::vector<std::function<void()>> secondHalves;
    for (auto& job : jobs) secondHalves.push_back(ExportDeck(job, options, office, sink));
    EXPECT_EQ(jobs[0].State, TJobState::Pending);
    EXPECT_FALSE(fs::exists(jobs[0].Document)) << "written while the office still had decks to export";
    std::thread([&] {
        for (auto half = secondHalves.rbegin(); half != secondHalves.rend(); ++half) (*half)();
    }).join();

    for (const std::size_t i : {0u, 1u}) {
        ASSERT_EQ(jobs[i].State, TJobState::Completed) << jobs[i].Reason;
        EXPECT_EQ(PageImages(jobs[i].Document), PageImages(reference[0].Document));
        EXPECT_EQ(jobs[i].PageCount, 3u);
    }
    EXPECT_EQ(jobs[2].State, TJobState::Failed);
    EXPECT_NE(jobs[2].Reason.find("stopped answering"), std::string::npos) << jobs[2].Reason;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(options.Destination)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"one", "one.pdf", "two", "two.pdf"}));
}

TEST_F(ConversionTest, DecksWithTheSameNameGetTheirOwnDocumentAndSlideFolder) {
    auto jobs = MakeJobs({Deck("a/deck.ppt", {{{"Slide1.BMP", {80, 60}}}, "", false, false}),
                          Deck("b/deck.ppt", {{{"Slide1.BMP", {60, 80}}, {"Slide2.BMP", {60, 80}}}, "", false, false}),
                          Deck("deck.pps", threeSlides)});
    const auto summary = Run(jobs);

    EXPECT_EQ(summary.Completed, 3u);
    const struct {
        const char* document;
        const char* folder;
        int pages;
    } expected[] = {{"deck.pdf", "deck", 1}, {"deck (2).pdf", "deck (2)", 2}, {"deck (3).pdf", "deck (3)", 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].document);
        EXPECT_EQ(jobs[i].Document, (dir / "out" / expected[i].document).string());
        EXPECT_EQ(PdfPageCount(jobs[i].Document), expected[i].pages);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out" / expected[i].folder), fs::directory_iterator{}),
                  expected[i].pages);
    }
    EXPECT_EQ(log.exportersMade, 1);
}

TEST_F(ConversionTest, AFailedDeckLeavesNoDocumentAndTheRunGoesOn) {
    const std::string firstPath = Deck("first.ppt", threeSlides);
    struct Case {
        const char* name;
        FakeDeck deck;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {{}, "", false, false}, "no slide image"},
        {"unreadable", {{{"Slide1.BMP", {80, 60}}}, "Slide2.BMP", false, false}, "Slide2.BMP"},
        {"automation", {{}, "", true, false}, "the office stopped answering"},
        {"refused", {{}, "", false, true}, "did not export"},
    };
    std::vector<std::string> paths{firstPath};
    for (const auto& c : cases) paths.push_back(Deck(std::string(c.name) + ".ppt", c.deck));
    paths.push_back(Deck("last.ppt", threeSlides));
    auto jobs = MakeJobs(paths);
    const auto summary = Run(jobs);

    EXPECT_EQ(summary.Completed, 2u);
    EXPECT_EQ(summary.Failed, 4u);
    EXPECT_EQ(jobs.front().State, TJobState::Completed);
    EXPECT_EQ(jobs.back().State, TJobState::Completed);
    EXPECT_EQ(PdfPageCount(jobs.back().Document), 3);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const TJob& job = jobs[i + 1];
        EXPECT_EQ(job.State, TJobState::Failed);
        EXPECT_NE(job.Reason.find(cases[i].reason), std::string::npos) << job.Reason;
        EXPECT_FALSE(fs::exists(job.Document));
    }
    for (std::size_t i = 1; i <= std::size(cases); ++i)
        EXPECT_FALSE(fs::exists(jobs[i].SlideFolder)) << jobs[i].Name << ": no slide image of a failed deck stays";
    // Every deck ends its presentation application, the failing ones included.
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "Quit"), 6);
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(),
                        "10:42:07:Failed automation: \"PowerPoint.Application\": the office stopped answering"),
              sink.lines.end());
}

TEST_F(ConversionTest, InitControlFailureIsTheReasonWhenNothingWasExported) {
    auto jobs = MakeJobs({Deck("deck.ppt", {{}, "", false, true})});
    struct NoOffice final : ISlideExporter {
        bool InitControl() override { return false; }
        bool LoadFile(const std::string&) override { return false; }
        bool Export(const std::string&, const std::string&, const std::string&, std::int16_t, std::int16_t) override {
            return false;
        }
        void Quit() override {}
    };
    const auto summary = RunConversion(
        jobs, options, [] { return std::make_unique<NoOffice>(); }, sink);
    EXPECT_EQ(summary.Failed, 1u);
    EXPECT_EQ(jobs[0].Reason, "the presentation application could not be started");
    EXPECT_FALSE(fs::exists(jobs[0].Document));
}

TEST_F(ConversionTest, StopAtAPageBoundaryRemovesTheUnfinishedDocumentAndLeavesLaterDecks) {
    auto jobs = MakeJobs({Deck("one.ppt", threeSlides), Deck("two.ppt", threeSlides), Deck("three.ppt", threeSlides)});
    std::stop_source stop;
    sink.stop = &stop;
    sink.stopAt = std::make_pair(std::size_t{1}, std::size_t{2});  // after page 2 of deck two
    const auto summary = Run(jobs, stop.get_token());

    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(summary.Completed, 1u);
    EXPECT_EQ(summary.Aborted, 1u);
    EXPECT_EQ(jobs[0].State, TJobState::Completed);
    EXPECT_EQ(PdfPageCount(jobs[0].Document), 3);
    EXPECT_EQ(jobs[1].State, TJobState::Aborted);
    EXPECT_FALSE(fs::exists(jobs[1].Document));
    EXPECT_EQ(jobs[2].State, TJobState::Pending);
    EXPECT_TRUE(jobs[2].Document.empty());
    EXPECT_FALSE(fs::exists(dir / "out" / "three"));
    EXPECT_EQ(sink.events.back(), "end 1 Aborted");
    // Only what the run created is in the destination: no temporary files.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The stopped deck leaves neither its document nor the slide images it
    // exported for it.
    EXPECT_EQ(left, (std::vector<std::string>{"one", "one.pdf"}));
}

// A stop while the control exports cancels the export (the office looks
// between two slides): the deck is Aborted at once, with no document and
// no slide image, and the application is still told to quit.
TEST_F(ConversionTest, AStopDuringTheExportCancelsIt) {
    auto jobs = MakeJobs({Deck("long.ppt", threeSlides), Deck("next.ppt", threeSlides)});
    struct BlockingExporter final : ISlideExporter {
        std::stop_source* stop = nullptr;
        std::vector<std::string>* calls = nullptr;
        std::atomic<bool>* cancelled = nullptr;
        bool InitControl() override { return true; }
        bool LoadFile(const std::string&) override { return true; }
        bool Export(const std::string&, const std::string& folder, const std::string&, std::int16_t,
                    std::int16_t) override {
            WriteBmp(fs::path(folder) / "Slide1.BMP", 8, 6);
            // The user stops from another thread while the export runs; it
            // then ends only because it was cancelled.
            std::thread([this] { stop->request_stop(); }).join();
            // (A guard against a driver that never cancels: the export then
            // ends in its own time, as one that cannot be cancelled does.)
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!*cancelled && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            if (!*cancelled) return true;
            throw Error("PowerPoint.Application", "the export was stopped after 1 of 3 slides");
        }
        void Quit() override { calls->push_back("Quit"); }
        void CancelCalls() noexcept override { *cancelled = true; }
    };
    std::stop_source stop;
    std::vector<std::string> calls;
    std::atomic<bool> cancelled{false};
    options.TimeText = [] { return std::string("10:42:07"); };
    const auto summary = RunConversion(
        jobs, options,
        [&] {
            auto made = std::make_unique<BlockingExporter>();
            made->stop = &stop;
            made->calls = &calls;
            made->cancelled = &cancelled;
            return made;
        },
        sink, stop.get_token());
    EXPECT_TRUE(cancelled) << "the stop reached the exporter while it exported";
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(jobs[0].State, TJobState::Aborted);
    EXPECT_EQ(jobs[1].State, TJobState::Pending);
    EXPECT_EQ(calls, std::vector<std::string>{"Quit"});
    EXPECT_FALSE(fs::exists(jobs[0].Document));
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "left: " << RunProgram({"ls", "-aR", dir / "out"}).output;
    EXPECT_EQ(sink.lines.back(), "10:42:07:Aborted long");
}

TEST_F(ConversionTest, AStopBeforeTheRunTouchesNothing) {
    auto jobs = MakeJobs({Deck("one.ppt", threeSlides)});
    std::stop_source stop;
    stop.request_stop();
    const auto summary = Run(jobs, stop.get_token());
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(jobs[0].State, TJobState::Pending);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ConversionTest, DestinationWithOrWithoutSeparatorAndFormatNameTheSameFiles) {
    struct Case {
        const char* name;
        std::string destination;
        TOutputFormat format;
        const char* document;
    };
    const Case cases[] = {
        {"no separator, PDF", (dir / "o1").string(), TOutputFormat::PDF, "o1/Talk.pdf"},
        {"separator, PDF", (dir / "o2").string() + "/", TOutputFormat::PDF, "o2/Talk.pdf"},
        {"no separator, PostScript", (dir / "o3").string(), TOutputFormat::PostScript, "o3/Talk.ps"},
    };
    const std::string deck = Deck("Talk.ppt", threeSlides);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.Destination = c.destination;
        options.Format = c.format;
        auto jobs = MakeJobs({deck});
        Run(jobs);
        ASSERT_EQ(jobs[0].State, TJobState::Completed) << jobs[0].Reason;
        EXPECT_EQ(jobs[0].Document, (dir / c.document).string());
        EXPECT_TRUE(fs::is_regular_file(dir / c.document));
        EXPECT_EQ(jobs[0].SlideFolder, (dir / c.document).parent_path().string() + "/Talk/");
        EXPECT_TRUE(fs::exists(fs::path(jobs[0].SlideFolder) / "Slide10.BMP"));
    }
    // The PostScript document has three pages as ghostscript counts them.
    const auto bbox = RunProgram({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=bbox", dir / "o3/Talk.ps"},
                                 Stderr::Merge);
    std::size_t pages = 0;
    for (std::size_t at = 0; (at = bbox.output.find("%%BoundingBox", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 3u) << bbox.output;
}

TEST_F(ConversionTest, PaperAndCompressionReachTheDocument) {
    options.PaperIndex = 8;        // letter
    options.CompressionIndex = 3;  // Jpeg
    auto jobs = MakeJobs({Deck("Talk.ppt", threeSlides)});
    Run(jobs);
    ASSERT_EQ(jobs[0].State, TJobState::Completed) << jobs[0].Reason;
    EXPECT_NE(RunProgram({"pdfinfo", jobs[0].Document}).output.find("612 x 792 pts"), std::string::npos);
    EXPECT_NE(RunProgram({"pdfimages", "-list", jobs[0].Document}).output.find("jpeg"), std::string::npos);
}

TEST_F(ConversionTest, AnExporterThatCannotBeMadeStopsTheRunBeforeAnyDeck) {
    auto jobs = MakeJobs({Deck("Talk.ppt", threeSlides)});
    EXPECT_THROW(RunConversion(
                     jobs, options,
                     []() -> std::unique_ptr<ISlideExporter> {
                         throw Error("{3F7A2C91-5B6E-4D08-9A1C-7E2B4D6F8A13}", "Class not registered");
                     },
                     sink),
                 Error);
    EXPECT_EQ(jobs[0].State, TJobState::Pending);
    options.PaperIndex = 12;
    EXPECT_THROW(Run(jobs), std::out_of_range);
}

// An exporter whose Quit fails, as when the office ends while it closes the
// presentation it has just exported.
class QuitFails final : public ISlideExporter {
public:
    explicit QuitFails(std::unique_ptr<ISlideExporter> inner) : inner_(std::move(inner)) {}
    bool InitControl() override { return inner_->InitControl(); }
    bool LoadFile(const std::string& file) override { return inner_->LoadFile(file); }
    bool Export(const std::string& file, const std::string& folder, const std::string& type, std::int16_t w,
                std::int16_t h) override {
        return inner_->Export(file, folder, type, w, h);
    }
    void Quit() override {
        inner_->Quit();
        throw Error("PowerPoint.Application", "the office crashed while closing the presentation (signal 9)");
    }

private:
    std::unique_ptr<ISlideExporter> inner_;
};

// "Exporting Completed" is said only of a deck whose export completed; a
// deck exported whole is kept when the office ends while the presentation is
// closed, and a deck with nothing exported still fails.
TEST_F(ConversionTest, TheEndOfAnExportIsSaidOnlyOfDecksThatExported) {
    auto jobs = MakeJobs({Deck("refused.ppt", {{}, "", false, true}), Deck("broken.ppt", {{}, "", true, false}),
                          Deck("whole.ppt", threeSlides)});
    const auto summary = RunConversion(
        jobs, options, [this] { return std::make_unique<QuitFails>(std::make_unique<FakeExporter>(decks, log)); },
        sink);
    EXPECT_EQ(summary.Completed, 1u);
    EXPECT_EQ(jobs[0].State, TJobState::Failed);
    EXPECT_EQ(jobs[1].State, TJobState::Failed);
    ASSERT_EQ(jobs[2].State, TJobState::Completed) << jobs[2].Reason;
    EXPECT_EQ(PdfPageCount(jobs[2].Document), 3);
    EXPECT_EQ(std::count_if(sink.lines.begin(), sink.lines.end(),
                            [](const std::string& line) { return line.ends_with(":Exporting Completed"); }),
              1);
}

TEST_F(ConversionTest, ADestinationThatIsAFileIsCalledSo) {
    testing::WriteText(dir / "out", "not a folder");
    auto jobs = MakeJobs({Deck("Talk.ppt", threeSlides)});
    Run(jobs);
    EXPECT_EQ(jobs[0].State, TJobState::Failed);
    EXPECT_NE(jobs[0].Reason.find("the destination is a file, not a folder"), std::string::npos) << jobs[0].Reason;
}

// What a folder holds, entry by entry (a link as its target, a file as its
// bytes' hash), without following links: to show that nothing behind one changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "folder";
        else
            entries[name] = std::to_string(std::hash<std::string>{}(
                (std::ostringstream() << std::ifstream(entry.path(), std::ios::binary).rdbuf()).str()));
    }
    return entries;
}

// In a destination others may write to (sticky, mode 1777), a link planted
// where a deck's slide folder, document or slide image goes fails that deck
// with the path and the reason, and nothing behind the link changes: no
// image written there, no older slide image removed there. The deck after it
// converts.
TEST_F(ConversionTest, ALinkPlantedWhereADecksFilesGoIsNotFollowed) {
    struct Case {
        const char* name;
        const char* link;    // the link planted in the destination
        const char* target;  // what it points to, in the victim's folder
        const char* reason;
    };
    const Case cases[] = {
        {"slide folder", "plain", "slides", "plain\": the slide folder is a symbolic link; not followed"},
        {"document", "plain.pdf", "slides/Slide1.BMP", "plain.pdf\": the document's place is a symbolic link"},
        {"document to nowhere yet", "plain.pdf", "new.pdf", "plain.pdf\": the document's place is a symbolic link"},
        {"slide image", "plain/Slide2.BMP", "slides/Slide1.BMP", "Slide2.BMP\": the slide image's place is a symbolic"},
    };
    const std::string plain = Deck("plain.ppt", threeSlides), next = Deck("next.ppt", threeSlides);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = dir / ("shared" + std::to_string(++n)), victim = dir / ("victim" + std::to_string(n));
        fs::create_directories(victim / "slides");
        WriteBmp(victim / "slides" / "Slide1.BMP", 10, 10);
        WriteBmp(victim / "slides" / "Slide7.BMP", 10, 10);
        fs::create_directories(shared);
        fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
        fs::create_directories((shared / c.link).parent_path());
        fs::create_symlink(victim / c.target, shared / c.link);
        const auto victimBefore = Snapshot(victim), sharedBefore = Snapshot(shared);
        options.Destination = shared.string();
        auto jobs = MakeJobs({plain, next});
        Run(jobs);

        EXPECT_EQ(jobs[0].State, TJobState::Failed);
        EXPECT_NE(jobs[0].Reason.find(c.reason), std::string::npos) << jobs[0].Reason;
        EXPECT_EQ(Snapshot(victim), victimBefore);
        auto sharedAfter = Snapshot(shared);
        for (const char* next : {"next", "next/Slide1.BMP", "next/Slide2.BMP", "next/Slide10.BMP", "next.pdf"})
            EXPECT_EQ(sharedAfter.erase(next), 1u) << next;
        EXPECT_EQ(sharedAfter, sharedBefore);
        EXPECT_EQ(jobs[1].State, TJobState::Completed) << jobs[1].Reason;
    }
}

// A deck whose files cannot all be put in place leaves nothing of itself:
// not its slide folder or images when its document's name is too long for
// the file system (which its slide folder's name is not), and no image in
// or removed from a slide folder that was there before. What was in the
// destination stays as it was, apart from the decks that converted.
TEST_F(ConversionTest, ADeckThatCannotBePutInPlaceLeavesNothing) {
    const std::string longName(251, 'n');  // "<name> (2)" fits, "<name> (2).pdf" does not
    struct Case {
        const char* name;
        std::vector<std::string> decks;
        std::function<void(const fs::path&)> plant;  // what the destination holds before
        const char* reason;                          // of the last deck
    };
    const Case cases[] = {
        {"a document name too long",
         {"a/" + longName + ".ppt", "b/" + longName + ".ppt"},
         [](const fs::path&) {},
         "File name too long"},
        {"a folder where a slide image goes",
         {"plain.ppt"},
         [](const fs::path& out) {
             fs::create_directories(out / "plain" / "Slide2.BMP");
             WriteBmp(out / "plain" / "Slide7.BMP", 10, 10);
         },
         "Slide2.BMP\": the slide image's place is not a file"},
        {"a folder where the document goes",
         {"plain.ppt"},
         [](const fs::path& out) { fs::create_directories(out / "plain.pdf"); },
         "plain.pdf\": the document's place is not a file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / ("out" + std::to_string(++n));
        fs::create_directories(out);
        c.plant(out);
        const auto before = Snapshot(out);
        std::vector<std::string> paths;
        for (const auto& deck : c.decks) paths.push_back(Deck(deck, threeSlides));
        options.Destination = out.string();
        auto jobs = MakeJobs(paths);
        Run(jobs);

        EXPECT_EQ(jobs.back().State, TJobState::Failed);
        EXPECT_NE(jobs.back().Reason.find(c.reason), std::string::npos) << jobs.back().Reason;
        auto after = Snapshot(out);
        for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
            ASSERT_EQ(jobs[i].State, TJobState::Completed) << jobs[i].Reason;
            std::erase_if(after, [&](const auto& entry) {
                const std::string path = (out / entry.first).string();
                return path == jobs[i].Document || (path + "/").starts_with(jobs[i].SlideFolder);
            });
        }
        EXPECT_EQ(after, before);
    }
}

// Writes each deck's slides as noise (which no compression shrinks, so that
// a document takes as much space as its images), from any thread.
class NoiseExporter final : public ISlideExporter {
public:
    explicit NoiseExporter(std::map<std::string, int> slides) : slides_(std::move(slides)) {}
    bool InitControl() override { return true; }
    bool LoadFile(const std::string&) override { return true; }
    bool Export(const std::string& file, const std::string& folder, const std::string&, std::int16_t,
                std::int16_t) override {
        std::uint32_t seed = 12345;
        for (int i = 1; i <= slides_.at(file); ++i)
            testing::WriteBmpPixels(fs::path(folder) / ("Slide" + std::to_string(i) + ".BMP"), 600, 500,
                                    [&seed](int, int) {
                                        seed = seed * 1664525u + 1013904223u;
                                        return std::array<std::uint8_t, 3>{std::uint8_t(seed >> 24),
                                                                           std::uint8_t(seed >> 16),
                                                                           std::uint8_t(seed >> 8)};
                                    });
        return true;
    }
    void Quit() override {}

private:
    std::map<std::string, int> slides_;
};

// One deck of slides in colours of their own, shared by every exporter that
// is asked for a part of it; each exporter stands for one office.
struct SharedDeck {
    int slides = 0;
    std::string failing;  // a helper's part throws this, when set
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, int> written;  // slide: times written
    std::set<int> writers;       // exporters that wrote a slide
    int textRequests = 0;        // calls that asked for the text source
    int helperParts = 0;         // parts begun by exporters that did not count the slides
    int loadsAhead = 0;          // helpers that opened the deck before their first part
    // When set, a helper's first part asks for this stop, as a user does,
    // and every part then ends only once its exporter is cancelled.
    std::stop_source* stop = nullptr;
    int cancelled = 0;  // exporters whose calls were cancelled
};

class PartExporter final : public ISlideExporter {
public:
    PartExporter(SharedDeck& deck, int id) : deck_(deck), id_(id) {}
    bool InitControl() override { return true; }
    bool LoadFile(const std::string&) override { return loaded_ = true; }
    // Only the deck's own exporter (its lead) counts the slides.
    std::int16_t GetSlideCount() override {
        lead_ = true;
        return static_cast<std::int16_t>(deck_.slides);
    }
    bool Export(const std::string&, const std::string& folder, const std::string& type, std::int16_t,
                std::int16_t) override {
        return Write(folder, type, 1, deck_.slides);
    }
    bool ExportRange(const std::string& file, const std::string& folder, const std::string& type, std::int16_t,
                     std::int16_t, std::int16_t first, std::int16_t last) override {
        {
            std::unique_lock lock(deck_.mutex);
            if (!lead_ && !waited_ && loaded_) ++deck_.loadsAhead;
            if (!lead_) ++deck_.helperParts;
            deck_.changed.notify_all();
            // The deck's own exporter waits for a helper's first part (for
            // a minute at most), so that the sharing shows however the
            // threads are scheduled.
            if (lead_ && !waited_) {
                deck_.changed.wait_for(lock, std::chrono::minutes(1), [&] { return deck_.helperParts > 0; });
            }
            waited_ = true;
            if (deck_.stop) {
                if (!lead_) {
                    lock.unlock();
                    std::thread([this] { deck_.stop->request_stop(); }).join();
                    lock.lock();
                }
                // (A guard against a driver that never cancels: the part
                // then ends in its own time.)
                deck_.changed.wait_for(lock, std::chrono::minutes(1), [&] { return cancelled_; });
                if (cancelled_) throw Error(file, "the export was stopped");
            }
        }
        if (!lead_ && !deck_.failing.empty()) throw Error(file, deck_.failing);
        return Write(folder, type, first, last);
    }
    bool SplitsSlides() const noexcept override { return true; }
    void Quit() override {}
    void CancelCalls() noexcept override {
        std::lock_guard lock(deck_.mutex);
        if (!cancelled_) ++deck_.cancelled;
        cancelled_ = true;
        deck_.changed.notify_all();
    }

private:
    bool Write(const std::string& folder, const std::string& type, int first, int last) {
        if (type.ends_with(WithTextSource(""))) {
            std::lock_guard lock(deck_.mutex);
            ++deck_.textRequests;
        }
        for (int slide = first; slide <= last; ++slide) {
            const auto level = static_cast<std::uint8_t>(slide * 5);
            WriteBmp(fs::path(folder) / ("Slide" + std::to_string(slide) + ".BMP"), 40, 30,
                     {level, static_cast<std::uint8_t>(255 - level), 7});
            std::lock_guard lock(deck_.mutex);
            ++deck_.written[slide];
            deck_.writers.insert(id_);
        }
        return true;
    }

    SharedDeck& deck_;
    int id_;
    bool loaded_ = false;
    bool lead_ = false;
    bool waited_ = false;  // past its first part
    bool cancelled_ = false;
};

// With two workers and one deck, the worker without a deck of its own
// renders part of the deck's slides: every slide is written once, by both
// offices together, the text source is asked for once, and the document is
// the one a single worker writes. A part that fails fails the deck and
// leaves nothing behind. The helper's office opens a deck whose file is
// large enough to be shared before the deck's own office has counted it.
TEST_F(ConversionTest, OneDeckIsSharedByTheWorkersWithoutADeck) {
    const auto masked = [](const fs::path& document) {
        return std::regex_replace(testing::ReadBytes(document), std::regex(R"(D:\d{14}[^)]*)"), "D:date");
    };
    const struct {
        const char* name;
        std::string failing;
        std::size_t fileBytes;
    } cases[] = {{"shared", "", 0},
                 {"a helper's part fails", "the helper's office stopped answering", 0},
                 {"a large file is opened ahead", "", 100 << 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.SearchableText = true;
        const std::string deck = Deck("Long.ppt", {});
        if (c.fileBytes != 0) testing::WriteText(deck, std::string(c.fileBytes, 'x'));
        std::map<unsigned, std::string> documents;
        for (const unsigned workers : {1u, 2u}) {
            SharedDeck shared;
            shared.slides = 40;
            if (workers == 2) shared.failing = c.failing;
            options.Destination = (dir / ("out" + std::to_string(workers))).string();
            auto jobs = MakeJobs({deck});
            std::atomic<int> made{0};
            RunJobs(
                jobs, options, [&] { return std::make_unique<PartExporter>(shared, made++); }, sink, workers);
            if (workers == 1 || c.failing.empty()) {
                ASSERT_EQ(jobs[0].State, TJobState::Completed) << jobs[0].Reason;
                EXPECT_EQ(PdfPageCount(jobs[0].Document), 40);
                EXPECT_EQ(shared.written.size(), 40u);
                for (const auto& [slide, times] : shared.written) EXPECT_EQ(times, 1) << "slide " << slide;
                EXPECT_EQ(shared.writers.size(), workers);
                EXPECT_EQ(shared.textRequests, 1);
                EXPECT_EQ(shared.loadsAhead, workers == 2 && c.fileBytes != 0 ? 1 : 0);
                documents[workers] = masked(jobs[0].Document);
                for (int slide = 1; slide <= 40; ++slide) {
                    const std::string image = "Slide" + std::to_string(slide) + ".BMP";
                    EXPECT_EQ(testing::ReadBytes(fs::path(jobs[0].SlideFolder) / image),
                              testing::ReadBytes(dir / ("out1/Long/" + image)))
                        << image;
                }
            } else {
                EXPECT_EQ(jobs[0].State, TJobState::Failed);
                EXPECT_NE(jobs[0].Reason.find(c.failing), std::string::npos) << jobs[0].Reason;
                EXPECT_TRUE(fs::is_empty(options.Destination)) << "something of the failed deck is left";
            }
        }
        if (c.failing.empty()) {
            EXPECT_TRUE(documents[1] == documents[2]) << "the documents differ";
        }
        fs::remove_all(dir / "out1");
        fs::remove_all(dir / "out2");
    }
}

// With several offices the largest files go first, so that a run does not
// end with one office on a long deck it took last while the others have
// nothing left; one office keeps the list's order.
TEST_F(ConversionTest, SeveralWorkersTakeTheLargestDecksFirst) {
    struct Loads {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> files;
    };
    struct OrderExporter final : ISlideExporter {
        OrderExporter(Loads& loads, std::size_t together) : loads(loads), together(together) {}
        bool InitControl() override { return true; }
        bool LoadFile(const std::string& file) override {
            std::unique_lock lock(loads.mutex);
            loads.files.push_back(fs::path(file).filename().string());
            loads.changed.notify_all();
            // The first loads wait for one another, so that each office has
            // taken exactly one deck when they are recorded.
            loads.changed.wait_for(lock, std::chrono::seconds(30), [&] { return loads.files.size() >= together; });
            return true;
        }
        bool Export(const std::string&, const std::string& folder, const std::string&, std::int16_t,
                    std::int16_t) override {
            WriteBmp(fs::path(folder) / "Slide1.BMP", 8, 6);
            return true;
        }
        void Quit() override {}
        Loads& loads;
        const std::size_t together;
    };
    std::vector<std::string> files;
    for (const auto& [name, bytes] :
         {std::pair{"a.ppt", 10}, {"b.ppt", 30}, {"c.ppt", 20}, {"d.ppt", 50}, {"e.ppt", 40}}) {
        files.push_back(Deck(name, {}));
        testing::WriteText(files.back(), std::string(static_cast<std::size_t>(bytes), 'x'));
    }
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        Loads loads;
        auto jobs = MakeJobs(files);
        options.Destination = (dir / ("out" + std::to_string(workers))).string();
        RunJobs(
            jobs, options, [&] { return std::make_unique<OrderExporter>(loads, workers); }, sink, workers);
        for (const auto& job : jobs) EXPECT_EQ(job.State, TJobState::Completed) << job.Reason;
        ASSERT_EQ(loads.files.size(), 5u);
        if (workers == 1) {
            EXPECT_EQ(loads.files, (std::vector<std::string>{"a.ppt", "b.ppt", "c.ppt", "d.ppt", "e.ppt"}));
        } else {
            EXPECT_EQ(std::set<std::string>(loads.files.begin(), loads.files.begin() + 2),
                      (std::set<std::string>{"d.ppt", "e.ppt"}));
        }
    }
}

// A stop while a deck is shared reaches every office rendering a part of it:
// the deck is aborted and nothing of it is left.
TEST_F(ConversionTest, AStopEndsEveryPartOfASharedDeck) {
    std::stop_source stop;
    SharedDeck shared;
    shared.slides = 40;
    shared.stop = &stop;
    auto jobs = MakeJobs({Deck("Long.ppt", {})});
    std::atomic<int> made{0};
    const auto summary = RunJobs(
        jobs, options, [&] { return std::make_unique<PartExporter>(shared, made++); }, sink, 2, stop.get_token());
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(jobs[0].State, TJobState::Aborted) << jobs[0].Reason;
    EXPECT_EQ(shared.cancelled, 2) << "each office's part was cancelled";
    EXPECT_TRUE(testing::Eventually([&] { return fs::is_empty(options.Destination); }, 30))
        << "something of the stopped deck is left";
}

// On a 12 MB device a deck of eight 0.9 MB slides (7.2 MB of images, as much
// again for its document) does not fit; the one-slide decks around it do. A
// deck that failed only because the big one held the space at that moment is
// tried again once the space is back, so only the big one fails, with one
// deck at a time (the next deck exporting while a document is written) and
// with two.
TEST_F(ConversionTest, OnlyTheDeckThatDoesNotFitFailsForLackOfSpace) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(workers) + " at a time");
        const fs::path small = dir / ("small" + std::to_string(workers));
        fs::create_directories(small);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=12m") != 0)
            GTEST_SKIP() << "cannot mount a 12 MB tmpfs here: " << std::strerror(errno);
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{small};
        const std::map<std::string, int> slides{{Deck("before.ppt", {}), 1},
                                                {Deck("big.ppt", {}), 8},
                                                {Deck("next.ppt", {}), 1},
                                                {Deck("last.ppt", {}), 1}};
        auto jobs = MakeJobs({Deck("before.ppt", {}), Deck("big.ppt", {}), Deck("next.ppt", {}), Deck("last.ppt", {})});
        options.Destination = small.string();
        options.OverlapWriting = true;
        const auto summary = RunJobs(
            jobs, options, [&] { return std::make_unique<NoiseExporter>(slides); }, sink, workers);
        EXPECT_EQ(summary.Completed, 3u);
        for (const auto& job : jobs) {
            if (job.Name == "big") {
                EXPECT_EQ(job.State, TJobState::Failed);
                EXPECT_NE(job.Reason.find("no space left on the device"), std::string::npos) << job.Reason;
                EXPECT_FALSE(fs::exists(job.Document));
            } else {
                EXPECT_EQ(job.State, TJobState::Completed) << job.Name << ": " << job.Reason;
                EXPECT_EQ(PdfPageCount(job.Document), 1) << job.Name;
            }
        }
        for (const auto& entry : fs::directory_iterator(small))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

}  // namespace
}  // namespace pressmark
