// The presentation application as the control sees it: created by ProgID
// from the class registry, called by DISPID through IDispatch.
#include "impress_types.h"
#include "support/office_test_support.h"
#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/private_display.h"
#include "pressmark/testsupport/temp_registry.h"
#include "pressmark/testsupport/test_files.h"

#include <pressmark/platform/creation.h>
#include <pressmark/platform/dispatch_client.h>
#include <pressmark/platform/errors.h>
#include <pressmark/platform/object.h>
#include <pressmark/platform/registry.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace pressmark::platform;
using namespace pressmark::office;
using namespace office_test;
using pressmark::testing::testDeck;

namespace {

// Each test registers the module into a registry file of its own.
class ImpressModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto registerServer = reinterpret_cast<DllRegisterServerFunction>(
            findModuleSymbol(PRESSMARK_IMPRESS_MODULE, "DllRegisterServer", nullptr));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
    }

    static ComPtr<IDispatch> createApplication() { return createInstance("PowerPoint.Application").query<IDispatch>(); }
    static ComPtr<IDispatch> open(IDispatch* app, const std::string& path) {
        auto presentations = toDispatch(getProperty(app, kDispPresentations, "Application.Presentations"));
        return toDispatch(invokeMethod(presentations.get(), kDispOpen,
                                       {Variant(path), Variant(LONG{0}), Variant(LONG{0}), Variant(LONG{0})},
                                       "Presentations.Open"));
    }
    static LONG slideCount(IDispatch* presentation) {
        auto slides = toDispatch(getProperty(presentation, kDispSlides, "Presentation.Slides"));
        return getProperty(slides.get(), kDispSlidesCount, "Slides.Count").toLong();
    }
    // The automation exception of a call that must fail.
    static void expectException(IDispatch* object, DISPID dispid, WORD flags, std::initializer_list<Variant> args,
                                const std::string& says, const std::string& name) {
        ExcepInfo info;
        Variant result;
        HRESULT hr = invokeRaw(object, dispid, flags, std::span<const Variant>(args.begin(), args.size()), &result,
                               &info, nullptr);
        EXPECT_EQ(hr, DISP_E_EXCEPTION) << name;
        EXPECT_NE(info.source().find("PowerPoint.Application"), std::string::npos) << name << ": " << info.source();
        EXPECT_NE(info.description().find(says), std::string::npos) << name << ": " << info.description();
    }

    pressmark::testing::TempRegistry registry_;
};

TEST_F(ImpressModuleTest, RegistersBothProgIdsForOneInProcessClass) {
    for (const char* progId : {"PowerPoint.Application", "Powerpoint.Application"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        EXPECT_EQ(clsid, CLSID_ImpressApplication) << progId;
    }
    RegKey server;
    ASSERT_EQ(RegKey::classesRoot().openSubKey("CLSID\\" + formatGuid(CLSID_ImpressApplication) + "\\InprocServer32",
                                               &server),
              ERROR_SUCCESS);
    std::string path, threading;
    server.queryValue("", &path);
    server.queryValue("ThreadingModel", &threading);
    EXPECT_EQ(std::filesystem::canonical(path), std::filesystem::canonical(PRESSMARK_IMPRESS_MODULE));
    EXPECT_EQ(threading, "Apartment");

    auto unregisterServer = reinterpret_cast<DllUnregisterServerFunction>(
        findModuleSymbol(PRESSMARK_IMPRESS_MODULE, "DllUnregisterServer", nullptr));
    ASSERT_EQ(unregisterServer(), S_OK);
    CLSID clsid;
    EXPECT_NE(CLSIDFromProgID("PowerPoint.Application", &clsid), S_OK);
}

// A host's settings reach the office the application starts: here its
// address-space limit. A malformed record is refused, and so is a record
// put once the office is in use (its limits are fixed by then).
TEST_F(ImpressModuleTest, OfficeSettingsGivenBeforeTheFirstCallShapeItsOffice) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    expectException(app.get(), kDispOfficeSettings, DISPATCH_PROPERTYPUT, {Variant("links=sometimes\n")},
                    "not a valid record", "a malformed record");
    const Variant record("links=none\nmemory=3000\n");
    ASSERT_EQ(invokeRaw(app.get(), kDispOfficeSettings, DISPATCH_PROPERTYPUT, std::span<const Variant>(&record, 1),
                        nullptr, nullptr, nullptr),
              S_OK);
    auto presentation = open(app.get(), testDeck("text.ppt"));
    const std::vector<pid_t> offices = childOffices();
    ASSERT_EQ(offices.size(), 1u);
    std::ifstream limits("/proc/" + std::to_string(offices[0]) + "/limits");
    std::string line, addressSpace;
    while (std::getline(limits, line))
        if (line.starts_with("Max address space")) addressSpace = line;
    EXPECT_NE(addressSpace.find(std::to_string(3000ull << 20)), std::string::npos) << addressSpace;
    expectException(app.get(), kDispOfficeSettings, DISPATCH_PROPERTYPUT, {record}, "before the office is used",
                    "a record once the office is in use");
    invokeMethod(app.get(), kDispQuit, {}, "Application.Quit");
}

