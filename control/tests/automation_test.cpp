// The calls the control makes into the presentation application, checked against the log of
// the test application: which objects, which DISPIDs, which kinds and arguments, in which
// order, and what the host gets back when the application fails.
#include <string>
#include <vector>

#include "slideport_fixture.h"

namespace pressmark::control::testing {
namespace {

using namespace pressmark::platform;
using Lines = std::vector<std::string>;

// The scode that ShowOfAnEndedApplicationFails expects when the show window still held belongs to
// an application that has quit.
constexpr HRESULT RPC_E_DISCONNECTED = hresultOf(0x80010108);

// The whole log of one successful LoadFile of talk.ppt. It gets Presentations and calls Open with
// the name and three I4 zeros, then gets SlideShowSettings. Next it puts a value through the
// property-put named argument (-3) and calls Run, which yields the show window. The first four
// lines are the opening alone. Each "#n" counts the objects of that type the log has seen.
const Lines kLoadTalkPpt = {
    "Application#1.2001 get() -> result",
    "create Presentations#1",
    "Presentations#1.2005 method(BSTR \"talk.ppt\", I4 0, I4 0, I4 0) -> result",
    "create Presentation#1",
    "Presentation#1.2015 get() -> result",
    "create SlideShowSettings#1",
    "SlideShowSettings#1.2010 put(named -3 I4 1)",
    "SlideShowSettings#1.2008 method() -> result",
    "create SlideShowWindow#1",
};

// A fatal ASSERT inside these helpers returns only from the helper, not from the test, so the test
// body goes on after it.
class AutomationTest : public SlideportFixture {
protected:
    // Takes the log line of the application's creation, so the next takeLog in the test starts
    // empty.
    void initControl() {
        ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
        ASSERT_EQ(takeLog(), Lines{"create Application#1"});
    }
    // Leaves the log of the load in place for the test to check or discard.
    void loadTalk() { ASSERT_EQ(ok(dispidLoadFile, {bstr("talk.ppt")}).boolVal, VARIANT_TRUE); }
};

// The second InitControl finds the application already held: it answers true and creates nothing
// more.
TEST_F(AutomationTest, InitControlTwiceCreatesOneApplication) {
    const Variant first = ok(dispidInitControl);
    EXPECT_EQ(first.vt, VT_BOOL);
    EXPECT_EQ(first.boolVal, VARIANT_TRUE);
    EXPECT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    EXPECT_EQ(takeLog(), Lines{"create Application#1"});
}

// Both ways creation can fail give an ordinary VT_BOOL false rather than an error: the test
// application refusing, and its module being unregistered. Only the successful creation after
// re-registering shows in the log.
TEST_F(AutomationTest, InitControlFailureIsFalseWithoutError) {
    log_->refuseCreation = true;
    EXPECT_EQ(ok(dispidInitControl).boolVal, VARIANT_FALSE);
    ASSERT_EQ(unregisterModule(FAKE_APP_MODULE_PATH), S_OK);
    log_->refuseCreation = false;
    EXPECT_EQ(ok(dispidInitControl).boolVal, VARIANT_FALSE) << "ProgID not registered";
    ASSERT_EQ(registerModule(FAKE_APP_MODULE_PATH), S_OK);
    EXPECT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    EXPECT_EQ(takeLog(), Lines{"create Application#1"});
}

// Without an application, every operation answers the default of its result type (false, 0 or
// empty) and sends nothing to any object.
TEST_F(AutomationTest, EveryOperationBeforeInitControlCallsNothing) {
    struct Case {
        const char* name;
        DISPID dispid;
        std::vector<Variant> args;
        VARTYPE resultType;
    };
    const std::vector<Case> cases = {
        {"LoadFile", dispidLoadFile, {bstr("talk.ppt")}, VT_BOOL},
        {"Export", dispidExport, {bstr("talk.ppt"), bstr("/tmp/"), bstr("BMP"), i2(800), i2(600)}, VT_BOOL},
        {"Next", dispidNext, {}, VT_EMPTY},
        {"Previous", dispidPrevious, {}, VT_EMPTY},
        {"GetCurrentSlideNo", dispidGetCurrentSlideNo, {}, VT_I2},
        {"GetSlideCount", dispidGetSlideCount, {}, VT_I2},
        {"Quit", dispidQuit, {}, VT_EMPTY},
    };
    // The case name is streamed into each expectation so that a failure names the operation.
    for (const Case& c : cases) {
        const Variant result = ok(c.dispid, c.args);
        EXPECT_EQ(result.vt, c.resultType) << c.name;
        if (result.vt == VT_BOOL) {
            EXPECT_EQ(result.boolVal, VARIANT_FALSE) << c.name;
        }
        if (result.vt == VT_I2) {
            EXPECT_EQ(result.iVal, 0) << c.name;
        }
        EXPECT_EQ(takeLog(), Lines{}) << c.name;
    }
}

TEST_F(AutomationTest, LoadFileOpensRunsAndShowsThePresentation) {
    initControl();
    loadTalk();
    EXPECT_EQ(takeLog(), kLoadTalkPpt);
}

// A container that answers the ambient "slide show on load" property, and
// the office settings when it has any.
class AmbientSite final : public ComObject<IOleClientSite, IDispatch> {
public:
    // An empty officeSettings string means the site does not answer that property, so
    // AmbientSite(false) acts like a container without office settings.
    explicit AmbientSite(bool show, std::string officeSettings = {})
        : show_(show), officeSettings_(std::move(officeSettings)) {}
    HRESULT SaveObject() override { return S_OK; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Flags and arguments are ignored. Any other DISPID gets DISP_E_MEMBERNOTFOUND, the usual
    // answer for an ambient property the container lacks.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        if (member == dispidAmbientOfficeSettings && !officeSettings_.empty()) {
            Variant(officeSettings_).detach(result);
            return S_OK;
        }
        if (member != dispidAmbientSlideShowOnLoad) return DISP_E_MEMBERNOTFOUND;
        Variant::boolean(show_).detach(result);
        return S_OK;
    }

private:
    bool show_;
    std::string officeSettings_;
};

// The host's settings for the offices reach the application as they are,
// before anything else asks it for an office; a host without them (the
// other tests) puts nothing.
TEST_F(AutomationTest, InitControlHandsTheContainersOfficeSettingsOn) {
    // The site is set before InitControl so the settings are there when the application is
    // created. They are put on DISPID 2101 exactly as given, newlines included, right after the
    // create line.
    const ComPtr<AmbientSite> site = makeObject<AmbientSite>(false, "links=beside\nmemory=900\n");
    ASSERT_EQ(control_.query<IOleObject>()->SetClientSite(site.get()), S_OK);
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    EXPECT_EQ(takeLog(),
              (Lines{"create Application#1", "Application#1.2101 put(named -3 BSTR \"links=beside\nmemory=900\n\")"}));
}

// A batch host that only counts and exports tells the control so through
// its site: the presentation is opened and no show is started (a site that
// knows nothing of it gets the show, as LoadFileOpensRunsAndShowsThePresentation).
TEST_F(AutomationTest, LoadFileStartsNoShowWhenTheContainerSaysNot) {
    const ComPtr<AmbientSite> site = makeObject<AmbientSite>(false);
    ASSERT_EQ(control_.query<IOleObject>()->SetClientSite(site.get()), S_OK);
    initControl();
    loadTalk();
    // Only the first four lines of the full load remain: Presentations and Open, with no
    // SlideShowSettings getter, put or Run.
    EXPECT_EQ(takeLog(), Lines(kLoadTalkPpt.begin(), kLoadTalkPpt.begin() + 4));
    EXPECT_EQ(ok(dispidGetSlideCount).vt, VT_I2) << "the presentation is there to count";
}

// Only the last three characters are compared, and they must be all lower or all upper case. So
// "notappt" and "ppt" pass, while "talk.Ppt", "talk.pPS", "pp" and "" fail.
TEST_F(AutomationTest, LoadFileLooksOnlyAtTheLastThreeCharacters) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"talk.ppt", true}, {"TALK.PPS", true},  {"deck.pps", true},  {"DECK.PPT", true},
        {"notappt", true},  {"ppt", true},       {"talk.Ppt", false}, {"talk.pptx", false},
        {"pp", false},      {"talk.pPS", false}, {"", false},
    };
    initControl();
    for (const Case& c : cases) {
        EXPECT_EQ(ok(dispidLoadFile, {bstr(c.name)}).boolVal, c.accepted ? VARIANT_TRUE : VARIANT_FALSE) << c.name;
        const Lines lines = takeLog();
        bool opened = false;
        for (const std::string& line : lines) {
            // A name counts as opened when some Open line carries it as the first BSTR argument.
            if (line.find(".2005 method(BSTR \"" + std::string(c.name) + "\"") != std::string::npos) {
                opened = true;
            }
        }
        EXPECT_EQ(opened, c.accepted) << c.name;
        // A rejected name answers false before any call, so its log is empty.
        if (!c.accepted) {
            EXPECT_EQ(lines, Lines{}) << c.name;
        }
    }
}

