#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <optional>
#include <sstream>
#include <thread>
#include <algorithm>
#include <memory>

#include "pressmark/testsupport/test_files.h"
#include "batch.h"
#include "cli_options.h"
#include "console_progress.h"
#include "exit_status.h"
#include "run_record.h"
#include "pressmark/app/slide_files.h"
#include "pressmark/base/errors.h"
#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/modules.h"

namespace pressmark::cli {
namespace {

using pressmark::testing::RunProgram;
using pressmark::testing::Stderr;
using pressmark::testing::TempFolder;

// Options written as one text in a table of cases, as separate arguments.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(CommandLine, ConvertOptionsAreParsed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        TOutputFormat format;
        int paper, compression;
        std::string output;
        TProgressStyle progress;
    };
    const Case cases[] = {
        {"defaults (flate)", {"a.ppt"}, TOutputFormat::PDF, 4, 5, "", TProgressStyle::Auto},
        {"long options",
         {"a.ppt", "b.pps", "--format", "pdf", "--paper", "A4", "--compression", "jpeg", "--output", "out/"},
         TOutputFormat::PDF,
         4,
         3,
         "out/",
         TProgressStyle::Auto},
        {"short options",
         {"-f", "ps", "-p", "letter", "-c", "g4", "-o", "x", "deck.odp"},
         TOutputFormat::PostScript,
         8,
         2,
         "x",
         TProgressStyle::Auto},
        {"item texts and case",
         {"A.PPTX", "--paper=Legal", "--compression=G3Fax", "--format=PostScript"},
         TOutputFormat::PostScript,
         9,
         1,
         "",
         TProgressStyle::Auto},
        {"tabloid and plain lines",
         {"a.ppsx", "-p", "tabloid", "--no-progress-bar"},
         TOutputFormat::PDF,
         11,
         5,
         "",
         TProgressStyle::Lines},
        {"quiet", {"a.ppt", "-q"}, TOutputFormat::PDF, 4, 5, "", TProgressStyle::Quiet},
        {"lzw", {"a.ppt", "-c", "lzw"}, TOutputFormat::PDF, 4, 4, "", TProgressStyle::Auto},
        {"rle", {"a.ppt", "-c", "rle"}, TOutputFormat::PDF, 4, 0, "", TProgressStyle::Auto},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = ParseCommandLine(c.args);
        ASSERT_EQ(request.Mode, TCliMode::Convert) << request.Message;
        EXPECT_EQ(request.Format, c.format);
        EXPECT_EQ(request.PaperIndex, c.paper);
        EXPECT_EQ(request.CompressionIndex, c.compression);
        EXPECT_EQ(request.Output, c.output);
        EXPECT_EQ(request.Progress, c.progress);
    }
    const auto two = ParseCommandLine({"deck1.ppt", "deck2.pps", "-o", "out"});
    EXPECT_EQ(two.Inputs, (std::vector<std::string>{"deck1.ppt", "deck2.pps"}));
}

TEST(CommandLine, LinksAreNotFollowedUnlessAsked) {
    EXPECT_EQ(ParseCommandLine({"a.ppt"}).AllowLinks, TLinkPolicy::None);
    EXPECT_EQ(ParseCommandLine({"a.ppt", "--allow-links", "beside"}).AllowLinks, TLinkPolicy::Beside);
    EXPECT_EQ(ParseCommandLine({"a.ppt", "--allow-links=ALL"}).AllowLinks, TLinkPolicy::All);
    EXPECT_EQ(ParseCommandLine({"a.ppt", "--allow-links", "none"}).AllowLinks, TLinkPolicy::None);
}

TEST(CommandLine, JobsAreAutomaticUnlessCounted) {
    EXPECT_EQ(ParseCommandLine({"a.ppt"}).Jobs, 0u);
    EXPECT_EQ(ParseCommandLine({"a.ppt", "--jobs", "auto"}).Jobs, 0u);
    EXPECT_EQ(ParseCommandLine({"a.ppt", "-j", "3"}).Jobs, 3u);
    EXPECT_EQ(ParseCommandLine({"a.ppt", "-j", "64"}).Jobs, 64u);
    // One worker per processor, as memory allows, never none; the decks do
    // not count (workers without a deck help with the slides of others).
    constexpr std::uint64_t GiB = 1ull << 30;
    const struct {
        std::size_t processors;
        std::optional<std::uint64_t> memory;
        unsigned workers;
    } cases[] = {
        {2, 24 * GiB, 2}, {1, 24 * GiB, 1},     {16, 3 * GiB, 6},
        {16, GiB / 4, 1}, {8, std::nullopt, 8}, {256, 1024 * GiB, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkerCountFor(c.processors, c.memory), c.workers) << c.processors << " processors";
    EXPECT_GE(AutomaticWorkerCount(), 1u);
}

TEST(CommandLine, PageLayoutAndSlideSize) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        TOrientation orientation;
        TPosition position;
        TMono mono;
        int width, height;  // the slide box
    };
    const Case cases[] = {
        {"defaults", {"a.ppt"}, TOrientation::Portrait, TPosition::TopLeft, TMono::Off, 800, 600},
        {"layout",
         {"a.ppt", "--orientation", "auto", "--position", "centre", "--mono", "dither"},
         TOrientation::Auto,
         TPosition::Centre,
         TMono::Dither,
         800,
         600},
        {"center and landscape",
         {"a.ppt", "--orientation=Landscape", "--position=center", "--mono=threshold"},
         TOrientation::Landscape,
         TPosition::Centre,
         TMono::Threshold,
         800,
         600},
        {"resolution",
         {"a.ppt", "--resolution", "1600x1200"},
         TOrientation::Portrait,
         TPosition::TopLeft,
         TMono::Off,
         1600,
         1200},
        // A4 is 210 x 297 mm: 1653.5 x 2338.6 pixels at 200 dpi.
        {"dpi on A4", {"a.ppt", "--dpi", "200"}, TOrientation::Portrait, TPosition::TopLeft, TMono::Off, 1654, 2339},
        {"dpi on landscape A4",
         {"a.ppt", "--dpi", "200", "--orientation", "landscape"},
         TOrientation::Landscape,
         TPosition::TopLeft,
         TMono::Off,
         2339,
         1654},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = ParseCommandLine(c.args);
        ASSERT_EQ(request.Mode, TCliMode::Convert) << request.Message;
        EXPECT_EQ(request.Layout.Orientation, c.orientation);
        EXPECT_EQ(request.Layout.Position, c.position);
        EXPECT_EQ(request.Layout.Mono, c.mono);
        EXPECT_EQ(request.SlideBox.Width, c.width);
        EXPECT_EQ(request.SlideBox.Height, c.height);
    }
    const auto images = ParseCommandLine({"images", "a.bmp", "-o", "x.pdf", "--orientation", "auto", "--position",
                                          "centre", "--mono", "threshold", "-c", "g4"});
    ASSERT_EQ(images.Mode, TCliMode::Images) << images.Message;
    EXPECT_EQ(images.Layout.Orientation, TOrientation::Auto);
    EXPECT_EQ(images.Layout.Position, TPosition::Centre);
    EXPECT_EQ(images.Layout.Mono, TMono::Threshold);
}

TEST(CommandLine, LimitsReportAndResumeAreOffUnlessAsked) {
    const auto plain = ParseCommandLine({"a.ppt"});
    EXPECT_EQ(plain.DeckTimeout, 0.0);
    EXPECT_EQ(plain.OfficeMemory, 0u);
    EXPECT_EQ(plain.ReportFile, "");
    EXPECT_FALSE(plain.SkipExisting);
    const auto asked = ParseCommandLine(
        {"a.ppt", "--deck-timeout", "90.5", "--office-memory", "800", "--report", "run.jsonl", "--skip-existing"});
    ASSERT_EQ(asked.Mode, TCliMode::Convert) << asked.Message;
    EXPECT_EQ(asked.DeckTimeout, 90.5);
    EXPECT_EQ(asked.OfficeMemory, 800u);
    EXPECT_EQ(asked.ReportFile, "run.jsonl");
    EXPECT_TRUE(asked.SkipExisting);
}