// The conversion's calls for two decks in a row: open, count, export at
// 800 x 600, close, quit. The second deck gets the first one's office, warm,
// with nothing of the first deck in it; objects of the quit application fail.
TEST_F(ImpressModuleTest, ExportsTwoDecksInARowWithOneOffice) {
    const ScopedSetenv grace("PRESSMARK_OFFICE_GRACE", "60");
    const std::map<std::string, int> counts{{"text.ppt", 2}, {"wide.ppsx", 2}};
    TempFolder out;
    ComPtr<IDispatch> firstPresentation;
    std::vector<pid_t> firstOffices;
    for (const char* name : {"text.ppt", "wide.ppsx"}) {
        auto app = createApplication();
        ASSERT_TRUE(app);
        auto presentation = open(app.get(), testDeck(name));
        if (!firstOffices.empty()) {
            EXPECT_EQ(childOffices(), firstOffices) << "the warm office is reused";
        }
        firstOffices = childOffices();
        ASSERT_EQ(firstOffices.size(), 1u);
        EXPECT_EQ(slideCount(presentation.get()), counts.at(name)) << name;
        const std::string folder = out / name;
        invokeMethod(presentation.get(), kDispExport,
                     {Variant(folder + "/"), Variant("BMP"), Variant(LONG{800}), Variant(LONG{600})},
                     "Presentation.Export");
        const std::string size = std::string(name) == "wide.ppsx" ? "800 450" : "800 600";
        for (int i = 1; i <= counts.at(name); ++i) {
            EXPECT_EQ(run({"identify", "-format", "%m %w %h %C", folder + "/Slide" + std::to_string(i) + ".BMP"}),
                      "BMP3 " + size + " None")
                << name << " slide " << i;
        }
        EXPECT_EQ(slideCount(presentation.get()), counts.at(name)) << "a count after the export";
        invokeMethod(presentation.get(), kDispClose, {}, "Presentation.Close");
        invokeMethod(app.get(), kDispQuit, {}, "Application.Quit");
        if (!firstPresentation) firstPresentation = presentation;
    }
    expectException(firstPresentation.get(), kDispSlides, DISPATCH_PROPERTYGET, {}, "", "Slides of a quit application");
}

// ExportRange writes only its slides, each the very file Export writes for
// it; ends outside the deck are refused in words and write nothing.
TEST_F(ImpressModuleTest, ExportRangeWritesItsSlidesAsExportDoes) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto presentation = open(app.get(), testDeck("scripts.odp"));
    TempFolder out;
    const std::string whole = out / "whole";
    invokeMethod(presentation.get(), kDispExport,
                 {Variant(whole + "/"), Variant("BMP"), Variant(LONG{800}), Variant(LONG{600})}, "Presentation.Export");
    const struct {
        LONG first, last;
        std::vector<std::string> written;
    } parts[] = {{2, 3, {"Slide2.BMP", "Slide3.BMP"}}, {5, 5, {"Slide5.BMP"}}, {4, 0, {"Slide4.BMP", "Slide5.BMP"}}};
    for (const auto& part : parts) {
        const std::string folder = out / ("part" + std::to_string(part.first));
        invokeMethod(presentation.get(), kDispExportRange,
                     {Variant(folder + "/"), Variant("BMP"), Variant(LONG{800}), Variant(LONG{600}),
                      Variant(part.first), Variant(part.last)},
                     "Presentation.ExportRange");
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            written.push_back(entry.path().filename());
            EXPECT_EQ(pressmark::testing::ReadBytes(entry.path()),
                      pressmark::testing::ReadBytes(whole + "/" + written.back()))
                << written.back();
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, part.written) << part.first << " to " << part.last;
    }
    const std::string refused = out / "refused";
    for (const auto& [first, last] : std::vector<std::pair<LONG, LONG>>{{0, 2}, {4, 6}, {3, 2}}) {
        expectException(presentation.get(), kDispExportRange, DISPATCH_METHOD,
                        {Variant(refused + "/"), Variant("BMP"), Variant(LONG{800}), Variant(LONG{600}), Variant(first),
                         Variant(last)},
                        "which has 5", "slides " + std::to_string(first) + " to " + std::to_string(last));
        EXPECT_TRUE(!std::filesystem::exists(refused) || std::filesystem::is_empty(refused));
    }
    invokeMethod(app.get(), kDispQuit);
}

