/*
 * Declares the module's type library as one static description, seven dispinterfaces and a
 * coclass, and turns it into type information on demand. Each member entry carries its DISPID from
 * the contract, its name, its invoke kind, its parameters and its result type. impressTypeLib
 * builds the description once. impressTypeInfo builds a library from it on every call and hands
 * back the ITypeInfo of the asked dispinterface. The objects of automation.h are the ones whose
 * IIDs are asked for.
 */
#include "impress_types.h"

namespace pressmark::office {

using namespace pf;

// The function-local static is initialised once, on the first call. The language makes that first
// initialisation safe when two threads call at once. After that, every caller reads the same
// constant description.
const TypeLibDesc& impressTypeLib() {
    // "Application" names two entries, the dispinterface and the coclass, which differ by kind and
    // GUID. ShowType has two entries under the one DISPID, a property get and a property put, so a
    // host can both read and set it. OfficeSettings has only a put, so it can be set but not read
    // back. A parameter with a trailing true (ReadOnly, Untitled, WithWindow, and Export's
    // ScaleWidth and ScaleHeight) sets a flag that ExportRange's six parameters leave unset.
    static const TypeLibDesc lib{
        .name = "PressmarkImpress",
        .libid = LIBID_PressmarkImpress,
        .majorVersion = 1,
        .minorVersion = 0,
        .helpString = "Pressmark presentation application (LibreOffice Impress)",
        .types = {
            {.kind = TKIND_DISPATCH,
             .name = "Application",
             .guid = DIID_Application,
             .members = {{.dispid = kDispPresentations,
                          .name = "Presentations",
                          .invokeKind = INVOKE_PROPERTYGET,
                          .result = VT_DISPATCH},
                         {.dispid = kDispQuit, .name = "Quit"},
                         {.dispid = kDispOfficeSettings,
                          .name = "OfficeSettings",
                          .invokeKind = INVOKE_PROPERTYPUT,
                          .params = {{"OfficeSettings", VT_BSTR}}}}},
            {.kind = TKIND_DISPATCH,
             .name = "Presentations",
             .guid = DIID_Presentations,
             .members = {{.dispid = kDispOpen,
                          .name = "Open",
                          .params = {{"FileName", VT_BSTR},
                                     {"ReadOnly", VT_I4, true},
                                     {"Untitled", VT_I4, true},
                                     {"WithWindow", VT_I4, true}},
                          .result = VT_DISPATCH}}},
            {.kind = TKIND_DISPATCH,
             .name = "Presentation",
             .guid = DIID_Presentation,
             .members =
                 {{.dispid = kDispSlides, .name = "Slides", .invokeKind = INVOKE_PROPERTYGET, .result = VT_DISPATCH},
                  {.dispid = kDispSlideShowSettings,
                   .name = "SlideShowSettings",
                   .invokeKind = INVOKE_PROPERTYGET,
                   .result = VT_DISPATCH},
                  {.dispid = kDispExport,
                   .name = "Export",
                   .params = {{"Path", VT_BSTR},
                              {"FilterName", VT_BSTR},
                              {"ScaleWidth", VT_I4, true},
                              {"ScaleHeight", VT_I4, true}}},
                  {.dispid = kDispExportRange,
                   .name = "ExportRange",
                   .params = {{"Path", VT_BSTR},
                              {"FilterName", VT_BSTR},
                              {"ScaleWidth", VT_I4},
                              {"ScaleHeight", VT_I4},
                              {"FirstSlide", VT_I4},
                              {"LastSlide", VT_I4}}},
                  {.dispid = kDispClose, .name = "Close"}}},
            {.kind = TKIND_DISPATCH,
             .name = "SlideShowSettings",
             .guid = DIID_SlideShowSettings,
             .members =
                 {{.dispid = kDispShowType, .name = "ShowType", .invokeKind = INVOKE_PROPERTYGET, .result = VT_I4},
                  {.dispid = kDispShowType,
                   .name = "ShowType",
                   .invokeKind = INVOKE_PROPERTYPUT,
                   .params = {{"ShowType", VT_I4}}},
                  {.dispid = kDispRun, .name = "Run", .result = VT_DISPATCH}}},
            {.kind = TKIND_DISPATCH,
             .name = "SlideShowWindow",
             .guid = DIID_SlideShowWindow,
             .members =
                 {{.dispid = kDispView, .name = "View", .invokeKind = INVOKE_PROPERTYGET, .result = VT_DISPATCH}}},
            {.kind = TKIND_DISPATCH,
             .name = "SlideShowView",
             .guid = DIID_SlideShowView,
             .members = {{.dispid = kDispNext, .name = "Next"},
                         {.dispid = kDispPrevious, .name = "Previous"},
                         {.dispid = kDispCurrentShowPosition,
                          .name = "CurrentShowPosition",
                          .invokeKind = INVOKE_PROPERTYGET,
                          .result = VT_I4}}},
            {.kind = TKIND_DISPATCH,
             .name = "Slides",
             .guid = DIID_Slides,
             .members =
                 {{.dispid = kDispSlidesCount, .name = "Count", .invokeKind = INVOKE_PROPERTYGET, .result = VT_I4}}},
            {.kind = TKIND_COCLASS,
             .name = "Application",
             .guid = CLSID_ImpressApplication,
             .implTypes = {{DIID_Application, IMPLTYPEFLAG_FDEFAULT}}},
        }};
    // The reference stays valid for as long as the module's statics live. impressTypeInfo rebuilds
    // a library from it on each call, so changing a member here changes the next object's type
    // information.
    return lib;
}

// makeTypeLib's result is a temporary ComPtr that is released when this statement ends. The caller
// holds only the ITypeInfo that typeInfoOf picked out for iid.
ComPtr<ITypeInfo> impressTypeInfo(const IID& iid) {
    // Built for each object, not kept: a library held for good would count
    // as a live object of this module and keep it from ever unloading.
    return typeInfoOf(makeTypeLib(impressTypeLib()).get(), iid);
}

}  // namespace pressmark::office