// The office limits and link policy travel to the offices as one record,
// which the office reads back as the command line meant them; the limits
// not given stay unset (the environment's), and a malformed record is
// refused rather than read in part.
TEST(CommandLine, OfficeSettingsTravelAsARecordTheOfficeReadsBack) {
    const auto plain = OfficeSettingsFor(ParseCommandLine({"a.ppt"}));
    office::HostOfficeSettings expected;
    expected.links = "none";
    EXPECT_EQ(plain, expected);
    const auto asked = OfficeSettingsFor(ParseCommandLine({"a.ppt", "--allow-links", "beside", "--deck-timeout", "90.5",
                                                           "--office-memory", "800", "--office-recycle", "0"}));
    expected.links = "beside";
    expected.deckTimeoutSeconds = 90.5;
    expected.memoryMiB = 800;
    expected.recycleDecks = 0;
    EXPECT_EQ(asked, expected);
    for (const auto& settings : {plain, asked})
        EXPECT_EQ(office::parseHostOfficeSettings(office::formatHostOfficeSettings(settings)), settings);
    for (const char* record :
         {"links=some\n", "deck-timeout=0\n", "memory=0\n", "memory=12MB\n", "colour=red\n", "links\n", "recycle=-1\n"})
        EXPECT_EQ(office::parseHostOfficeSettings(record), std::nullopt) << record;
}

// A folder stands for the decks the core finds in it, in the core's order
// (the window lists folders through the same function), then named files.
TEST(CommandLine, FoldersExpandThroughTheCoresDeckList) {
    const TempFolder dir;
    for (const char* name : {"\xC3\xA9t\xC3\xA9.ppt", "Talk 10.pptx", "talk 9.PPT", "Talk 9.odp", "notes.txt"})
        std::ofstream(dir.path() / name) << "x";
    std::vector<std::string> expected;
    for (const auto& deck : ListDecks(dir.path())) expected.push_back(deck.string());
    ASSERT_EQ(expected.size(), 4u);
    expected.push_back("named.ppt");
    EXPECT_EQ(ExpandPresentationArguments({dir.path().string(), "named.ppt"}), expected);
    const TempFolder empty;
    EXPECT_THROW(ExpandPresentationArguments({empty.path().string()}), ReadError);
}

TEST(CommandLine, ImagesModeTakesFilesFoldersAndInfersTheFormat) {
    const auto pdf = ParseCommandLine({"images", "a.bmp", "dir", "-o", "out.pdf", "--paper", "letter", "-c", "g4"});
    ASSERT_EQ(pdf.Mode, TCliMode::Images) << pdf.Message;
    EXPECT_EQ(pdf.Inputs, (std::vector<std::string>{"a.bmp", "dir"}));
    EXPECT_EQ(pdf.Format, TOutputFormat::PDF);
    EXPECT_EQ(pdf.PaperIndex, 8);
    EXPECT_EQ(pdf.CompressionIndex, 2);
    EXPECT_EQ(ParseCommandLine({"images", "a.bmp", "-o", "out.PS"}).Format, TOutputFormat::PostScript);
    EXPECT_EQ(ParseCommandLine({"images", "a.bmp", "-o", "out.ps", "-f", "pdf"}).Format, TOutputFormat::PDF);
}

TEST(CommandLine, BadUsageIsExitTwoWithAReason) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"unknown paper", {"a.ppt", "--paper", "A7"}, "A7"},
        {"unknown compression", {"a.ppt", "-c", "zip"}, "zip"},
        {"unknown orientation", {"a.ppt", "--orientation", "sideways"}, "sideways"},
        {"unknown position", {"a.ppt", "--position", "middle"}, "middle"},
        {"unknown mono", {"a.ppt", "--mono", "halftone"}, "halftone"},
        {"resolution not WxH", {"a.ppt", "--resolution", "800"}, "WxH"},
        {"resolution past the side limit", {"a.ppt", "--resolution", "12000x900"}, "10000"},
        {"resolution and dpi together", {"a.ppt", "--resolution", "800x600", "--dpi", "200"}, "--dpi"},
        {"dpi that makes sides past the limit", {"a.ppt", "--dpi", "300", "-p", "A0"}, "10000"},
        {"dpi out of range", {"a.ppt", "--dpi", "5"}, "--dpi"},
        {"unknown format", {"a.ppt", "-f", "tiff"}, "tiff"},
        {"no presentation", {"-o", "out"}, "no presentation"},
        {"not a presentation", {"notes.txt"}, "notes.txt"},
        {"images without output", {"images", "a.bmp"}, "--output"},
        {"unknown option", {"a.ppt", "--colour"}, "--colour"},
        {"shard index past the count", {"a.ppt", "--shard", "3/3"}, "3/3"},
        {"shard without a count", {"a.ppt", "--shard", "1"}, "I/N"},
        {"no workers", {"a.ppt", "--jobs", "0"}, "--jobs"},
        {"too many workers", {"a.ppt", "-j", "65"}, "--jobs"},
        {"workers not a number", {"a.ppt", "-j", "all"}, "auto"},
        {"missing list file", {"--list", "/nonexistent/decks.txt"}, "decks.txt"},
        {"unknown link policy", {"a.ppt", "--allow-links", "some"}, "none, beside, all"},
        {"deck timeout of nothing", {"a.ppt", "--deck-timeout", "0"}, "--deck-timeout"},
        {"deck timeout not a number", {"a.ppt", "--deck-timeout", "soon"}, "--deck-timeout"},
        {"office memory below the office's own", {"a.ppt", "--office-memory", "64"}, "--office-memory"},
        {"report without a file", {"a.ppt", "--report"}, "--report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = ParseCommandLine(c.args);
        EXPECT_EQ(request.Mode, TCliMode::Exit);
        EXPECT_EQ(request.ExitCode, 2);
        EXPECT_NE(request.Message.find(c.says), std::string::npos) << request.Message;
    }
}

TEST(CommandLine, HelpNamesEveryPaperAndCompression) {
    const auto help = ParseCommandLine({"--help"});
    ASSERT_EQ(help.Mode, TCliMode::Exit);
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* name :
         {"A0",    "A1",  "A2", "A3", "A4",   "A5",       "A6",       "B5",     "letter", "legal", "ledger",
          "11x17", "rle", "g3", "g4", "jpeg", "--format", "--output", "images", ".odp",   ".ppsx"})
        EXPECT_NE(help.Message.find(name), std::string::npos) << name;
    const auto imagesHelp = ParseCommandLine({"images", "--help"});
    EXPECT_NE(imagesHelp.Message.find("BMP"), std::string::npos) << imagesHelp.Message;
    EXPECT_EQ(imagesHelp.Message.find("Each presentation"), std::string::npos)
        << "the images mode has its own footer: " << imagesHelp.Message;
}

// The program itself: the images mode writes one PDF page per BMP, in slide
// order for a folder, that qpdf and poppler accept; a bad image is an error
// with the file named and leaves no document.
TEST(CommandLine, ImagesModeWritesAValidDocument) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "slides");
    for (const char* name : {"Slide10.BMP", "Slide2.bmp", "Slide1.BMP"})
        pressmark::testing::WriteBmp(dir / "slides" / name, 80, 60);
    pressmark::testing::WriteBmp(dir / "extra.bmp", 40, 30);
    const auto out = dir / "out.pdf";
    const auto run = RunProgram({SLIDEPRESS_CLI, "images", dir / "slides", dir / "extra.bmp", "-o", out, "-p", "letter",
                                 "-c", "g4"},
                                Stderr::Merge);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(pressmark::testing::QpdfAccepts(out));
    EXPECT_EQ(pressmark::testing::PdfPageCount(out), 4);
    const auto sizes = RunProgram({"pdfinfo", "-f", "1", "-l", "4", out});
    EXPECT_NE(sizes.output.find("612 x 792 pts"), std::string::npos) << sizes.output;

    pressmark::testing::WriteText(dir / "broken.bmp", "not an image");
    const auto bad = dir / "bad.ps";
    const auto failed = RunProgram({SLIDEPRESS_CLI, "images", dir / "extra.bmp", dir / "broken.bmp", "-o", bad},
                                   Stderr::Merge);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("broken.bmp"), std::string::npos) << failed.output;
    EXPECT_FALSE(std::filesystem::exists(bad));
}