// ICancelMethodCalls on the application, called from another thread while an
// export of a 150-slide deck runs: the export stops between two slides and
// answers RPC_E_CALL_CANCELED; the slides done before stay, whole, and no
// half-rendered image or staging folder is left. Later exports of the same
// application stop at once.
// The control's LoadFile and Export open the same deck one after the other:
// the second Open of an unchanged file answers the presentation already
// loaded (closing one closes both), and a file changed in between is loaded
// anew.
TEST_F(ImpressModuleTest, AnUnchangedFileOpenedAgainIsLoadedOnce) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    TempFolder dir;
    const std::string deck = dir / "deck.pps";
    std::filesystem::copy_file(testDeck("text.pps"), deck);
    const std::initializer_list<Variant> exportArguments = {Variant(dir / "slides/"), Variant("BMP"), Variant(LONG{80}),
                                                            Variant(LONG{60})};
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed in between" : "unchanged");
        auto first = open(app.get(), deck);
        if (changed)
            std::filesystem::last_write_time(deck, std::filesystem::last_write_time(deck) + std::chrono::seconds(1));
        auto second = open(app.get(), deck);
        EXPECT_EQ(slideCount(second.get()), 3);
        invokeMethod(second.get(), kDispClose, {}, "Presentation.Close");
        if (changed) {
            EXPECT_EQ(slideCount(first.get()), 3);
            invokeMethod(first.get(), kDispClose, {}, "Presentation.Close");
        } else {
            expectException(first.get(), kDispExport, DISPATCH_METHOD, exportArguments, "the presentation is closed",
                            "the first presentation, closed with the second");
        }
    }
    invokeMethod(app.get(), kDispQuit, {}, "Application.Quit");
}

TEST_F(ImpressModuleTest, CancelStopsAnExportBetweenTwoSlides) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    const ComPtr<ICancelMethodCalls> cancel = app.query<ICancelMethodCalls>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->TestCancel(), S_OK);
    auto presentation = open(app.get(), testDeck("long.ppt"));
    TempFolder out;
    const std::string folder = out / "long";
    std::thread user([&] {
        while (!std::filesystem::exists(folder + "/Slide3.BMP"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel->Cancel(0);
    });
    const Variant arguments[] = {Variant(folder + "/"), Variant("BMP"), Variant(LONG{800}), Variant(LONG{600})};
    ExcepInfo info;
    Variant result;
    const HRESULT hr = invokeRaw(presentation.get(), kDispExport, DISPATCH_METHOD, arguments, &result, &info, nullptr);
    user.join();
    FillExcepInfo(&info);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, RPC_E_CALL_CANCELED);
    EXPECT_NE(info.description().find("the export was stopped after"), std::string::npos) << info.description();
    EXPECT_EQ(cancel->TestCancel(), RPC_E_CALL_CANCELED);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_GE(left.size(), 3u);
    EXPECT_LT(left.size(), 150u) << "stopped before the last slide";
    for (std::size_t i = 1; i <= left.size(); ++i) {
        const std::string slide = folder + "/Slide" + std::to_string(i) + ".BMP";
        EXPECT_EQ(run({"identify", "-format", "%m %w %h", slide}), "BMP3 800 600") << slide;
    }
    // The next export stops before its first slide.
    const std::string again = out / "again";
    const Variant againArguments[] = {Variant(again + "/"), Variant("BMP"), Variant(LONG{800}), Variant(LONG{600})};
    ExcepInfo secondInfo;
    const HRESULT second = invokeRaw(presentation.get(), kDispExport, DISPATCH_METHOD, againArguments, &result,
                                     &secondInfo, nullptr);
    EXPECT_EQ(second, DISP_E_EXCEPTION);
    EXPECT_FALSE(std::filesystem::exists(again + "/Slide1.BMP"));
    invokeMethod(app.get(), kDispQuit, {}, "Application.Quit");
}

