// The office core on its own: fitting slides, writing BMP files (checked with
// ImageMagick), the show window on a private display, and a real office on the generated test decks: slide counts,
// exported sizes and colours, broken files, a hung and a crashed office, the
// warm handover and the office dying with its parent.
#include "office_leftovers.h"
#include "office_pool.h"
#include "office_profile.h"
#include "office_scan.h"
#include "slide_deck.h"
#include "show_window.h"
#include "slide_show.h"

#include "support/office_test_support.h"
#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/private_display.h"
#include "pressmark/testsupport/test_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace pressmark::office;
using namespace office_test;
using pressmark::testing::slideColour;
using pressmark::testing::testDeck;

namespace {

TEST(FitSlide, LargestUndistortedSizeInTheBox) {
    struct Case {
        const char* name;
        double w, h;
        int boxW, boxH;
        PixelSize expected;
    };
    // Slide sizes in 1/100 mm as the office reports them (see MANIFEST.tsv).
    const Case cases[] = {
        {"4:3 fills 800x600", 25400, 19050, 800, 600, {800, 600}},
        {"A4 landscape is 4:3 enough", 28000, 21000, 800, 600, {800, 600}},
        {"16:9 (13.33x7.5in) is 800x450", 33870, 19050, 800, 600, {800, 450}},
        {"ODP 28x15.75cm is 800x450", 28000, 15750, 800, 600, {800, 450}},
        {"10.5x8in is height-bound: 787.5 rounds to 788", 26670, 20320, 800, 600, {788, 600}},
        {"portrait 3:4 in 800x600", 19050, 25400, 800, 600, {450, 600}},
        {"tiny box keeps one pixel", 33870, 100, 10, 10, {10, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(fitSlide(c.w, c.h, c.boxW, c.boxH), c.expected) << c.name;
}

namespace {

// A 5 x 2 BMP with the header LibreOffice writes: the file size as if each
// pixel had four bytes, a resolution of its own. Every pixel differs, so a
// swapped channel order, a flipped row order or a wrong row padding (15
// bytes -> 16) shows.
std::string officeStyleBmp(std::uint16_t bitsPerPixel = 24, std::uint32_t compression = 0) {
    const auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
        return out;
    };
    std::string file = "BM" + le(54 + 5 * 2 * 4, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(5, 4) + le(2, 4) +
                       le(1, 2) + le(bitsPerPixel, 2) + le(compression, 4) + le(32, 4) + le(2907, 4) + le(2908, 4) +
                       le(0, 4) + le(0, 4);
    // Bottom-up: the last row of the picture first, as B G R, padded to 16.
    file += std::string{10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3, 4, 5, 6, 0};
    file += std::string{0, 0, '\xff', 0, '\xff', 0, '\xff', 0, 0, 7, 8, 9, 11, 12, 13, 0};
    return file;
}

}  // namespace

TEST(CompleteOfficeBmp, MendsTheHeaderSoStrictReadersTakeThePixels) {
    TempFolder dir;
    const std::string path = dir / "t.bmp";
    std::ofstream(path, std::ios::binary) << officeStyleBmp();
    EXPECT_NE(run({"identify", "-format", "%m", path}, pressmark::testing::Stderr::Merge), "BMP3")
        << "ImageMagick refuses the office's header";
    completeOfficeBmp(path, {5, 2});
    EXPECT_EQ(run({"identify", "-format", "%m %w %h %C", path}), "BMP3 5 2 None");
    // Top-left first, as R G B: hand-converted from the BGR bytes above.
    const std::string expected = {'\xff', 0,  0,  0,  '\xff', 0,  0,  0,  '\xff', 9, 8, 7, 13, 12, 11,
                                  30,     20, 10, 60, 50,     40, 90, 80, 70,     3, 2, 1, 6,  5,  4};
    EXPECT_EQ(run({"convert", path, "-depth", "8", "rgb:-"}), expected);
    std::ifstream in(path, std::ios::binary);
    std::string head(54, '\0');
    in.read(head.data(), 54);
    EXPECT_EQ(head.substr(2, 4), std::string({54 + 32, 0, 0, 0})) << "the real file size";
    EXPECT_EQ(head.substr(38, 8), std::string({'\xc4', 0x0e, 0, 0, '\xc4', 0x0e, 0, 0})) << "96 dpi (3780/m)";
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 2 * 16) << "only the header changes";
}

TEST(CompleteOfficeBmp, AnythingButTheExpectedBmpIsAnError) {
    TempFolder dir;
    const std::string good = officeStyleBmp();
    const struct {
        const char* name;
        std::string bytes;
        PixelSize size;
    } cases[] = {
        {"another size than asked", good, {5, 3}},
        {"32 bits per pixel", officeStyleBmp(32), {5, 2}},
        {"run-length coded", officeStyleBmp(24, 1), {5, 2}},
        {"pixels cut short", good.substr(0, good.size() - 1), {5, 2}},
        {"header cut short", good.substr(0, 30), {5, 2}},
        {"a PNG", "\x89PNG\r\n\x1a\n" + std::string(80, '\0'), {5, 2}},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "t.bmp";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_THROW(completeOfficeBmp(path, c.size), pressmark::WriteError) << c.name;
    }
    EXPECT_THROW(completeOfficeBmp(dir / "missing.bmp", {5, 2}), pressmark::WriteError);
}

// A 40 x 30 office BMP of the slide colour with a picture of `picture`
// colour drawn over its middle (or not at all).
std::string slideWithPicture(std::optional<std::uint32_t> picture) {
    const int width = 40, height = 30, stride = 120;
    std::string bmp(54 + stride * height, '\0');
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[18] = width, bmp[22] = height, bmp[26] = 1,
    bmp[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 10 && y < 20;
            const std::uint32_t colour = inside && picture ? *picture : 0x336699;
            char* p = &bmp[54 + static_cast<std::size_t>(height - 1 - y) * stride + 3 * x];
            p[0] = static_cast<char>(colour & 0xff), p[1] = static_cast<char>(colour >> 8 & 0xff),
            p[2] = static_cast<char>(colour >> 16);
        }
    return bmp;
}

TEST(FirstBlankArea, FindsAPictureTheOfficeDrewAsTheSlideBehindIt) {
    TempFolder dir;
    const std::string path = dir / "slide.bmp";
    const PictureArea middle{0.25, 1.0 / 3, 0.75, 2.0 / 3, 8000, 8000};
    const struct {
        const char* name;
        std::optional<std::uint32_t> picture;
        std::vector<PictureArea> areas;
        int blank;
    } cases[] = {
        {"drawn as nothing", std::nullopt, {middle}, 0},
        {"drawn, one flat colour", 0xff00ff, {middle}, -1},
        {"second of two drawn as nothing", 0xff00ff, {middle, {0, 0, 0.2, 0.2, 8000, 8000}}, 1},
        {"no pictures to check", std::nullopt, {}, -1},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << slideWithPicture(c.picture);
        EXPECT_EQ(firstBlankArea(path, {40, 30}, c.areas), c.blank) << c.name;
    }
}

TEST(OfficeProfile, SetupVersionIsTheFirstPropertyThatHoldsAValue) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        // The schema declares the property before the data gives its value.
        {R"(<prop oor:name="ooSetupVersion" oor:type="xs:string"></prop>
            <prop oor:name="ooSetupVersion"><value>7.4</value></prop>)",
         "7.4"},
        {R"(<prop oor:name="ooSetupVersion"><value>24.2</value></prop>)", "24.2"},
        {R"(<prop oor:name="ooSetupVersion"/><prop oor:name="ooName"><value>7.4</value></prop>)", std::nullopt},
        {R"(<prop oor:name="ooSetupVersion"><value>7.4<injected/></value></prop>)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, version] : cases) EXPECT_EQ(setupVersionFromConfiguration(text), version) << text;
    EXPECT_TRUE(installedOfficeVersion().has_value()) << "the installed office states its version";
}

TEST(OfficeProfile, BuildIdIsTheValueOfItsLine) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"[Version]\nAllLanguages=en-US\nbuildid=40(Build:2)\nProductMajor=740\n", "40(Build:2)"},
        {"[Version]\r\nbuildid=7.6.4.1\r\n", "7.6.4.1"},
        {"UpdateUserAgent=<PRODUCT> (${buildid})\n", std::nullopt},
        {"buildid=\n", std::nullopt},
        {"buildid=../../x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(buildIdFromVersionFile(text), id) << text;
}

// One office for the tests that only need a working office.
class OfficeDeckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_shared<OfficeSession>(OfficeProcess::start(OfficeSettings::fromEnvironment()));
    }
    static void TearDownTestSuite() { session_.reset(); }
    static std::shared_ptr<OfficeSession> session_;
};
std::shared_ptr<OfficeSession> OfficeDeckTest::session_;