// Export checks no extension, so ".odp" is opened. It starts no show. The I2 sizes reach DISPID
// 2038 as I4 with their sign kept, so -2 stays -2 rather than 65534.
TEST_F(AutomationTest, ExportOpensAndExportsWithSignWidenedSizes) {
    initControl();
    EXPECT_EQ(ok(dispidExport, {bstr("any name.odp"), bstr("/out/talk/"), bstr("BMP"), i2(800), i2(-2)}).boolVal,
              VARIANT_TRUE);
    EXPECT_EQ(takeLog(), (Lines{
                             "Application#1.2001 get() -> result",
                             "create Presentations#1",
                             "Presentations#1.2005 method(BSTR \"any name.odp\", I4 0, I4 0, I4 0) "
                             "-> result",
                             "create Presentation#1",
                             "Presentation#1.2038 method(BSTR \"/out/talk/\", BSTR \"BMP\", I4 800, "
                             "I4 -2)",
                         }));
}

// A part of a deck goes to the application's ExportRange with its two ends.
TEST_F(AutomationTest, ExportRangeOpensAndExportsThePartAsked) {
    // The four numbers go on in order as I4: width, height, first slide 41, last slide 60.
    initControl();
    EXPECT_EQ(ok(dispidExportRange,
                 {bstr("long.ppt"), bstr("/out/long/"), bstr("BMP"), i2(800), i2(600), i2(41), i2(60)})
                  .boolVal,
              VARIANT_TRUE);
    EXPECT_EQ(takeLog(),
              (Lines{
                  "Application#1.2001 get() -> result",
                  "create Presentations#1",
                  "Presentations#1.2005 method(BSTR \"long.ppt\", I4 0, I4 0, I4 0) "
                  "-> result",
                  "create Presentation#1",
                  "Presentation#1.1347617025 method(BSTR \"/out/long/\", BSTR \"BMP\", I4 800, I4 600, I4 41, I4 60)",
              }));
}

