// Calling IDispatch members from C++.
#include "pressmark/platform/dispatch_client.h"

#include <vector>

namespace pressmark::platform {

// Returns Invoke's HRESULT as it is; it neither throws nor reads the EXCEPINFO on
// DISP_E_EXCEPTION.
HRESULT invokeRaw(IDispatch* object, DISPID dispid, WORD flags, std::span<const Variant> args, Variant* result,
                  EXCEPINFO* excepInfo, UINT* argErr) {
    if (!object) return E_POINTER;
    // rgvarg holds the arguments last-first.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    // A property put must name its value argument DISPID_PROPERTYPUT as the one named argument;
    // putId is a local, so it outlives the Invoke call below.
    DISPID putId = DISPID_PROPERTYPUT;
    const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), isPut ? &putId : nullptr,
                      static_cast<UINT>(reversed.size()), isPut ? 1u : 0u};
    // Gives Invoke somewhere to write the bad-argument index even when the caller passed none.
    UINT localArgErr = 0;
    // No result variant tells the server that the caller wants none.
    const HRESULT hr = object->Invoke(dispid, IID_NULL, LOCALE_NEUTRAL, flags, &params,
                                      result ? result->out() : nullptr, excepInfo, argErr ? argErr : &localArgErr);
    return hr;
}

namespace {
// Shared by invokeMethod, getProperty and putProperty: DISP_E_EXCEPTION becomes an AutomationError
// built from the server's EXCEPINFO, and any other failure an AutomationError whose message is
// prefixed with what when what is not empty.
Variant invokeChecked(IDispatch* object, DISPID dispid, WORD flags, std::span<const Variant> args,
                      std::string_view what) {
    if (!object) throw AutomationError(E_POINTER, std::string(what.empty() ? "Call" : what) + ": no object");
    Variant result;
    ExcepInfo info;
    const HRESULT hr = invokeRaw(object, dispid, flags, args, &result, &info, nullptr);
    if (hr == DISP_E_EXCEPTION) throw AutomationError::fromExcepInfo(info);
    if (FAILED(hr)) {
        std::string message = hresultMessage(hr);
        if (!what.empty()) message = std::string(what) + ": " + message;
        throw AutomationError(hr, message);
    }
    return result;
}
}  // namespace

Variant invokeMethod(IDispatch* object, DISPID dispid, std::span<const Variant> args, std::string_view what) {
    return invokeChecked(object, dispid, DISPATCH_METHOD, args, what);
}

Variant getProperty(IDispatch* object, DISPID dispid, std::string_view what) {
    return invokeChecked(object, dispid, DISPATCH_PROPERTYGET, {}, what);
}

void putProperty(IDispatch* object, DISPID dispid, const Variant& value, std::string_view what) {
    // The value travels as the single argument; any result is discarded.
    invokeChecked(object, dispid, DISPATCH_PROPERTYPUT, std::span<const Variant>(&value, 1), what);
}

// Converts the UTF-8 name to UTF-16 and asks for a single DISPID; a failure throws with the name
// quoted in the message.
DISPID dispidOf(IDispatch* object, std::string_view name) {
    if (!object) throw AutomationError(E_POINTER);
    const std::u16string wide = utf8ToUtf16(name);
    LPCOLESTR names[] = {wide.c_str()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_NEUTRAL, &id);
    if (FAILED(hr)) throw AutomationError(hr, "\"" + std::string(name) + "\": " + hresultMessage(hr));
    return id;
}

ComPtr<IDispatch> toDispatch(const Variant& value) {
    // Only a plain VT_DISPATCH is accepted; VT_UNKNOWN or a by-reference dispatch throws a type
    // mismatch.
    if (value.vt != VT_DISPATCH) throw AutomationError(DISP_E_TYPEMISMATCH, "An object was expected");
    return ComPtr<IDispatch>(value.pdispVal);
}

}  // namespace pressmark::platform