TEST_F(OfficeDeckTest, SlideCountsOfEveryFormat) {
    for (const auto& [name, slides] : {std::pair{"text.ppt", 2},
                                       {"text.pps", 3},
                                       {"pictures.pptx", 2},
                                       {"wide.ppsx", 2},
                                       {"a4.odp", 2},
                                       {"hebrew.ppt", 2},
                                       {"cjk.pptx", 1},
                                       {"long.odp", 150}}) {
        SlideDeck deck(session_, testDeck(name));
        EXPECT_EQ(deck.slideCount(), slides) << name;
        deck.close();
    }
    EXPECT_EQ(session_->require("", "").documentCount(), 0u) << "closed decks leave no document behind";
    // With no extensions to register, the new profile's first start is the
    // office's only one.
    if (!installationHasExtensions()) {
        EXPECT_EQ(session_->require("", "").restartsAtStart(), 0);
    }
}

TEST_F(OfficeDeckTest, OfficeStartsWithoutRepeatingItsFirstStartSelfTests) {
    // They take seconds on every start of a profile that never saw the GUI.
    const std::string profile = session_->require("", "").profileDir();
    EXPECT_TRUE(std::filesystem::exists(profile + "/user/registrymodifications.xcu"));
    EXPECT_FALSE(std::filesystem::exists(profile + "/user/GraphicsRenderTests.log"));
}