// An output that is one of the inputs (the same file, also through a link or
// a folder of images) is refused as a usage error, and the input stays as it
// was; so is a presentation whose document would be its own file.
TEST(CommandLine, AnOutputThatIsAnInputIsAUsageError) {
    namespace fs = std::filesystem;
    TempFolder dir;
    fs::create_directory(dir / "slides");
    pressmark::testing::WriteBmp(dir / "same.bmp", 40, 30);
    pressmark::testing::WriteBmp(dir / "slides" / "Slide1.BMP", 40, 30);
    fs::create_symlink(dir / "same.bmp", dir / "link.pdf");
    // A document name that leads to the presentation itself.
    fs::create_directory(dir / "in");
    pressmark::testing::WriteText(dir / "in" / "talk.ppt", "a presentation");
    fs::create_symlink(dir / "in" / "talk.ppt", dir / "talk.pdf");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        fs::path input;
    };
    const Case cases[] = {
        {"images onto itself", {"images", dir / "same.bmp", "-o", dir / "same.bmp"}, dir / "same.bmp"},
        {"images onto a link to itself", {"images", dir / "same.bmp", "-o", dir / "link.pdf"}, dir / "same.bmp"},
        {"images onto one in the folder",
         {"images", dir / "slides", "-o", dir / "slides" / "Slide1.BMP"},
         dir / "slides" / "Slide1.BMP"},
        {"a deck onto itself",
         {(dir / "in" / "talk.ppt").string(), "-o", dir.path().string()},
         dir / "in" / "talk.ppt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream before(c.input, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(before), {}};
        std::vector<std::string> command{SLIDEPRESS_CLI};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const auto run = RunProgram(command, Stderr::Merge);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("is the input"), std::string::npos) << run.output;
        std::ifstream after(c.input, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytes);
    }
}

