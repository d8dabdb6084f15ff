/*
 * Turns each call into the presentation application into one invokeRaw and maps its failures onto
 * ApplicationFailure. For DISP_E_EXCEPTION the exception takes over the application's own
 * EXCEPINFO strings. For any other failed HRESULT, it builds a description here that names the
 * member. The control's Invoke then moves that information into the host's EXCEPINFO with handTo.
 */
#include "application_calls.h"

#include <span>

#include "pressmark/platform/dispatch_client.h"

namespace pressmark::control {

using namespace pressmark::platform;

namespace {

// The message names the member, then gives hresultMessage's text and formatHresult's code in
// parentheses, so the user sees which call failed even when the application said nothing.
std::string describeUndescribed(HRESULT result, std::string_view call) {
    return "The presentation application failed in " + std::string(call) + ": " + hresultMessage(result) + " (" +
           formatHresult(result) + ").";
}

// Invokes `member`; `result` may be null when the call's result is not used, which also tells
// the application that no result is wanted.
void invokeApplication(IDispatch* object, const ApplicationMember& member, std::initializer_list<Variant> args,
                       Variant* result) {
    ExcepInfo info;
    // A null object answers E_POINTER, which names the member like any other failed call.
    const HRESULT hr = invokeRaw(object, member.dispid, member.kind,
                                 std::span<const Variant>(args.begin(), args.size()), result, &info, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        // The EXCEPINFO is completed before the constructor takes its strings over and clears it.
        FillExcepInfo(&info);
        throw ApplicationFailure(info);
    }
    if (FAILED(hr)) throw ApplicationFailure(hr, member.name);
}

}  // namespace

// The message is copied from the description before the BSTRs are detached. std::exchange nulls
// each pointer in info, so ClearExcepInfo afterwards cannot free a string the exception now owns.
ApplicationFailure::ApplicationFailure(EXCEPINFO& info)
    : std::runtime_error(bstrToUtf8(info.bstrDescription)),
      code_(info.wCode),
      source_(BStr::attach(std::exchange(info.bstrSource, nullptr))),
      description_(BStr::attach(std::exchange(info.bstrDescription, nullptr))),
      helpFile_(BStr::attach(std::exchange(info.bstrHelpFile, nullptr))),
      helpContext_(info.dwHelpContext),
      scode_(info.scode) {
    ClearExcepInfo(&info);
}

ApplicationFailure::ApplicationFailure(HRESULT result, std::string_view call)
    : std::runtime_error(result == E_POINTER
                             ? "The presentation application gave no object to call " + std::string(call) + " on."
                             : describeUndescribed(result, call)),
      source_("Slideport"),
      description_(std::string_view(what())),
      scode_(result) {}

// The BStrs are detached, so the strings move once: a second call hands over empty strings. The
// target is cleared first, so whatever it held is released, not overwritten.
void ApplicationFailure::handTo(EXCEPINFO* target) {
    if (target == nullptr) return;
    ClearExcepInfo(target);
    target->wCode = code_;
    target->bstrSource = source_.detach();
    target->bstrDescription = description_.detach();
    target->bstrHelpFile = helpFile_.detach();
    target->dwHelpContext = helpContext_;
    target->scode = scode_;
}

void callApplication(IDispatch* object, const ApplicationMember& member, std::initializer_list<Variant> args) {
    invokeApplication(object, member, args, nullptr);
}

ComPtr<IDispatch> getApplicationObject(IDispatch* object, const ApplicationMember& member,
                                       std::initializer_list<Variant> args) {
    Variant result;
    invokeApplication(object, member, args, &result);
    // An empty or null answer is no failure here: it gives an empty pointer, which callers such as
    // Next check before using it.
    if (result.vt == VT_EMPTY || result.vt == VT_NULL) return {};
    Variant converted;
    const HRESULT hr = VariantChangeType(&converted, &result, 0, VT_DISPATCH);
    if (FAILED(hr)) throw ApplicationFailure(hr, member.name);
    return ComPtr<IDispatch>(converted.pdispVal);
}

LONG getApplicationLong(IDispatch* object, const ApplicationMember& member) {
    Variant result;
    invokeApplication(object, member, {}, &result);
    Variant converted;
    // Unlike getApplicationObject, an empty answer is converted as well, and VariantChangeType
    // turns VT_EMPTY into 0.
    const HRESULT hr = VariantChangeType(&converted, &result, 0, VT_I4);
    if (FAILED(hr)) throw ApplicationFailure(hr, member.name);
    return converted.lVal;
}

}  // namespace pressmark::control