// Every slide in its own file, in slide order (each slide's background has
// its own colour), at the largest size with the page's proportions.
TEST_F(OfficeDeckTest, ExportWritesEverySlideAtItsUndistortedSize) {
    struct Case {
        const char* name;
        const char* filter;
        const char* extension;
        int slides;
        const char* size;  // as identify prints it
    };
    const Case cases[] = {
        {"text.ppt", "BMP", "BMP", 2, "800 600"},      {"wide.ppsx", "BMP", "BMP", 2, "800 450"},
        {"a4.odp", "BMP", "BMP", 2, "800 566"},        {"portrait.ppt", "BMP", "BMP", 2, "422 600"},
        {"pictures.pptx", "PNG", "PNG", 2, "800 600"}, {"text.pps", "JPG", "JPG", 3, "800 600"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const std::string folder = dir / "slides";  // created by the export
        SlideDeck deck(session_, testDeck(c.name));
        deck.exportSlides(folder, c.filter, 800, 600);
        deck.close();
        EXPECT_EQ(static_cast<int>(std::distance(std::filesystem::directory_iterator(folder),
                                                 std::filesystem::directory_iterator())),
                  c.slides)
            << c.name << ": one file per slide, nothing else left behind";
        for (int i = 1; i <= c.slides; ++i) {
            const std::string file = folder + "/Slide" + std::to_string(i) + "." + c.extension;
            EXPECT_EQ(run({"identify", "-format", "%w %h", file}), c.size) << c.name << " slide " << i;
            if (std::string(c.filter) == "BMP") {
                EXPECT_EQ(run({"identify", "-format", "%m %C", file}), "BMP3 None") << c.name;
            }
            // The background between the top marks; JPEG may shift it a little.
            const auto [r, g, b] = slideColour(i);
            const std::string pixel = run({"convert", file, "-format",
                                           "%[fx:int(255*p{w/2,5}.r)] %[fx:int(255*p{w/2,5}.g)] "
                                           "%[fx:int(255*p{w/2,5}.b)]",
                                           "info:"});
            int pr = -1, pg = -1, pb = -1;
            std::istringstream(pixel) >> pr >> pg >> pb;
            EXPECT_LE(std::abs(pr - r) + std::abs(pg - g) + std::abs(pb - b), 12)
                << c.name << " slide " << i << " is " << pixel;
        }
    }
}

// An office of the same settings as the suite's, but without our component
// inside it: what the walks over shapes fall back to.
std::shared_ptr<OfficeSession> sessionWithoutSlideScan() {
    OfficeSettings settings = OfficeSettings::fromEnvironment();
    settings.slideScan = false;
    return std::make_shared<OfficeSession>(OfficeProcess::start(settings));
}

// The text is exported without what carries no word (the office draws a
// translucent shadow as a picture with a mask, and codes every picture on
// every page), and the deck is as it was afterwards: the slides rendered
// after the text, as a shared deck's lead renders them, still show their
// shadows and pictures. Our component in the office turns off every shadow,
// on the slides too and in groups, hides the raster pictures and clears the
// picture backgrounds; without it only the master's shadow is off, and the
// rest of the export is the same.
TEST_F(OfficeDeckTest, TheTextIsExportedWithoutShadowsOrPicturesAndTheSlidesKeepThem) {
    if (!slideScanLibrary().empty()) {
        EXPECT_TRUE(session_->require("", "").slideScan().is()) << "the office did not load our component";
    }
    TempFolder dir;
    const std::string plain = dir / "plain";
    {
        SlideDeck deck(session_, testDeck("master-shadow.odp"));
        deck.exportSlides(plain, "BMP", 800, 600);
        deck.close();
    }
    // pdfimages lists a header of two lines, then one line per image.
    const auto images = [](const std::string& pdf) {
        const std::string list = run({"pdfimages", "-list", pdf});
        return std::count(list.begin(), list.end(), '\n') - 2;
    };
    long fallbackImages = -1;
    for (const bool component : {true, false}) {
        SCOPED_TRACE(component ? "with the component" : "without it");
        if (component && !session_->require("", "").slideScan().is()) continue;
        const auto session = component ? session_ : sessionWithoutSlideScan();
        const std::string withText = dir / (component ? "with" : "without");
        SlideDeck deck(session, testDeck("master-shadow.odp"));
        deck.exportSlides(withText, std::string("BMP") + kTextCompanion, 800, 600, {}, {1, 1});
        deck.exportSlides(withText, "BMP", 800, 600, {}, {2, 2});
        deck.close();
        for (const char* slide : {"Slide1.BMP", "Slide2.BMP"}) {
            EXPECT_TRUE(pressmark::testing::ReadBytes(withText + "/" + slide) ==
                        pressmark::testing::ReadBytes(plain + "/" + slide))
                << slide << " differs from the one rendered without the text";
        }
        const std::string source = withText + "/" + kTextSourcePdf;
        const std::string text = run({"pdftotext", source, "-"});
        EXPECT_NE(text.find("A shadow on the master"), std::string::npos) << text;
        EXPECT_NE(text.find("Again"), std::string::npos) << text;
        if (component)
            EXPECT_EQ(images(source), 0) << run({"pdfimages", "-list", source});
        else
            fallbackImages = images(source);
    }
    // Without the component the slides' own shadows (a picture and its mask
    // on each slide), the picture and the picture background stay; the
    // master's shadow does not.
    EXPECT_EQ(fallbackImages, 6) << "images and masks of the fallback's text source";
}

// Both ways of walking a slide's shapes find the same title placeholders:
// the titles of the text source's list come from them.
TEST_F(OfficeDeckTest, SlideTitlesAreTheSameWithAndWithoutTheComponent) {
    TempFolder dir;
    std::string lists[2];
    for (const bool component : {true, false}) {
        const auto session = component ? session_ : sessionWithoutSlideScan();
        const std::string folder = dir / (component ? "with" : "without");
        SlideDeck deck(session, testDeck("scripts.odp"));
        deck.exportSlides(folder, std::string("BMP") + kTextCompanion, 800, 600);
        deck.close();
        lists[component ? 0 : 1] = pressmark::testing::ReadBytes(folder + "/" + kTextSourceList);
    }
    EXPECT_NE(lists[0].find("slide\t1\tLatin accents\n"), std::string::npos) << lists[0];
    EXPECT_NE(lists[0].find("slide\t5\tJapanese\n"), std::string::npos) << lists[0];
    EXPECT_EQ(lists[0], lists[1]);
}

TEST_F(OfficeDeckTest, UnopenableFilesFailNamingTheFileAndTheOfficeCarriesOn) {
    TempFolder dir;
    std::ofstream(dir / "empty.ppt").close();
    std::ofstream(dir / "notes.ppt") << "Meeting notes, not a presentation.\n";
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"missing", dir / "nothing-here.ppt", "does not exist"},
        {"folder", dir.path(), "folder"},
        {"empty", dir / "empty.ppt", "empty"},
        {"text file named .ppt", dir / "notes.ppt", "cannot open"},
        {"another text file", testDeck("not-a-deck.ppt"), "cannot open"},
        {"truncated .ppt", testDeck("truncated.ppt"), "cannot open"},
        {"corrupted .ppt", testDeck("corrupted.ppt"), "cannot open"},
        {"password", testDeck("protected.odp"), "the presentation is protected by a password"},
    };
    for (const auto& c : cases) {
        try {
            SlideDeck deck(session_, c.path);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const OfficeError&) {
            ADD_FAILURE() << c.name << ": an office error, not a file error";
        } catch (const pressmark::Error& e) {
            EXPECT_EQ(e.file(), c.path) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
        }
    }
    SlideDeck deck(session_, testDeck("text.pps"));
    EXPECT_EQ(deck.slideCount(), 3);
    deck.close();
}