// What is wrong with an input of the images mode, in its own words, and no
// document written.
TEST(CommandLine, ImagesSayWhatIsWrongWithAnInput) {
    namespace fs = std::filesystem;
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.bmp");
    fs::create_symlink(dir / "missing.bmp", dir / "dangling.bmp");
    // A BMP of 64 bits a pixel: a header the reader knows, pixels it does not.
    std::string wide(54 + 32, '\0');
    const auto put = [&wide](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wide[at + i] = static_cast<char>(value >> (8 * i));
    };
    wide[0] = 'B';
    wide[1] = 'M';
    put(2, static_cast<std::uint32_t>(wide.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 64, 2);
    put(34, 32, 4);
    pressmark::testing::WriteText(dir / "wide.bmp", wide);
    struct Case {
        const char* input;
        const char* says;
    };
    const Case cases[] = {
        {"pipe.bmp", "not a regular file"},
        {"zero.bmp", "not a regular file"},
        {"dangling.bmp", "a link to nothing"},
        {"wide.bmp", "no page is made of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto out = dir / "out.pdf";
        const auto run = RunProgram({SLIDEPRESS_CLI, "images", dir / c.input, "-o", out}, Stderr::Merge);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("left black"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("no such file"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

// The hidden file a killed images run was writing is removed by the next run
// that writes a document in that folder; one that a live writer holds stays.
TEST(CommandLine, AKilledRunsHiddenDocumentGoesWithTheNextRun) {
    namespace fs = std::filesystem;
    TempFolder dir;
    pressmark::testing::WriteBmp(dir / "page.bmp", 40, 30);
    pressmark::testing::WriteText(dir / ".x.pdf.Ab12Cd", "");
    pressmark::testing::WriteText(dir / ".other.ps.Qw34Er", "%!PS-Adobe-3.0");
    pressmark::testing::WriteText(dir / ".live.pdf.Zx56Cv", "");
    pressmark::testing::WriteText(dir / ".notes.txt.Ab12Cd", "not ours");
    const int live = ::open((dir / ".live.pdf.Zx56Cv").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    const auto run = RunProgram({SLIDEPRESS_CLI, "images", dir / "page.bmp", "-o", dir / "x.pdf"}, Stderr::Merge);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(dir / ".x.pdf.Ab12Cd"));
    EXPECT_FALSE(fs::exists(dir / ".other.ps.Qw34Er"));
    EXPECT_TRUE(fs::exists(dir / ".live.pdf.Zx56Cv")) << "a live writer's file";
    EXPECT_TRUE(fs::exists(dir / ".notes.txt.Ab12Cd")) << "not a document";
    ::close(live);
}

// A report line is one JSON object that a JSON reader takes as it stands,
// whatever bytes the names and reasons hold.
TEST(Report, LinesAreJsonWhateverTheNames) {
    const struct {
        const char* name;
        std::string path, reason;
    } cases[] = {{"plain", "talks/q3.ppt", ""},
                 {"quotes and backslashes", "a \"b\" \\c.ppt", "said \"no\""},
                 {"control characters", std::string("tab\there\nline\x01.ppt"), "a\rb"},
                 {"UTF-8", "Pr\xC3\xA4sentation \xE6\xBC\xA2.ppt", "\xD7\xA9"}};
    TempFolder dir;
    for (const auto& c : cases) {
        TJob job;
        job.Path = c.path;
        job.Document = "out/" + c.path + ".pdf";
        job.Reason = c.reason;
        job.SlideCount = 3;
        job.PageCount = 2;
        job.Bytes = 12345;
        job.Seconds = 1.5;
        const std::string line = ReportLine(job, "failed");
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
        pressmark::testing::WriteText(dir / "line.json", line);
        const auto parsed = RunProgram({"/usr/bin/python3", "-c",
                                        "import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
                                        "print(d[\"input\"] == sys.argv[2], d[\"status\"], d[\"pages\"], "
                                        "d[\"bytes\"], d[\"seconds\"])",
                                        dir / "line.json", c.path});
        EXPECT_EQ(parsed.output, "True failed 2 12345 1.5\n") << c.name << ": " << line;
    }
}

// The report gives a deck's pages and image bytes per coding, as a JSON
// object a reader takes; a deck that wrote nothing has an empty one.
TEST(Report, PagesAndBytesPerCoding) {
    TempFolder dir;
    TJob job;
    job.Path = "talk.ppt";
    job.Codings = {{"g4", {2, 3000}}, {"indexed", {5, 90000}}, {"jpeg", {1, 41000}}};
    const auto parse = [&](const TJob& j) {
        pressmark::testing::WriteText(dir / "line.json", ReportLine(j, "completed"));
        return RunProgram({"/usr/bin/python3", "-c",
                           "import json,sys; d=json.load(open(sys.argv[1]))[\"codings\"]; "
                           "print(sorted((k, v[\"pages\"], v[\"bytes\"]) for k, v in d.items()))",
                           dir / "line.json"})
            .output;
    };
    EXPECT_EQ(parse(job), "[('g4', 2, 3000), ('indexed', 5, 90000), ('jpeg', 1, 41000)]\n");
    EXPECT_EQ(parse(TJob{}), "[]\n");
}

// The automatic compression and the JPEG settings: names, ranges, defaults.
TEST(CommandLine, AutoCompressionAndJpegSettings) {
    const auto defaults = ParseCommandLine({"a.ppt"});
    EXPECT_EQ(defaults.Jpeg, TJpegSettings{});
    EXPECT_EQ(defaults.Jpeg.Quality, 80);
    EXPECT_EQ(defaults.Jpeg.Chroma, TJpegChroma::Half);
    EXPECT_FALSE(defaults.Verbose);
    const auto chosen = ParseCommandLine({"a.ppt", "-c", "auto", "--jpeg-quality", "92", "--jpeg-chroma", "444", "-v"});
    ASSERT_EQ(chosen.Mode, TCliMode::Convert) << chosen.Message;
    EXPECT_EQ(chosen.CompressionIndex, AutoCompressionIndex);
    EXPECT_EQ(chosen.Jpeg, (TJpegSettings{92, TJpegChroma::Full}));
    EXPECT_TRUE(chosen.Verbose);
    const auto images = ParseCommandLine({"images", "a.bmp", "-o", "x.pdf", "-c", "Auto", "--jpeg-chroma=4:4:4"});
    ASSERT_EQ(images.Mode, TCliMode::Images) << images.Message;
    EXPECT_EQ(images.CompressionIndex, AutoCompressionIndex);
    EXPECT_EQ(images.Jpeg.Chroma, TJpegChroma::Full);
    for (const char* bad : {"--jpeg-quality=0", "--jpeg-quality=101", "--jpeg-chroma=422", "--jpeg-quality=high"}) {
        const auto refused = ParseCommandLine({"a.ppt", bad});
        EXPECT_EQ(refused.Mode, TCliMode::Exit) << bad;
        EXPECT_EQ(refused.ExitCode, 2) << bad;
    }
}

// The images mode with --compression auto: each page's coding on its own
// line with --verbose, read back from the document by poppler.
TEST(CommandLine, AutoCompressionSaysHowEachPageWasCoded) {
    TempFolder dir;
    pressmark::testing::WriteBmp(dir / "flat.bmp", 40, 30);
    const auto run = RunProgram({SLIDEPRESS_CLI, "images", dir / "flat.bmp", dir / "flat.bmp", "-o", dir / "doc.pdf",
                                 "-c", "auto", "--verbose", "-q"},
                                Stderr::Merge);
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lines(run.output);
    std::vector<std::string> said;
    for (std::string line; std::getline(lines, line);) said.push_back(line.substr(0, line.find(',')));
    const auto listed = RunProgram({"pdfimages", "-list", dir / "doc.pdf"}).output;
    const std::string coding = listed.find("ccitt") != std::string::npos ? "g4" : "indexed";
    EXPECT_EQ(said, (std::vector<std::string>{"page 1: " + coding, "page 2: " + coding})) << run.output << listed;
}

// The resume check takes whole documents of both formats, and refuses them
// cut short anywhere.
TEST(Report, CompleteDocumentsAreToldFromCutOnes) {
    TempFolder dir;
    pressmark::testing::WriteBmp(dir / "page.bmp", 40, 30);
    for (const auto& [format, name] :
         {std::pair{TOutputFormat::PDF, "doc.pdf"}, {TOutputFormat::PostScript, "doc.ps"}}) {
        const auto run = RunProgram({SLIDEPRESS_CLI, "images", dir / "page.bmp", dir / "page.bmp", "-o", dir / name},
                                    Stderr::Merge);
        ASSERT_EQ(run.status, 0) << run.output;
        std::ifstream in(dir / name, std::ios::binary);
        const std::string whole{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(IsCompleteDocument(dir / name, format)) << name;
        for (const std::size_t cut : {whole.size() - 1, whole.size() - 8, whole.size() / 2, std::size_t{10}}) {
            pressmark::testing::WriteText(dir / "cut", whole.substr(0, cut));
            EXPECT_FALSE(IsCompleteDocument(dir / "cut", format)) << name << " cut at " << cut;
        }
        EXPECT_FALSE(IsCompleteDocument(dir / name,
                                        format == TOutputFormat::PDF ? TOutputFormat::PostScript : TOutputFormat::PDF))
            << name << " taken for the other format";
    }
}

// What a terminal shows while two decks are converted at a time: one status
// line with both bars, redrawn under each deck's closing line, never wider
// than 79 columns however long the names.
TEST(ConsoleProgress, ConcurrentDecksShareOneStatusLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TConsoleProgress progress(out, TConsoleProgress::Style::Bar);
    TJob talk, longName;
    talk.Name = "talk";
    longName.Name = "Qu\u00e9bec \u00e9t\u00e9 r\u00e9sum\u00e9 of the whole year";
    progress.deckStarted(0, 3, talk);
    progress.deckStarted(1, 3, longName);
    progress.slideWritten(0, 2, 4);
    talk.State = TJobState::Completed;
    talk.PageCount = 4;
    talk.Document = "out/talk.pdf";
    progress.deckFinished(0, talk);
    progress.slideWritten(1, 1, 10);

    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    std::vector<std::string> screens;  // what each redraw leaves on the line
    for (std::size_t at = 0; (at = text.find("\r\033[K", at)) != std::string::npos; at += 4) {
        const auto end = text.find_first_of("\r\n", at + 4);
        screens.push_back(text.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
    }
    ASSERT_EQ(screens.size(), 6u) << text;
    EXPECT_EQ(screens[2], "[1/3] talk [####----] 2/4  [2/3] Qu\u00e9bec \u00e9t~ [--------] exporting");
    EXPECT_EQ(screens[3], "[1/3] talk  done, 4 pages -> out/talk.pdf");
    EXPECT_EQ(
        screens[5],
        "[2/3] Qu\u00e9bec \u00e9t\u00e9 r\u00e9sum\u00e9 of the whole year [###---------------------------] 1/10");
    for (const auto& screen : screens) {
        const auto columns = std::count_if(screen.begin(), screen.end(),
                                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        EXPECT_LE(columns, 79) << screen;
    }
    EXPECT_NE(text.find("done, 4 pages -> out/talk.pdf\n"), std::string::npos);
}

// The status line through one deck: rendered slides first (with the total
// when it is known), then written pages; a slide report that comes after the
// first page changes nothing.
TEST(ConsoleProgress, ExportThenWritingStates) {
    struct Step {
        const char* call;
        std::size_t slide, slides;
        const char* screen;
    };
    const Step steps[] = {
        {"start", 0, 0, "[1/1] talk [------------------------------] exporting slides..."},
        {"exported", 1, 0, "[1/1] talk [------------------------------] exporting 1"},
        {"exported", 37, 105, "[1/1] talk [##########--------------------] exporting 37/105"},
        {"written", 1, 105, "[1/1] talk [------------------------------] 1/105"},
        {"exported", 105, 105, nullptr},
        {"written", 105, 105, "[1/1] talk [##############################] 105/105"},
    };
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TConsoleProgress progress(out, TConsoleProgress::Style::Bar);
    TJob talk;
    talk.Name = "talk";
    std::vector<std::string> expected;
    for (const auto& step : steps) {
        if (std::string(step.call) == "start") progress.deckStarted(0, 1, talk);
        if (std::string(step.call) == "exported") progress.slideExported(0, step.slide, step.slides);
        if (std::string(step.call) == "written") progress.slideWritten(0, step.slide, step.slides);
        if (step.screen) expected.push_back(step.screen);
    }
    talk.State = TJobState::Completed;
    talk.PageCount = 1;
    talk.Document = "out/talk.pdf";
    progress.deckFinished(0, talk);
    expected.push_back("[1/1] talk  done, 1 page -> out/talk.pdf");

    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    std::vector<std::string> screens;
    for (std::size_t at = 0; (at = text.find("\r\033[K", at)) != std::string::npos; at += 4) {
        const auto end = text.find_first_of("\r\n", at + 4);
        screens.push_back(text.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
    }
    EXPECT_EQ(screens, expected);
}

// The bytes of `text` that a terminal would act on, apart from the line
// ends and the program's own "return, clear the line" before each redraw of
// the status line; empty when there is none.
std::string ControlCharactersIn(std::string text) {
    for (std::size_t at; (at = text.find("\r\033[K")) != std::string::npos;) text.erase(at, 4);
    std::string found;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) found += c;
    }
    return found;
}

// A name chosen to set the terminal's title and colours and to forge a line:
// shown escaped in the status line, the progress lines, the verbose page
// lines and the outcome, and no line more than the decks call for.
TEST(ConsoleProgress, NamesCannotDriveTheTerminal) {
    const std::string name = "evil\x1b]0;owned\x07\x1b[31m\n10:42:07:Exporting Completed";
    const std::string shown = "evil\\x1b]0;owned\\x07\\x1b[31m\\n10:42:07:Exporting Completed";
    for (const auto style : {TConsoleProgress::Style::Bar, TConsoleProgress::Style::Lines}) {
        SCOPED_TRACE(style == TConsoleProgress::Style::Bar ? "bar" : "lines");
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        TConsoleProgress progress(out, style, true);
        TJob good, bad;
        good.Name = name;
        bad.Name = name + " (2)";
        progress.deckStarted(0, 2, good);
        progress.line("10:42:07:Exporting " + name);
        TPageReport page;
        page.Coding = "g4";
        page.Bytes = 1000;
        progress.pageCoded(0, 1, page);
        progress.slideWritten(0, 1, 1);
        good.State = TJobState::Completed;
        good.PageCount = 1;
        good.Document = "out/" + name + ".pdf";
        progress.deckFinished(0, good);
        progress.deckStarted(1, 2, bad);
        bad.State = TJobState::Failed;
        bad.Reason = "\"out/" + bad.Name + ".pdf\": the document's place is a symbolic link; not followed";
        progress.line("10:42:07:Failed " + bad.Name + ": " + bad.Reason);
        progress.deckFinished(1, bad);

        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
        std::fclose(out);
        EXPECT_EQ(ControlCharactersIn(text), "") << text;
        EXPECT_NE(text.find("[1/2] " + shown), std::string::npos) << text;
        EXPECT_NE(text.find("-> out/" + shown + ".pdf\n"), std::string::npos) << text;
        // A page line, a done line and a failed line; as lines, also the
        // two lines the run sent.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), style == TConsoleProgress::Style::Bar ? 3 : 5) << text;
    }
}

// Every shard count a scheduler might use splits the list into parts that
// together hold every position exactly once, in list order, evenly.
TEST(Batch, ShardsPartitionTheList) {
    for (const std::size_t count : {0u, 1u, 4u, 11u}) {
        for (const std::size_t shards : {1u, 2u, 3u, 5u}) {
            SCOPED_TRACE(std::to_string(count) + " decks in " + std::to_string(shards) + " shards");
            std::vector<int> seen(count, 0);
            std::size_t smallest = count, largest = 0;
            for (std::size_t i = 0; i < shards; ++i) {
                const auto members = ShardMembers(count, {i, shards});
                EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
                for (const auto m : members) {
                    ASSERT_LT(m, count);
                    ++seen[m];
                }
                smallest = std::min(smallest, members.size());
                largest = std::max(largest, members.size());
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(count));
            EXPECT_LE(largest - std::min(smallest, largest), 1u);
        }
    }
    EXPECT_EQ(ShardMembers(7, {1, 3}), (std::vector<std::size_t>{1, 4}));
}

TEST(Batch, ShardTextIsIndexSlashCount) {
    struct Case {
        const char* text;
        bool valid;
        std::size_t index, count;
    };
    const Case cases[] = {{"0/1", true, 0, 1},   {"4/5", true, 4, 5},  {"5/5", false, 0, 0}, {"0/0", false, 0, 0},
                          {"-1/3", false, 0, 0}, {"1", false, 0, 0},   {"1/", false, 0, 0},  {"a/b", false, 0, 0},
                          {" 1/2", false, 0, 0}, {"1/2x", false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto shard = ParseShard(c.text);
        ASSERT_EQ(shard.has_value(), c.valid);
        if (shard) {
            EXPECT_EQ(std::make_pair(shard->Index, shard->Count), std::make_pair(c.index, c.count));
        }
    }
}

// A shard names its decks as a run of the whole list would: the "(2)" rule
// looks at the decks of every shard.
TEST(Batch, ShardsKeepTheNamesOfTheWholeRun) {
    const std::vector<std::string> decks{"x/deck.ppt", "y/deck.pps", "z/deck (2).ppt", "w/talk.ppt", "v/deck.odp"};
    const std::vector<std::string> expected{"deck", "deck (2)", "deck (2) (2)", "talk", "deck (3)"};
    for (const std::size_t shards : {1u, 2u, 3u, 5u}) {
        std::map<std::string, std::string> named;
        for (std::size_t i = 0; i < shards; ++i)
            for (const auto& job : PlanJobs(decks, {i, shards})) named[job.Path] = job.Name;
        ASSERT_EQ(named.size(), decks.size()) << shards << " shards";
        for (std::size_t d = 0; d < decks.size(); ++d) EXPECT_EQ(named[decks[d]], expected[d]) << shards << " shards";
    }
}

TEST(Batch, ListFileSkipsCommentsAndBlanks) {
    TempFolder dir;
    pressmark::testing::WriteText(
        dir / "decks.txt", "# talks of the week\n/a/one.ppt\n\n   \n  /b/two words.pps  \r\n  # old\nrel/three.odp");
    EXPECT_EQ(ReadListFile((dir / "decks.txt").string()),
              (std::vector<std::string>{"/a/one.ppt", "/b/two words.pps", "rel/three.odp"}));
    try {
        ReadListFile((dir / "none.txt").string());
        FAIL() << "a missing list file was read";
    } catch (const ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("none.txt"), std::string::npos) << e.what();
    }
}

// The program with a list file and every shard of 1, 2, 3 and 5: the dry
// runs together name every deck exactly once, with the document a single
// run would write.
TEST(CommandLine, ShardedDryRunsCoverTheListOnce) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::string list = "# decks\n";
    for (const char* deck :
         {"a/deck.ppt", "b/deck.ppt", "a/talk.odp", "b/intro.pps", "a/x.pptx", "b/talk.ppt", "a/y.ppt"}) {
        pressmark::testing::WriteText(dir / deck, "presentation");
        list += (dir / deck).string() + "\n";
    }
    pressmark::testing::WriteText(dir / "list.txt", list);
    const auto plan = [&](const std::string& shard) {
        const auto run = RunProgram({SLIDEPRESS_CLI, "--dry-run", "--list", dir / "list.txt", "-o", "/out", "--shard",
                                     shard},
                                    Stderr::Merge);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<std::string> lines;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const auto whole = plan("0/1");
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole[1], (dir / "b/deck.ppt").string() + "\t/out/deck (2).pdf");
    EXPECT_EQ(whole[5], (dir / "b/talk.ppt").string() + "\t/out/talk (2).pdf");
    for (const int shards : {2, 3, 5}) {
        std::multiset<std::string> together;
        for (int i = 0; i < shards; ++i)
            for (const auto& line : plan(std::to_string(i) + "/" + std::to_string(shards))) together.insert(line);
        EXPECT_EQ(together, std::multiset<std::string>(whole.begin(), whole.end())) << shards << " shards";
    }
}

// The dry run's plan and the refusal of a file that is no presentation show
// a name with control characters escaped, one deck a line.
TEST(CommandLine, NamesWithControlCharactersAreShownEscaped) {
    TempFolder dir;
    const std::string name = "title\x1b]0;owned\x07\nforged";
    pressmark::testing::WriteText(dir / (name + ".ppt"), "presentation");
    pressmark::testing::WriteText(dir / (name + ".txt"), "text");
    const auto plan = RunProgram({SLIDEPRESS_CLI, "--dry-run", dir / (name + ".ppt"), "-o", "/out"}, Stderr::Merge);
    EXPECT_EQ(plan.status, 0) << plan.output;
    EXPECT_EQ(plan.output, (dir / "title\\x1b]0;owned\\x07\\nforged.ppt").string() +
                               "\t/out/title\\x1b]0;owned\\x07\\nforged.pdf\n");
    const auto refused = RunProgram({SLIDEPRESS_CLI, dir / (name + ".txt")}, Stderr::Merge);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(ControlCharactersIn(refused.output), "") << refused.output;
    EXPECT_NE(refused.output.find("title\\x1b]0;owned\\x07\\nforged.txt"), std::string::npos) << refused.output;
}

// A frozen plan: the dry run of a list whose folder then gains a deck. The
// shards of the plan convert exactly the plan's decks under its names; the
// shards of the list itself, started after the change, would have converted
// one deck twice and another never, and named them otherwise.
TEST(CommandLine, AFrozenPlanIgnoresFoldersThatChange) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "talks");
    for (const char* deck : {"talks/b.ppt", "talks/c.ppt", "talks/d.ppt", "other/c.pps"}) {
        std::filesystem::create_directories((dir / deck).parent_path());
        pressmark::testing::WriteText(dir / deck, "presentation");
    }
    pressmark::testing::WriteText(dir / "decks.txt",
                                  (dir / "talks").string() + "\n" + (dir / "other/c.pps").string() + "\n");
    const auto dryRun = [&](const std::filesystem::path& list, const std::string& shard) {
        const auto run = RunProgram({SLIDEPRESS_CLI, "--dry-run", "--list", list.string(), "-o", "/out", "--shard",
                                     shard},
                                    Stderr::Discard);
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    };
    const std::string plan = dryRun(dir / "decks.txt", "0/1");
    pressmark::testing::WriteText(dir / "plan.tsv", plan);
    ASSERT_EQ(std::count(plan.begin(), plan.end(), '\n'), 4) << plan;
    // Between the shards' starts: a deck that sorts first, and one that
    // takes a name the plan gave to another.
    pressmark::testing::WriteText(dir / "talks/a.ppt", "presentation");
    pressmark::testing::WriteText(dir / "talks/c (2).ppt", "presentation");

    const auto together = [&](const std::filesystem::path& list) {
        std::multiset<std::string> lines;
        for (const std::string shard : {"0/3", "1/3", "2/3"}) {
            std::istringstream in(dryRun(list, shard));
            for (std::string line; std::getline(in, line);) lines.insert(line);
        }
        return lines;
    };
    std::istringstream planned(plan);
    std::multiset<std::string> planLines;
    for (std::string line; std::getline(planned, line);) planLines.insert(line);
    EXPECT_EQ(together(dir / "plan.tsv"), planLines);
    EXPECT_NE(together(dir / "decks.txt"), planLines) << "the list itself shows no change: the test shows nothing";
    // The plan says the names as they are, also the "(2)" ones.
    EXPECT_NE(plan.find((dir / "other/c.pps").string() + "\t/out/c (2).pdf"), std::string::npos) << plan;
}

TEST(Batch, PlanLinesKeepTheirNames) {
    TempFolder dir;
    pressmark::testing::WriteText(dir / "plan.tsv",
                                  "# plan\n/x/a b.ppt\t/out/a b.pdf\n/y/a.pps\t/out/a (2).ps\n"
                                  "/z/a.odp\n/w/talks\t/elsewhere/talks.pdf\n");
    const auto decks = ReadPlannedDecks((dir / "plan.tsv").string());
    ASSERT_EQ(decks.size(), 4u);
    const auto jobs = PlanJobs(decks, {0, 1});
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& job : jobs) named.emplace_back(job.Path, job.Name);
    // The line without a document is named by the run, around the plan's names.
    EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{
                         {"/x/a b.ppt", "a b"}, {"/y/a.pps", "a (2)"}, {"/z/a.odp", "a"}, {"/w/talks", "talks"}}));
    for (const char* bad : {"/x/a.ppt\t/out/a.txt\n", "/x/a.ppt\t/out/a.pdf.bak\n", "/x/a.ppt\t/out/.pdf\n",
                            "/x/a.ppt\t/out/..pdf\n", "/x/a.ppt\t/out/...ps\n"}) {
        pressmark::testing::WriteText(dir / "bad.tsv", std::string("# fine\n") + bad);
        try {
            ReadPlannedDecks((dir / "bad.tsv").string());
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const ReadError& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
}

// Shards that share one report: every line of every writer arrives whole
// and nothing already in the file is lost (the report was once truncated by
// each shard that opened it).
TEST(Batch, ReportsAppendWholeLines) {
    TempFolder dir;
    const auto report = dir / "report.jsonl";
    pressmark::testing::WriteText(report, "{\"earlier\":true}\n");
    constexpr int Writers = 4, Lines = 200;
    {
        std::vector<std::unique_ptr<TReportFile>> shards;
        for (int w = 0; w < Writers; ++w) shards.push_back(std::make_unique<TReportFile>(report.string()));
        std::vector<std::thread> threads;
        for (int w = 0; w < Writers; ++w)
            threads.emplace_back([&, w] {
                TJob job;
                job.Reason = std::string(300, 'r');
                for (int i = 0; i < Lines; ++i) {
                    job.Path = "shard" + std::to_string(w) + "/deck" + std::to_string(i) + ".ppt";
                    shards[w]->Add(job, "completed");
                }
            });
        for (auto& thread : threads) thread.join();
    }
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + Writers * Lines);
    EXPECT_EQ(lines[0], "{\"earlier\":true}");
    std::set<std::string> inputs;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].starts_with("{\"input\":\"shard") && lines[i].ends_with("}")) << lines[i];
        inputs.insert(lines[i].substr(0, lines[i].find(',')));
    }
    EXPECT_EQ(inputs.size(), static_cast<std::size_t>(Writers * Lines));
}
}  // namespace
}  // namespace pressmark::cli