TEST_F(AutomationTest, ExportLeavesTheEarlierPresentationOpenAndCountsTheNewOne) {
    initControl();
    loadTalk();
    takeLog();
    // Set after the load, so the count below comes from this value.
    log_->slideCount = 7;
    EXPECT_EQ(ok(dispidExport, {bstr("other.ppt"), bstr("/out/"), bstr("BMP"), i2(800), i2(600)}).boolVal,
              VARIANT_TRUE);
    // Each Export fetches Presentations again and releases the one it held. The old presentation
    // is released without a Close (2039) call.
    EXPECT_EQ(takeLog(), (Lines{
                             "Application#1.2001 get() -> result",
                             "create Presentations#2",
                             "release Presentations#1",
                             "Presentations#2.2005 method(BSTR \"other.ppt\", I4 0, I4 0, I4 0) -> "
                             "result",
                             "create Presentation#2",
                             "release Presentation#1",
                             "Presentation#2.2038 method(BSTR \"/out/\", BSTR \"BMP\", I4 800, I4 600)",
                         }))
        << "the earlier presentation is released, never closed";
    // GetSlideCount goes to the newest presentation: Presentation#2, then its Slides, then member
    // 11 of Slides.
    const Variant count = ok(dispidGetSlideCount);
    EXPECT_EQ(count.vt, VT_I2);
    EXPECT_EQ(count.iVal, 7);
    EXPECT_EQ(takeLog(),
              (Lines{"Presentation#2.2011 get() -> result", "create Slides#1", "Slides#1.11 get() -> result"}));
    // The show of the LoadFile keeps running and stays the one Next acts on.
    ok(dispidNext);
    // Export made no show window, so Next still goes through SlideShowWindow#1 from the load.
    EXPECT_EQ(takeLog(), (Lines{"SlideShowWindow#1.2003 get() -> result", "create SlideShowView#1",
                                "SlideShowView#1.2019 method()"}));
}