TEST_F(OfficeDeckTest, ShowWithoutDisplayStepsWithinTheSlides) {
    const ScopedUnsetenv noDisplay("DISPLAY");
    auto deck = std::make_shared<SlideDeck>(session_, testDeck("text.ppt"));
    SlideShow show(deck);
    EXPECT_EQ(show.window(), nullptr);
    EXPECT_EQ(show.position(), 1);
    show.previous();
    EXPECT_EQ(show.position(), 1);
    show.next();
    EXPECT_EQ(show.position(), 2);
    show.next();
    EXPECT_EQ(show.position(), 2) << "stays on the last slide";
    show.previous();
    EXPECT_EQ(show.position(), 1);
    deck->close();
    EXPECT_THROW(show.next(), OfficeError);
}

// Nobody has adopted a show window before Run returns, and Run returns only
// once the first slide is rendered, which may take long: the window waits
// for an adopter from its first slide on, never from its creation. It names
// this process as its maker, so that a host can tell it from other shows.
TEST(ShowWindowTest, WaitsForAnAdopterFromItsFirstSlideOn) {
    const pressmark::testing::PrivateDisplay x;
    if (!x.running()) GTEST_SKIP() << "Xvfb is not available";
    const ScopedSetenv display("DISPLAY", x.name());
    std::unique_ptr<Display, int (*)(Display*)> viewer(XOpenDisplay(x.name().c_str()), XCloseDisplay);
    ASSERT_TRUE(viewer);
    auto show = ShowWindow::open("Slide Show - slow.ppt");
    ASSERT_TRUE(show);
    const Window window = show->windowId();
    const auto viewable = [&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(viewer.get(), window, &attributes) && attributes.map_state == IsViewable;
    };

    std::this_thread::sleep_for(std::chrono::seconds(1));  // a slow first slide
    EXPECT_FALSE(viewable()) << "shown on its own before its first slide";

    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(viewer.get(), window, XInternAtom(viewer.get(), "_NET_WM_PID", False), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &items, &remaining, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*reinterpret_cast<unsigned long*>(data), static_cast<unsigned long>(::getpid()));
    XFree(data);

    show->show(BgrImage{.width = 4, .height = 3, .pixels = std::vector<std::uint8_t>(4 * 3 * 3, 200)});
    EXPECT_TRUE(eventually(viewable, 5)) << "a show nobody adopts shows itself";
}