namespace pressmark::cli {
namespace {

// The whole chain: command line, driver, control host, Slideport.OCX and the
// office module converting generated decks. Needs both modules in the build's
// registry (the build registers them); skipped with a note otherwise.
class OfficeCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = pressmark::testing::modulesMissing()) GTEST_SKIP() << *missing;
    }
    pressmark::testing::ProgramRun Convert(const std::vector<std::filesystem::path>& decks,
                                           const std::vector<std::string>& options) {
        std::vector<std::string> command{SLIDEPRESS_CLI};
        command.insert(command.end(), decks.begin(), decks.end());
        command.insert(command.end(), options.begin(), options.end());
        return RunProgram(command, Stderr::Merge, {{"PRESSMARK_CLASSES_REG", registry.string()}});
    }
    // The document's bytes without its creation date, the one part that
    // differs between two runs.
    static std::string Masked(const std::filesystem::path& document) {
        std::ifstream in(document, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        const std::string pdf = std::regex_replace(bytes, std::regex(R"(D:\d{14}[^)]*)"), "D:date");
        return std::regex_replace(pdf, std::regex("%%CreationDate: [^\r\n]*"), "%%CreationDate:");
    }
    const std::filesystem::path registry = pressmark::testing::buildRegistry();
    static std::filesystem::path deck(const std::string& name) { return pressmark::testing::testDeck(name); }
    TempFolder dir;
};