TEST_F(ImpressModuleTest, FailuresAreAutomationExceptionsNamingTheFile) {
    auto app = createApplication();
    ASSERT_TRUE(app);
    auto presentations = toDispatch(getProperty(app.get(), kDispPresentations));
    TempFolder dir;
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"missing file", dir / "gone.ppt", "does not exist"},
        {"truncated", testDeck("truncated.ppt"), "cannot open"},
        {"corrupted", testDeck("corrupted.ppt"), "cannot open"},
        {"password-protected", testDeck("protected.odp"), "the presentation is protected by a password"},
    };
    for (const auto& c : cases) {
        expectException(presentations.get(), kDispOpen, DISPATCH_METHOD,
                        {Variant(c.path), Variant(LONG{0}), Variant(LONG{0}), Variant(LONG{0})}, c.path, c.name);
        expectException(presentations.get(), kDispOpen, DISPATCH_METHOD,
                        {Variant(c.path), Variant(LONG{0}), Variant(LONG{0}), Variant(LONG{0})}, c.says, c.name);
    }
    auto presentation = open(app.get(), testDeck("text.pps"));
    expectException(presentation.get(), kDispExport, DISPATCH_METHOD,
                    {Variant(dir.path()), Variant("WMV"), Variant(LONG{800}), Variant(LONG{600})}, "WMV",
                    "an unknown graphic format");
    const std::string blocked = dir / "file-in-the-way";
    std::ofstream(blocked).put('x');
    expectException(presentation.get(), kDispExport, DISPATCH_METHOD,
                    {Variant(blocked + "/slides"), Variant("BMP"), Variant(LONG{800}), Variant(LONG{600})}, blocked,
                    "a folder that cannot be created");
    invokeMethod(app.get(), kDispQuit);
    expectException(app.get(), kDispPresentations, DISPATCH_PROPERTYGET, {}, "quit", "Presentations after Quit");
}

// Finds a top-level window of a WM_CLASS on the display (what the control does).
Window findWindowOfClass(Display* display, const char* className) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint)) {
            if (hint.res_class && std::string(hint.res_class) == className) found = children[i];
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return found;
}