// An office that stops answering is killed after the call timeout and the
// call fails; one that dies makes the next call fail. Both in words. The
// short timeout is armed for the failing call only: the start and the open
// before it may take long on a loaded machine.
TEST(OfficeFailure, HungOrCrashedOfficeFailsTheCallInWords) {
    struct Case {
        const char* name;
        int signal;
        const char* says;
    };
    const Case cases[] = {{"hung", SIGSTOP,
                           "the office stopped answering while counting the slides; it was ended after 2 s"},
                          {"crashed", SIGKILL, "(signal 9)"}};
    for (const auto& c : cases) {
        auto session = std::make_shared<OfficeSession>(OfficeProcess::start(OfficeSettings::fromEnvironment()));
        SlideDeck deck(session, testDeck("text.ppt"));
        const pid_t pid = session->require("", "").pid();
        session->require("", "").setCallTimeout(std::chrono::seconds(2));
        ::kill(pid, c.signal);
        // The call is made once the signal has taken hold of every thread.
        ASSERT_TRUE(eventually([&] { return c.signal == SIGSTOP ? processStopped(pid) : processGone(pid); }, 5))
            << c.name;
        const auto start = std::chrono::steady_clock::now();
        try {
            deck.slideCount();
            ADD_FAILURE() << c.name << ": the call succeeded";
        } catch (const OfficeGoneError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
            EXPECT_EQ(e.file(), testDeck("text.ppt")) << c.name;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
        EXPECT_TRUE(eventually([&] { return processGone(pid); }, 5)) << c.name;
        EXPECT_THROW(deck.slideCount(), OfficeGoneError) << c.name << ": stays failed";
    }
}

// Killed in the middle of an export (after its second slide): the export
// fails in words within a bounded time, leaves no office, and a new office
// works.
TEST(OfficeFailure, OfficeKilledDuringAnExportFailsItAndANewOfficeWorks) {
    TempFolder dir;
    const std::string folder = dir / "slides";
    pid_t pid = 0;
    {
        auto session = std::make_shared<OfficeSession>(OfficeProcess::start(OfficeSettings::fromEnvironment()));
        pid = session->require("", "").pid();
        SlideDeck deck(session, testDeck("long.odp"));  // 150 slides
        std::jthread killer([&] {
            eventually([&] { return std::filesystem::exists(folder + "/Slide2.BMP"); }, 120);
            ::kill(pid, SIGKILL);
        });
        const auto start = std::chrono::steady_clock::now();
        try {
            deck.exportSlides(folder, "BMP", 800, 600);
            ADD_FAILURE() << "the export succeeded";
        } catch (const OfficeGoneError& e) {
            EXPECT_NE(std::string(e.what()).find("the office crashed while rendering slide "), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("(signal 9)"), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
        // The slides before the kill are complete; nothing half-written is left.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().extension(), ".BMP") << entry.path();
            EXPECT_EQ(run({"identify", "-format", "%m", entry.path()}), "BMP3") << entry.path();
        }
    }
    EXPECT_TRUE(eventually([&] { return processGone(pid); }, 5));
    EXPECT_TRUE(childOffices().empty());
    auto fresh = std::make_shared<OfficeSession>(OfficeProcess::start(OfficeSettings::fromEnvironment()));
    SlideDeck deck(fresh, testDeck("cjk.pptx"));
    EXPECT_EQ(deck.slideCount(), 1);
}

// A call that takes longer than the call timeout while the office works
// (opening 150 slides with a timeout of a quarter of a second; it takes
// about a second) is waited for;
// the same office frozen is ended. Over the whole-deck limit a working
// office is ended too, in words that say so.
TEST(OfficeFailure, AWorkingOfficeIsGivenTimeAndAFrozenOneIsNot) {
    OfficeSettings settings = OfficeSettings::fromEnvironment();
    auto session = std::make_shared<OfficeSession>(OfficeProcess::start(settings));
    OfficeProcess& office = session->require("", "");
    office.setCallTimeout(std::chrono::milliseconds(250));
    SlideDeck deck(session, testDeck("long.odp"));
    EXPECT_EQ(deck.slideCount(), 150);
    deck.close();

    settings.deckTimeout = std::chrono::milliseconds(300);
    auto limited = std::make_shared<OfficeSession>(OfficeProcess::start(settings));
    limited->require("", "").limitHold(true);
    try {
        SlideDeck slow(limited, testDeck("long.odp"));
        TempFolder dir;
        slow.exportSlides(dir / "slides", "BMP", 800, 600);
        ADD_FAILURE() << "150 slides within 0.3 s";
    } catch (const OfficeGoneError& e) {
        EXPECT_NE(std::string(e.what()).find("because the presentation took longer than its limit of 0.3 s"),
                  std::string::npos)
            << e.what();
    }
}

TEST(OfficePoolTest, WarmOfficeIsHandedOnCleanAndEndedAfterItsGraceTime) {
    std::optional<ScopedSetenv> grace(std::in_place, "PRESSMARK_OFFICE_GRACE", "3");
    OfficePool pool;
    auto first = std::make_shared<OfficeSession>(pool.acquire(OfficeSettings::fromEnvironment()));
    const pid_t pid = first->require("", "").pid();
    const std::string profile = first->require("", "").profileDir();
    SlideDeck left(first, testDeck("text.ppt"));  // never closed by its user
    pool.release(first->end());
    EXPECT_THROW(left.slideCount(), OfficeGoneError) << "the quit application's deck is gone";

    auto second = std::make_shared<OfficeSession>(pool.acquire(OfficeSettings::fromEnvironment()));
    EXPECT_EQ(second->require("", "").pid(), pid) << "the warm office is reused";
    EXPECT_EQ(second->require("", "").documentCount(), 0u) << "no document of the first user";
    SlideDeck deck(second, testDeck("wide.ppsx"));
    EXPECT_EQ(deck.slideCount(), 2);
    pool.release(second->end());
    grace.reset();

    EXPECT_EQ(pool.warmPids(), std::vector<pid_t>{pid});
    EXPECT_TRUE(eventually([&] { return processGone(pid); }, 10)) << "ended after the grace time";
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(profile); }, 5)) << "its profile is removed";
    EXPECT_EQ(run({"pgrep", "-f", "[" + profile.substr(0, 1) + "]" + profile.substr(1)}), "");
}