// A missing deck, one that is not a presentation at all, one the office
// cannot load and one protected by a password, between good decks: the good
// ones are converted, each bad one fails with its file and reason named once
// while the run goes on and once in the summary, no document of theirs is
// left, and the exit status says that not every deck was converted.
TEST_F(OfficeCommandLine, BadDecksFailAloneBetweenGoodOnes) {
    pressmark::testing::WriteText(dir / "corrupt.ppt", "this is no presentation");
    const auto missing = dir / "missing.ppt";
    const auto run = Convert({deck("text.ppt"), missing, dir / "corrupt.ppt", deck("a4.odp"), deck("truncated.ppt"),
                              deck("protected.odp"), deck("text.pps")},
                             {"--output", dir / "out", "--paper", "A4", "-c", "jpeg", "--no-progress-bar"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("3 of 7 presentations converted"), std::string::npos) << run.output;
    for (const auto& [good, pages] : {std::pair{"text", 2}, {"a4", 2}, {"text (2)", 3}}) {
        const auto pdf = dir / "out" / (std::string(good) + ".pdf");
        EXPECT_TRUE(pressmark::testing::QpdfAccepts(pdf)) << good;
        EXPECT_EQ(pressmark::testing::PdfPageCount(pdf), pages) << good;
    }
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = run.output.find(text); at != std::string::npos; at = run.output.find(text, at + 1)) ++n;
        return n;
    };
    const struct {
        std::filesystem::path deck;
        std::string reason;
    } failures[] = {{missing, "no such presentation file"},
                    {dir / "corrupt.ppt", "cannot open this file"},
                    {deck("truncated.ppt"), "cannot open this file"},
                    {deck("protected.odp"), "the presentation is protected by a password"}};
    for (const auto& f : failures) {
        const std::string name = f.deck.stem().string();
        const auto summary = run.output.find("failed:  " + f.deck.string() + ": ");
        ASSERT_NE(summary, std::string::npos) << name << " in: " << run.output;
        EXPECT_NE(run.output.substr(summary, run.output.find('\n', summary) - summary).find(f.reason),
                  std::string::npos)
            << name;
        EXPECT_EQ(count(f.reason), f.reason == "cannot open this file" ? 4u : 2u) << name;
        EXPECT_EQ(count(f.deck.string()), 1u) << name << ": the path is repeated";
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / (name + ".pdf"))) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / name)) << name;
    }
    EXPECT_EQ(run.output.find("Slideport."), std::string::npos) << run.output;
}