// The view is never cached. Each call gets it anew through 2003 and releases the previous view
// only after the new one arrives: 2019 for Next, 2020 for Previous, 2027 for the position.
TEST_F(AutomationTest, ShowNavigationFetchesTheViewEachTime) {
    initControl();
    loadTalk();
    takeLog();
    ok(dispidNext);
    ok(dispidPrevious);
    log_->showPosition = 0x12345;  // only the low 16 bits reach the host
    const Variant position = ok(dispidGetCurrentSlideNo);
    EXPECT_EQ(position.vt, VT_I2);
    // 0x12345 cut to an I2 keeps 0x2345, which is 9029.
    EXPECT_EQ(position.iVal, 0x2345);
    EXPECT_EQ(takeLog(), (Lines{
                             "SlideShowWindow#1.2003 get() -> result",
                             "create SlideShowView#1",
                             "SlideShowView#1.2019 method()",
                             "SlideShowWindow#1.2003 get() -> result",
                             "create SlideShowView#2",
                             "release SlideShowView#1",
                             "SlideShowView#2.2020 method()",
                             "SlideShowWindow#1.2003 get() -> result",
                             "create SlideShowView#3",
                             "release SlideShowView#2",
                             "SlideShowView#3.2027 get() -> result",
                         }));
}

// Export opened a presentation but made no show window, so navigation sends nothing and the slide
// number is 0.
TEST_F(AutomationTest, ShowNavigationWithoutAShowDoesNothing) {
    initControl();
    ok(dispidExport, {bstr("talk.ppt"), bstr("/out/"), bstr("BMP"), i2(800), i2(600)});
    takeLog();
    ok(dispidNext);
    ok(dispidPrevious);
    EXPECT_EQ(ok(dispidGetCurrentSlideNo).iVal, 0);
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(AutomationTest, SlideCountKeepsTheLowSixteenBits) {
    initControl();
    EXPECT_EQ(ok(dispidGetSlideCount).iVal, 0) << "no presentation yet";
    loadTalk();
    // 65537 is 0x10001; its low 16 bits give 1.
    log_->slideCount = 65537;
    EXPECT_EQ(ok(dispidGetSlideCount).iVal, 1);
}

// Quit sends Close (2039) to the presentation, then Quit (2021) to the application, then releases
// the application.
TEST_F(AutomationTest, QuitClosesThenQuitsAndASecondQuitDoesNothing) {
    initControl();
    loadTalk();
    takeLog();
    ok(dispidQuit);
    EXPECT_EQ(takeLog(),
              (Lines{"Presentation#1.2039 method()", "Application#1.2021 method()", "release Application#1"}));
    // With nothing held, the second Quit sends nothing, and the count falls back to 0.
    ok(dispidQuit);
    EXPECT_EQ(ok(dispidGetSlideCount).iVal, 0);
    EXPECT_EQ(takeLog(), Lines{});
}

// Without a presentation, Close is skipped.
TEST_F(AutomationTest, QuitWithoutPresentationOnlyQuits) {
    initControl();
    ok(dispidQuit);
    EXPECT_EQ(takeLog(), (Lines{"Application#1.2021 method()", "release Application#1"}));
}

// The failure is armed for one call of Close, with every EXCEPINFO field set so each can be
// checked on the way to the host.
TEST_F(AutomationTest, FailingCloseInQuitKeepsTheApplication) {
    initControl();
    loadTalk();
    takeLog();
    log_->failOnce("Presentation.2039", {.result = DISP_E_EXCEPTION,
                                         .code = 1001,
                                         .source = "Presentation application",
                                         .description = "The presentation cannot be closed.",
                                         .helpFile = "app.hlp",
                                         .helpContext = 42,
                                         .scode = hresultOf(0x80048240)});
    const CallResult quit = call(dispidQuit);
    EXPECT_EQ(quit.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(quit.code, 1001);
    EXPECT_EQ(quit.source, "Presentation application");
    EXPECT_EQ(quit.description, "The presentation cannot be closed.");
    EXPECT_EQ(quit.helpFile, "app.hlp");
    EXPECT_EQ(quit.helpContext, 42u);
    EXPECT_EQ(quit.scode, hresultOf(0x80048240));
    // Quit is not sent and the application is not released after the failed Close. That is why the
    // second Quit repeats Close and then quits.
    EXPECT_EQ(takeLog(), Lines{"Presentation#1.2039 method()"}) << "Quit must not be sent";
    // The application is still held: the next Quit goes through.
    ok(dispidQuit);
    EXPECT_EQ(takeLog(),
              (Lines{"Presentation#1.2039 method()", "Application#1.2021 method()", "release Application#1"}));
}

// Each iteration arms a failure at one step of LoadFile. The host must get DISP_E_EXCEPTION with
// every field of that failure unchanged. The cases cover both values of deferred.
TEST_F(AutomationTest, ApplicationFailuresReachTheHostUnchanged) {
    struct Case {
        const char* name;
        const char* member;
        bool deferred;
    };
    const Case cases[] = {
        {"Presentations getter", "Application.2001", false},
        {"Open", "Presentations.2005", true},
        {"SlideShowSettings getter", "Presentation.2015", false},
        {"ShowType put", "SlideShowSettings.2010", true},
        {"Run", "SlideShowSettings.2008", false},
    };
    initControl();
    for (const Case& c : cases) {
        log_->failOnce(c.member, {.result = DISP_E_EXCEPTION,
                                  .code = 7,
                                  .source = "Fake",
                                  .description = std::string("failed: ") + c.name,
                                  .helpFile = "fake.hlp",
                                  .helpContext = 3,
                                  .scode = E_ACCESSDENIED,
                                  .deferred = c.deferred});
        const CallResult load = call(dispidLoadFile, {bstr("talk.ppt")});
        EXPECT_EQ(load.hr, DISP_E_EXCEPTION) << c.name;
        EXPECT_EQ(load.code, 7) << c.name;
        EXPECT_EQ(load.source, "Fake") << c.name;
        EXPECT_EQ(load.description, std::string("failed: ") + c.name);
        EXPECT_EQ(load.helpFile, "fake.hlp") << c.name;
        EXPECT_EQ(load.helpContext, 3u) << c.name;
        EXPECT_EQ(load.scode, E_ACCESSDENIED) << c.name;
    }
}

// A plain E_FAIL without exception info is turned into DISP_E_EXCEPTION by the control. Its scode
// keeps the original HRESULT, its source is "Slideport", and its description names the call as
// Object.Member.
TEST_F(AutomationTest, UndescribedFailureNamesTheCall) {
    initControl();
    log_->failOnce("Presentation.2038", {.result = E_FAIL});
    const CallResult exported = call(dispidExport, {bstr("talk.ppt"), bstr("/out/"), bstr("BMP"), i2(800), i2(600)});
    EXPECT_EQ(exported.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(exported.scode, E_FAIL);
    EXPECT_EQ(exported.source, "Slideport");
    EXPECT_NE(exported.description.find("Presentation.Export"), std::string::npos) << exported.description;
}

TEST_F(AutomationTest, FailedOpenKeepsTheEarlierPresentation) {
    initControl();
    loadTalk();
    log_->failOnce("Presentations.2005", {.result = E_FAIL});
    EXPECT_EQ(call(dispidLoadFile, {bstr("missing.ppt")}).hr, DISP_E_EXCEPTION);
    takeLog();
    ok(dispidGetSlideCount);
    const Lines lines = takeLog();
    ASSERT_FALSE(lines.empty());
    // The count still goes to Presentation#1, so the failed open did not drop the presentation
    // held before it.
    EXPECT_EQ(lines.front(), "Presentation#1.2011 get() -> result");
}

TEST_F(AutomationTest, OpenAnsweringNoPresentationIsAnError) {
    initControl();
    log_->openAnswersNothing = true;
    const CallResult load = call(dispidLoadFile, {bstr("talk.ppt")});
    EXPECT_EQ(load.hr, DISP_E_EXCEPTION);
    // Open succeeded but returned no object, so the next step, the SlideShowSettings getter, has
    // nothing to call. The control reports E_POINTER and names that step.
    EXPECT_EQ(load.scode, E_POINTER);
    EXPECT_NE(load.description.find("Presentation.SlideShowSettings"), std::string::npos) << load.description;
}

TEST_F(AutomationTest, ShowOfAnEndedApplicationFails) {
    initControl();
    loadTalk();
    ok(dispidQuit);
    // The new InitControl makes a fresh application, but the show window from before the Quit is
    // still held.
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    takeLog();
    for (DISPID dispid : {dispidNext, dispidPrevious, dispidGetCurrentSlideNo}) {
        const CallResult result = call(dispid);
        EXPECT_EQ(result.hr, DISP_E_EXCEPTION) << dispid;
        EXPECT_EQ(result.scode, RPC_E_DISCONNECTED) << dispid;
        EXPECT_NE(result.description.find("SlideShowWindow.View"), std::string::npos) << result.description;
    }
    // Each operation tries View once on the old show window, then gives up, so there are three
    // calls and nothing else.
    EXPECT_EQ(takeLog(), (Lines{"SlideShowWindow#1.2003 get() -> result", "SlideShowWindow#1.2003 get() -> result",
                                "SlideShowWindow#1.2003 get() -> result"}));
}

TEST_F(AutomationTest, DestroyingTheControlReleasesInObjectModelOrder) {
    initControl();
    loadTalk();
    ok(dispidNext);
    ok(dispidGetSlideCount);
    takeLog();
    control_.reset();
    // Destroying the control releases from the deepest object up to the application and sends no
    // Close or Quit.
    EXPECT_EQ(takeLog(), (Lines{"release Slides#1", "release SlideShowView#1", "release SlideShowWindow#1",
                                "release SlideShowSettings#1", "release Presentation#1", "release Presentations#1",
                                "release Application#1"}));
}

TEST_F(AutomationTest, WindowDestructionClosesThePresentationOnly) {
    ComPtr<IOleObject> object = control_.query<IOleObject>();
    ASSERT_TRUE(object);
    // No host window: the control is active without a window of its own.
    ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, 0, 0, nullptr), S_OK);
    initControl();
    loadTalk();
    takeLog();
    ComPtr<IOleInPlaceObject> inPlace = control_.query<IOleInPlaceObject>();
    // Deactivating ends the control's window and closes the presentation, but it neither quits nor
    // releases the application.
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(takeLog(), Lines{"Presentation#1.2039 method()"}) << "the application keeps running";
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(takeLog(), Lines{}) << "a window goes only once";
}

TEST_F(AutomationTest, WindowDestructionWithoutPresentationCallsNothing) {
    ComPtr<IOleObject> object = control_.query<IOleObject>();
    ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, 0, 0, nullptr), S_OK);
    initControl();
    // Close with no presentation held sends nothing to the application.
    ASSERT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(takeLog(), Lines{});
}

}  // namespace
}  // namespace pressmark::control::testing
