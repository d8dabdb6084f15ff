// The control's IDispatch as a host sees it: the DISPIDs and names of _DSlideport, argument
// checking and conversion, result types, and its type information.
#include <string>
#include <vector>

#include "slideport_fixture.h"

namespace pressmark::control::testing {
namespace {

using namespace pressmark::platform;

class DispatchTest : public SlideportFixture {};

// Each name must resolve to its host DISPID. The last two cases show that lookup ignores letter
// case: "loadfile" gives 7, the same as "LoadFile", and "EXPORT" gives 5.
TEST_F(DispatchTest, NamesResolveToTheHostsDispids) {
    struct Case {
        const char16_t* name;
        DISPID dispid;
    };
    const Case cases[] = {
        {u"Next", 2},        {u"Previous", 3},     {u"GetCurrentSlideNo", 4}, {u"Export", 5},
        {u"InitControl", 6}, {u"LoadFile", 7},     {u"GetSlideCount", 8},     {u"Quit", 9},
        {u"AboutBox", -552}, {u"ExportRange", 10}, {u"loadfile", 7},          {u"EXPORT", 5},
    };
    for (const Case& c : cases) {
        LPCOLESTR names[] = {c.name};
        DISPID dispid = 0;
        // The name is streamed as UTF-8 so that a failure message says which case failed.
        EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK) << utf16ToUtf8(c.name);
        EXPECT_EQ(dispid, c.dispid) << utf16ToUtf8(c.name);
    }
    // An unknown name answers DISP_E_UNKNOWNNAME and overwrites the 0 it was given with
    // DISPID_UNKNOWN.
    LPCOLESTR unknown[] = {u"Open"};
    DISPID dispid = 0;
    EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, unknown, 1, 0, &dispid), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(dispid, DISPID_UNKNOWN);
}

// There is exactly one type description. It is a dispinterface under DIID__DSlideport with ten
// functions.
TEST_F(DispatchTest, TypeInformationDescribesTheDispatchInterface) {
    UINT count = 0;
    ASSERT_EQ(control_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(control_->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, DIID__DSlideport);
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attributes->cFuncs, 10);  // the nine of the published interface and ExportRange
    info->ReleaseTypeAttr(attributes);

    // The control answers its dispinterface's IID with the same IDispatch.
    ComPtr<IDispatch> dispinterface;
    // The dispinterface IID must give back the identical pointer, not a second object.
    ASSERT_EQ(control_.queryAs(DIID__DSlideport, &dispinterface), S_OK);
    EXPECT_EQ(dispinterface.get(), control_.get());

    // IProvideClassInfo leads from the instance to its coclass description, which must carry
    // CLSID_Slideport.
    ComPtr<IProvideClassInfo> classInfo = control_.query<IProvideClassInfo>();
    ASSERT_TRUE(classInfo);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(classInfo->GetClassInfo(coclass.put()), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, CLSID_Slideport);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    coclass->ReleaseTypeAttr(attributes);
}

// Export takes five arguments here, as the next test passes them: file, folder, format, width and
// height. Four are refused before anything is forwarded.
TEST_F(DispatchTest, ExportWithFourArgumentsIsABadParameterCount) {
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    // This discards the lines InitControl wrote, so the check below sees only what Export caused.
    takeLog();
    const CallResult result = call(dispidExport, {bstr("talk.ppt"), bstr("/out/"), bstr("BMP"), i2(800)});
    EXPECT_EQ(result.hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(takeLog(), std::vector<std::string>{}) << "nothing may reach the application";
}

TEST_F(DispatchTest, ArgumentsAreConvertedOrRejectedWithTheirIndex) {
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    takeLog();
    // Sizes given as 32-bit integers or numeric text convert to short.
    EXPECT_EQ(ok(dispidExport, {bstr("a.ppt"), bstr("/o/"), bstr("BMP"), Variant(LONG{800}), bstr("600")}).boolVal,
              VARIANT_TRUE);
    takeLog();
    struct Case {
        const char* name;
        std::vector<Variant> args;
        UINT argErr;  // index in rgvarg: the last argument is 0
    };
    // Each case breaks one argument. argErr counts from the end of rgvarg, so the width (fourth of
    // five) is 1, the height (last) is 0 and the folder (second) is 3.
    const std::vector<Case> cases = {
        {"width not a number", {bstr("a.ppt"), bstr("/o/"), bstr("BMP"), bstr("wide"), i2(600)}, 1},
        {"height out of range", {bstr("a.ppt"), bstr("/o/"), bstr("BMP"), i2(800), Variant(LONG{70000})}, 0},
        {"folder an object",
         {bstr("a.ppt"), Variant(static_cast<IDispatch*>(nullptr)), bstr("BMP"), i2(800), i2(600)},
         3},
    };
    for (const Case& c : cases) {
        const CallResult result = call(dispidExport, c.args);
        EXPECT_EQ(result.hr, DISP_E_TYPEMISMATCH) << c.name;
        EXPECT_EQ(result.argErr, c.argErr) << c.name;
        // A rejected argument must stop the call before the application sees any of it.
        EXPECT_EQ(takeLog(), std::vector<std::string>{}) << c.name;
    }
}

// These DISPIDs sit next to real ones: 1 below Next, 0 (DISPID_VALUE), 11 above ExportRange, and
// -551 beside AboutBox's -552. All must miss.
TEST_F(DispatchTest, UnknownDispidsAreNotMembers) {
    for (DISPID dispid : {1, 0, 11, -551}) {
        EXPECT_EQ(call(dispid).hr, DISP_E_MEMBERNOTFOUND) << dispid;
    }
}

TEST_F(DispatchTest, NonAsciiPathsReachTheApplicationIntact) {
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    takeLog();
    ok(dispidLoadFile, {Variant(std::u16string_view(u"/tmp/Präsentation \u00e9t\u00e9.ppt"))});
    const std::vector<std::string> lines = takeLog();
    // The third line written after InitControl is expected to be the Open call on Presentations.
    // It carries the path converted to UTF-8 unchanged, followed by three I4 0 arguments.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2],
              "Presentations#1.2005 method(BSTR \"/tmp/Präsentation été.ppt\", I4 0, I4 0, I4 0) "
              "-> result");
}

}  // namespace
}  // namespace pressmark::control::testing