// A deck named to set the terminal's title and colours and to forge a
// progress line converts under its real name; what the program prints holds
// no control character (the name is shown escaped, also in a failure and in
// the summary), and the report holds the exact names.
TEST_F(OfficeCommandLine, NamesWithControlCharactersAreShownEscapedAndReportedExactly) {
    const std::string name = "title\x1b]0;owned\x07\x1b[31m\n10:42:07:Exporting Completed";
    std::filesystem::create_directories(dir / "in");
    const auto good = dir / "in" / (name + ".ppt"), missing = dir / "in" / (name + " gone.ppt");
    std::filesystem::copy_file(deck("text.ppt"), good);
    const auto run = Convert({good, missing}, {"--output", dir / "out", "--no-progress-bar", "--verbose", "--report",
                                               dir / "report.json"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(ControlCharactersIn(run.output), "") << run.output;
    const std::string shown = "title\\x1b]0;owned\\x07\\x1b[31m\\n10:42:07:Exporting Completed";
    EXPECT_NE(run.output.find("failed:  " + (dir / "in").string() + "/" + shown + " gone.ppt: "), std::string::npos)
        << run.output;
    EXPECT_EQ(pressmark::testing::PdfPageCount(dir / "out" / (name + ".pdf")), 2);
    // The exact names, apart by NUL (which no name holds).
    const std::string nul(1, '\0');
    pressmark::testing::WriteText(dir / "expected", good.string() + nul + (dir / "out" / (name + ".pdf")).string() +
                                                        nul + missing.string());
    const auto report =
        RunProgram({"/usr/bin/python3", "-c",
                    "import json,sys\n"
                    "lines={d['status']: d for d in map(json.loads, open(sys.argv[1], encoding='utf-8'))}\n"
                    "want=open(sys.argv[2], encoding='utf-8', newline='').read().split(chr(0))\n"
                    "print(lines['completed']['input']==want[0], lines['completed']['document']==want[1],"
                    " lines['failed']['input']==want[2], len(lines))",
                    dir / "report.json", dir / "expected"},
                   Stderr::Merge);
    EXPECT_EQ(report.output, "True True True 2\n") << report.output;
}

// The build tree's program finds the build's modules with no variable set
// (nor a user's or machine's registry to fall back on); a copy of it outside
// the build tree finds none and says which module and how to register it.
TEST_F(OfficeCommandLine, BuildTreeProgramRunsAsItIsAndACopyElsewhereSaysWhatToRegister) {
    const pressmark::testing::EnvChanges bare{{"PRESSMARK_CLASSES_REG", std::nullopt},
                                              {"HOME", (dir / "home").string()},
                                              {"XDG_DATA_HOME", ""},
                                              {"PRESSMARK_MACHINE_CLASSES_REG", (dir / "none.reg").string()}};
    const auto inTree = RunProgram({SLIDEPRESS_CLI, deck("text.ppt"), "-o", dir / "out", "--no-progress-bar"},
                                   Stderr::Merge, bare);
    EXPECT_EQ(inTree.status, 0) << inTree.output;
    EXPECT_EQ(pressmark::testing::PdfPageCount(dir / "out" / "text.pdf"), 2);

    std::filesystem::copy_file(SLIDEPRESS_CLI, dir / "slidepress-cli");
    const auto copy = RunProgram({dir / "slidepress-cli", deck("text.ppt"), "-o", dir / "out2"}, Stderr::Merge, bare);
    // No office can be started without the modules: a retry elsewhere may help.
    EXPECT_EQ(copy.status, kExitTryAgain) << copy.output;
    for (const char* words : {"Class not registered", "Slideport.OCX", "pmregsvr", "cmake --install"})
        EXPECT_NE(copy.output.find(words), std::string::npos) << words << " in: " << copy.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out2" / "text.pdf"));
}

// Sharper pages: --dpi and --resolution set the box the office renders each
// slide into. A 4:3 slide (text.ppt) fills the box's width; the document
// renders in poppler (PDF) and ghostscript (PostScript, LanguageLevel 3
// with Flate on landscape paper).
TEST_F(OfficeCommandLine, SlideSizeFollowsDpiAndResolution) {
    struct Case {
        const char* name;
        const char* options;
        const char* extension;
        int width;  // of the slide image, in pixels
    };
    // A4 is 210 mm wide: 1653.5 pixels at 200 dpi; with the orientation left to
    // the slide, the box is square with the long side, 297 mm: 1169.3 at 100 dpi.
    const Case cases[] = {
        {"dpi 200 on A4", "--dpi 200 -p A4 -c flate", ".pdf", 1654},
        {"resolution", "--resolution 1024x768 -c lzw", ".pdf", 1024},
        {"dpi 100 on A4 turned by the slide, PostScript", "--dpi 100 -p A4 --orientation auto -f ps -c flate", ".ps",
         1169},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = dir / c.name;
        std::vector<std::string> options{"-o", out};
        for (const auto& word : Words(c.options)) options.push_back(word);
        options.push_back("--no-progress-bar");
        const auto run = Convert({deck("text.ppt")}, options);
        ASSERT_EQ(run.status, 0) << run.output;
        // The slide image's width from its BMP header (bytes 18 to 21).
        std::ifstream bmp(out / "text" / "Slide1.BMP", std::ios::binary);
        unsigned char header[26] = {};
        bmp.read(reinterpret_cast<char*>(header), sizeof header);
        ASSERT_TRUE(bmp) << "no slide image";
        const int width = header[18] | header[19] << 8 | header[20] << 16 | header[21] << 24;
        EXPECT_EQ(width, c.width);
        const auto document = out / (std::string("text") + c.extension);
        const std::vector<std::string> render =
            std::string(c.extension) == ".pdf"
                ? std::vector<std::string>{"pdftoppm", "-r", "20", "-singlefile", document, out / "page"}
                : std::vector<std::string>{"gs",        "-q",
                                           "-dNOPAUSE", "-dBATCH",
                                           "-dSAFER",   "-sDEVICE=ppmraw",
                                           "-r20",      "-sOutputFile=" + (out / "page.ppm").string(),
                                           document};
        const auto rendered = RunProgram(render, Stderr::Merge);
        EXPECT_EQ(rendered.status, 0) << rendered.output;
        EXPECT_TRUE(std::filesystem::exists(out / "page.ppm"));
    }
}

// Two decks at a time give the very documents one at a time gives, under
// the same names, and the progress lines name their deck.
TEST_F(OfficeCommandLine, ParallelJobsWriteTheSameDocuments) {
    std::filesystem::create_directories(dir / "again");
    std::filesystem::copy_file(deck("text.ppt"), dir / "again" / "text.ppt");
    const std::vector<std::filesystem::path> decks{deck("text.ppt"), deck("wide.ppsx"), dir / "again" / "text.ppt"};
    const auto one = Convert(decks, {"-o", dir / "one", "-f", "ps", "-c", "rle", "--jobs", "1", "--no-progress-bar"});
    ASSERT_EQ(one.status, 0) << one.output;
    const auto two = Convert(decks, {"-o", dir / "two", "-f", "ps", "-c", "rle", "--jobs", "2", "--no-progress-bar"});
    ASSERT_EQ(two.status, 0) << two.output;
    for (const char* name : {"text.ps", "wide.ps", "text (2).ps"}) {
        ASSERT_TRUE(std::filesystem::exists(dir / "one" / name)) << name;
        EXPECT_TRUE(Masked(dir / "one" / name) == Masked(dir / "two" / name)) << name << " differs";
    }
    EXPECT_NE(two.output.find("text (2): "), std::string::npos) << two.output;
}

// One long deck with two workers is rendered by two offices, each a share of
// its slides, into the very slide images and document one office makes: a
// .ppt, which the control counts before the export, with the text layer
// (taken once, from the whole deck), and an .odp, counted only once its
// first slide is out.
TEST_F(OfficeCommandLine, OneDeckSharedByTwoOfficesGivesTheBytesOfOne) {
    const struct {
        const char* deck;
        const char* name;
        std::vector<std::string> options;
        const char* document;
    } cases[] = {
        {"long.ppt", "long", {"-f", "pdf", "--text", "on"}, "long.pdf"},
        {"long.odp", "long", {"-f", "ps", "-c", "rle"}, "long.ps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        std::filesystem::remove_all(dir / "one");
        std::filesystem::remove_all(dir / "two");
        for (const char* jobs : {"1", "2"}) {
            std::vector<std::string> options = c.options;
            const auto out = dir / (std::string(jobs) == "1" ? "one" : "two");
            options.insert(options.end(), {"-o", out, "--jobs", jobs, "--no-progress-bar"});
            const auto run = Convert({deck(c.deck)}, options);
            ASSERT_EQ(run.status, 0) << run.output;
        }
        std::vector<std::string> images;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "one" / c.name))
            images.push_back(entry.path().filename());
        EXPECT_EQ(images.size(), 150u);
        for (const auto& image : images)
            EXPECT_TRUE(pressmark::testing::ReadBytes(dir / "one" / c.name / image) ==
                        pressmark::testing::ReadBytes(dir / "two" / c.name / image))
                << image << " differs";
        for (const auto& entry : std::filesystem::directory_iterator(dir / "two" / c.name))
            EXPECT_TRUE(std::filesystem::exists(dir / "one" / c.name / entry.path().filename()))
                << entry.path().filename() << " is not a slide image of one office";
        EXPECT_TRUE(Masked(dir / "one" / c.document) == Masked(dir / "two" / c.document)) << c.document << " differs";
        // Nothing of the run is left beside the results.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "two"))
            left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{c.name, c.document}));
    }
}