TEST(OfficePoolTest, EveryQuitOfficeOfConcurrentApplicationsStaysWarm) {
    // Two applications at a time (a batch with two jobs) quit one after the
    // other: the second must not end the first one's office.
    OfficePool pool;
    auto a = std::make_shared<OfficeSession>(pool.acquire(OfficeSettings::fromEnvironment()));
    auto b = std::make_shared<OfficeSession>(pool.acquire(OfficeSettings::fromEnvironment()));
    const pid_t pidA = a->require("", "").pid(), pidB = b->require("", "").pid();
    ASSERT_NE(pidA, pidB);
    pool.release(a->end());
    pool.release(b->end());
    EXPECT_EQ(pool.warmPids(), (std::vector<pid_t>{pidA, pidB}));
    auto next = pool.acquire(OfficeSettings::fromEnvironment());
    auto after = pool.acquire(OfficeSettings::fromEnvironment());
    EXPECT_EQ(next->pid(), pidB) << "the most recently released first";
    EXPECT_EQ(after->pid(), pidA);
    EXPECT_TRUE(pool.warmPids().empty());
}

TEST(OfficeProcessTest, OfficeOutlivesTheThreadThatStartedIt) {
    // Two workers share the warm offices: the one that started an office may
    // end while the other still uses it.
    std::unique_ptr<OfficeProcess> office;
    std::thread([&] { office = OfficeProcess::start(OfficeSettings::fromEnvironment()); }).join();
    ASSERT_TRUE(office);
    // An office bound to its starter's life would be gone within a moment.
    EXPECT_FALSE(eventually([&] { return !office->alive(); }, 0.5));
    auto session = std::make_shared<OfficeSession>(std::move(office));
    SlideDeck deck(session, testDeck("text.pps"));
    EXPECT_EQ(deck.slideCount(), 3);
}

TEST(OfficeProcessTest, OfficeDiesWithItsKilledParent) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::dup2(out[1], 1);
        ::execl(PRESSMARK_OFFICE_PARENT_HELPER, PRESSMARK_OFFICE_PARENT_HELPER, nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[32] = {};
    ASSERT_GT(::read(out[0], buffer, sizeof buffer - 1), 0) << "the helper started no office";
    ::close(out[0]);
    const pid_t office = std::atoi(buffer);
    ASSERT_GT(office, 0);
    EXPECT_FALSE(processGone(office));
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return processGone(office); }, 10)) << "office " << office << " outlived its parent";
    // Its profile and pipes stay behind until the next office starts, which
    // sweeps them away.
    removeLeftoversOfDeadProcesses();
    const std::string profile = "pressmark-office-" + std::to_string(helper) + "-";
    const std::string pipe = "pressmark_office_" + std::to_string(helper) + "_";
    const char* temporary = std::getenv("TMPDIR");
    for (const std::string& folder : {std::string(temporary && *temporary ? temporary : "/tmp"), std::string("/tmp")}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(profile) == std::string::npos && name.find(pipe) == std::string::npos)
                << entry.path() << " is left of the killed parent's office";
        }
    }
}

}  // namespace