// Run shows the current slide in a top-level window of the class
// "screenClass"; Next and Previous step through the slides and
// CurrentShowPosition follows them. Without a display the positions work
// all the same.
TEST_F(ImpressModuleTest, SlideShowStepsThroughTheSlidesWithAndWithoutADisplay) {
    const ScopedUnsetenv restoreDisplay("DISPLAY");
    pressmark::testing::PrivateDisplay x;
    for (bool withDisplay : {false, true}) {
        SCOPED_TRACE(withDisplay ? "with a display" : "without a display");
        if (withDisplay) {
            ASSERT_TRUE(x.running()) << "Xvfb did not start";
            ::setenv("DISPLAY", x.name().c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
        auto app = createApplication();
        auto presentation = open(app.get(), testDeck("text.ppt"));
        auto settings = toDispatch(getProperty(presentation.get(), kDispSlideShowSettings));
        putProperty(settings.get(), kDispShowType, Variant(LONG{1}), "SlideShowSettings.ShowType");
        auto window = toDispatch(invokeMethod(settings.get(), kDispRun, {}, "SlideShowSettings.Run"));
        auto position = [&] {
            auto view = toDispatch(getProperty(window.get(), kDispView, "SlideShowWindow.View"));
            return getProperty(view.get(), kDispCurrentShowPosition).toLong();
        };
        auto step = [&](DISPID dispid) {
            auto view = toDispatch(getProperty(window.get(), kDispView, "SlideShowWindow.View"));
            invokeMethod(view.get(), dispid);
        };
        EXPECT_EQ(position(), 1);
        step(kDispNext);
        EXPECT_EQ(position(), 2);
        step(kDispNext);
        EXPECT_EQ(position(), 2) << "the last slide stays";
        step(kDispPrevious);
        EXPECT_EQ(position(), 1);
        auto heldView = toDispatch(getProperty(window.get(), kDispView));
        if (withDisplay) {
            std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(x.name().c_str()), XCloseDisplay);
            ASSERT_TRUE(display);
            Window shown = findWindowOfClass(display.get(), "screenClass");
            ASSERT_NE(shown, 0u) << "no window of the class screenClass";
            // The slide is painted: the middle of the screen has the first
            // slide's background, not the window's black.
            const auto [r, g, b] = pressmark::testing::slideColour(1);
            const unsigned long expected = (static_cast<unsigned long>(r) << 16) | (g << 8) | b;
            // A show that no host adopts shows itself a moment after Run.
            bool painted = eventually(
                [&] {
                    XWindowAttributes attributes{};
                    if (!XGetWindowAttributes(display.get(), shown, &attributes) || attributes.map_state != IsViewable)
                        return false;
                    XImage* image = XGetImage(display.get(), shown, 512, 384, 1, 1, AllPlanes, ZPixmap);
                    if (!image) return false;
                    unsigned long pixel = XGetPixel(image, 0, 0);
                    XDestroyImage(image);
                    return (pixel & 0xFFFFFF) == expected;
                },
                10);
            EXPECT_TRUE(painted);
            invokeMethod(app.get(), kDispQuit);
            XSync(display.get(), False);
            EXPECT_EQ(findWindowOfClass(display.get(), "screenClass"), 0u) << "Quit ends the show window";
        } else {
            invokeMethod(app.get(), kDispQuit);
        }
        expectException(heldView.get(), kDispNext, DISPATCH_METHOD, {}, "quit", "Next after Quit");
        expectException(window.get(), kDispView, DISPATCH_PROPERTYGET, {}, "quit", "View after Quit");
    }
}

// When nothing of the module is in use it can be unloaded, and no office of
// ours is left running, warm or not.
TEST_F(ImpressModuleTest, UnloadingTheModuleEndsItsOffice) {
    const ScopedSetenv grace("PRESSMARK_OFFICE_GRACE", "600");
    {
        auto app = createApplication();
        auto presentation = open(app.get(), testDeck("text.pps"));
        invokeMethod(app.get(), kDispQuit);
    }
    ASSERT_EQ(childOffices().size(), 1u) << "kept warm after Quit";
    const std::size_t before = loadedModuleCount();
    CoFreeUnusedLibraries();
    EXPECT_LT(loadedModuleCount(), before);
    EXPECT_TRUE(eventually([] { return childOffices().empty(); }, 10));
}

// A program that converts a deck and returns from main with the office still
// warm in the pool (nothing calls DllCanUnloadNow, as in the control), or
// with the application still held by a static: the exit is clean, the office
// is ended and its profile removed.
TEST_F(ImpressModuleTest, ProcessExitWithALiveOfficeIsClean) {
    const ScopedSetenv grace("PRESSMARK_OFFICE_GRACE", "600");
    for (const char* mode : {"quit", "keep-app"}) {
        TempFolder out;
        // The office's own output goes to /dev/null, so the helper's output
        // ends when the helper does.
        const auto helper = pressmark::testing::RunProgram(
            {PRESSMARK_OFFICE_EXIT_HELPER, testDeck("text.ppt"), out.path(), mode});
        const std::string line = helper.output.substr(0, helper.output.find('\n'));
        ASSERT_FALSE(line.empty()) << mode << ": the helper printed no office " << helper.error;
        EXPECT_EQ(helper.status, 0) << mode << ": "
                                    << (helper.signal ? "killed by signal " + std::to_string(helper.signal)
                                                      : "exit status " + std::to_string(helper.status));
        std::istringstream fields(line);
        pid_t office = 0;
        std::string profile;
        fields >> office >> profile;
        ASSERT_GT(office, 0) << mode << ": " << line;
        ASSERT_FALSE(profile.empty()) << mode << ": " << line;
        EXPECT_TRUE(std::filesystem::exists(out / "Slide2.BMP")) << mode;
        // The exit itself ended the office: no waiting for the parent-death
        // signal here.
        EXPECT_TRUE(processGone(office)) << mode << ": office " << office << " outlived the program";
        EXPECT_FALSE(std::filesystem::exists(profile)) << mode << ": " << profile << " left behind";
        EXPECT_EQ(run({"pgrep", "-f", "[" + profile.substr(0, 1) + "]" + profile.substr(1)}), "") << mode;
    }
}

}  // namespace