// On a terminal the bar moves while the office renders a long deck, slide by
// slide with the deck's total, and then again page by page. The deck is a
// .ppt, so that the control opens it before the export and can count its
// slides.
TEST_F(OfficeCommandLine, TheBarMovesWhileTheOfficeRenders) {
    constexpr int slides = 150;
    // script(1) gives the command line a pseudo-terminal and copies what it
    // draws there to its own output. It hands its command to a shell, so
    // each word is quoted for one: inside single quotes only ' itself needs
    // a way out.
    const auto shellWord = [](const std::string& word) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    };
    const std::string command = shellWord(SLIDEPRESS_CLI) + " " + shellWord(deck("long.ppt")) + " -o " +
                                shellWord(dir / "out") + " --jobs 1";
    const auto run = RunProgram({"script", "-qec", command, "/dev/null"}, Stderr::Inherit,
                                {{"PRESSMARK_CLASSES_REG", registry.string()}});
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(pressmark::testing::PdfPageCount(dir / "out" / "long.pdf"), slides);

    // The distinct status lines of each phase, in the order drawn. A page's
    // count may be followed by the coding it got ("flate", "jpeg q90").
    std::vector<std::string> exporting, writing;
    const std::regex exportState(R"(\[[#-]{30}\] exporting \d+/150$)"),
        writeState(R"(\[[#-]{30}\] \d+/150( [a-z0-9 ]+)?$)");
    for (std::size_t at = 0; (at = run.output.find("\r\033[K", at)) != std::string::npos; at += 4) {
        const auto end = run.output.find_first_of("\r\n", at + 4);
        const std::string screen = run.output.substr(at + 4,
                                                     end == std::string::npos ? std::string::npos : end - at - 4);
        auto* states = std::regex_search(screen, exportState)  ? &exporting
                       : std::regex_search(screen, writeState) ? &writing
                                                               : nullptr;
        if (states && (states->empty() || states->back() != screen)) states->push_back(screen);
    }
    EXPECT_GE(exporting.size(), 10u) << run.output.substr(0, 3000);
    EXPECT_EQ(writing.size(), std::size_t{slides});
    // Every export state comes before the first page, and the bar only grows.
    if (!exporting.empty() && !writing.empty()) {
        EXPECT_LT(run.output.rfind(exporting.back()), run.output.find(writing.front()));
    }
    for (std::size_t i = 1; i < exporting.size(); ++i)
        EXPECT_GE(std::count(exporting[i].begin(), exporting[i].end(), '#'),
                  std::count(exporting[i - 1].begin(), exporting[i - 1].end(), '#'));
}

}  // namespace
}  // namespace pressmark::cli

namespace pressmark::cli {
namespace {

// The link policy travels from the command line to the office: a deck whose
// only slide is a picture linked from outside its folder shows it only when
// every link is to be followed.
TEST_F(OfficeCommandLine, LinkedPicturesOutsideTheDeckAreShownOnlyWhenAllowed) {
    const auto picture = dir / "outside" / "red.png";
    std::filesystem::create_directories(picture.parent_path());
    RunProgram({"convert", "-size", "32x24", "xc:#ff0000", picture});
    std::filesystem::create_directories(dir / "decks");
    // Flat ODF under the .odp name: the office goes by the contents.
    pressmark::testing::WriteText(dir / "decks" / "linked.odp", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation><draw:page draw:name="s1"><draw:frame svg:x="0cm" svg:y="0cm"
  svg:width="40cm" svg:height="30cm"><draw:image xlink:href="file://)" +
                                                                    picture.string() + R"("
  xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></draw:page>
 </office:presentation></office:body></office:document>
)");
    for (const auto& [links, red] :
         {std::pair{"", false}, {"--allow-links none", false}, {"--allow-links all", true}}) {
        const auto out = dir / ("out" + std::to_string(red) + links);
        std::vector<std::string> options{"-o", out, "-q"};
        for (const auto& word : Words(links)) options.push_back(word);
        const auto run = Convert({dir / "decks" / "linked.odp"}, options);
        ASSERT_EQ(run.status, 0) << run.output;
        // The slide's mean colour: red when the picture fills it.
        const auto mean = RunProgram({"convert", out / "linked" / "Slide1.BMP", "-resize", "1x1!", "-format",
                                      "%[fx:int(255*r)] %[fx:int(255*g)]", "info:"});
        int r = 0, g = 0;
        std::istringstream(mean.output) >> r >> g;
        EXPECT_EQ(r > 200 && g < 60, red) << links << ": mean colour " << mean.output;
    }
}

}  // namespace
}  // namespace pressmark::cli
