// Progress while the control exports: the driver watches its export folder
// and reports every slide image as it arrives, with the deck's slide count
// when the control can tell it, before any page is written.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "pressmark/app/conversion.h"
#include "pressmark/testsupport/test_files.h"

namespace pressmark {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteBmp;

// Collects the reports and lets the exporter wait until a slide was seen,
// so that every slide is its own report however the threads are scheduled.
class PacedSink final : public IProgressSink {
public:
    void slideExported(std::size_t, std::size_t slide, std::size_t slides) override {
        std::lock_guard lock(mutex_);
        events.push_back("exported " + std::to_string(slide) + "/" + std::to_string(slides));
        seen_ = slide;
        changed_.notify_all();
    }
    void slideWritten(std::size_t, std::size_t slide, std::size_t slides) override {
        std::lock_guard lock(mutex_);
        events.push_back("written " + std::to_string(slide) + "/" + std::to_string(slides));
    }
    // False when the report never came (the watcher is broken).
    bool WaitFor(std::size_t slide) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return seen_ >= slide; });
    }
    std::vector<std::string> events;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t seen_ = 0;
};

enum class Arrival { WrittenInPlace, RenamedIntoPlace };
enum class Count { Known, LoadRefused, CountFails };

class PacedExporter final : public ISlideExporter {
public:
    // `missed`: the first slide whose report never came (0: none).
    PacedExporter(PacedSink& sink, int slides, Arrival arrival, Count count, int& missed)
        : sink_(sink), slides_(slides), arrival_(arrival), count_(count), missed_(missed) {}
    bool InitControl() override { return true; }
    bool LoadFile(const std::string&) override { return count_ != Count::LoadRefused; }
    std::int16_t GetSlideCount() override {
        if (count_ == Count::CountFails) throw std::runtime_error("the office cannot count");
        return static_cast<std::int16_t>(slides_);
    }
    bool Export(const std::string&, const std::string& folder, const std::string&, std::int16_t,
                std::int16_t) override {
        for (int i = 1; i <= slides_; ++i) {
            const fs::path target = fs::path(folder) / ("Slide" + std::to_string(i) + ".BMP");
            if (arrival_ == Arrival::WrittenInPlace) {
                WriteBmp(target, 4, 3);
            } else {
                // As the office does: rendered in a hidden folder beside, then renamed.
                const fs::path staging = fs::path(folder) / ".slides-staging";
                fs::create_directories(staging);
                WriteBmp(staging / target.filename(), 4, 3);
                fs::rename(staging / target.filename(), target);
                if (i == slides_) fs::remove(staging);
            }
            if (!sink_.WaitFor(i)) {
                missed_ = i;
                return true;
            }
        }
        return true;
    }
    void Quit() override {}

private:
    PacedSink& sink_;
    int slides_;
    Arrival arrival_;
    Count count_;
    int& missed_;
};

TEST(ExportProgress, EverySlideIsReportedWhileTheControlExports) {
    struct Case {
        const char* name;
        Arrival arrival;
        Count count;
        std::size_t total;  // what the reports give as the deck's slide count
    };
    const Case cases[] = {
        {"written in place, count known", Arrival::WrittenInPlace, Count::Known, 12},
        {"renamed into place, count known", Arrival::RenamedIntoPlace, Count::Known, 12},
        {"LoadFile refused the name: no total", Arrival::RenamedIntoPlace, Count::LoadRefused, 0},
        {"counting failed: no total, the deck still converts", Arrival::WrittenInPlace, Count::CountFails, 0},
    };
    constexpr int slides = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        testing::WriteText(dir / "talk.odp", "presentation");
        std::vector<TJob> jobs(1);
        jobs[0].Name = "talk";
        jobs[0].Path = (dir / "talk.odp").string();
        TConversionOptions options;
        options.Destination = (dir / "out").string();
        PacedSink sink;
        int missed = 0;
        const auto summary = RunConversion(
            jobs, options, [&] { return std::make_unique<PacedExporter>(sink, slides, c.arrival, c.count, missed); },
            sink);
        ASSERT_EQ(summary.Completed, 1u) << jobs[0].Reason;
        EXPECT_EQ(missed, 0) << "no report of slide " << missed;

        std::vector<std::string> expected;
        const std::string total = std::to_string(c.total);
        for (int i = 1; i <= slides; ++i) expected.push_back("exported " + std::to_string(i) + "/" + total);
        for (int i = 1; i <= slides; ++i)
            expected.push_back("written " + std::to_string(i) + "/" + std::to_string(slides));
        EXPECT_EQ(sink.events, expected);
    }
}

}  // namespace
}  // namespace pressmark
