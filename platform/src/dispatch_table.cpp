// IDispatch from a dispinterface's type information and a handler per DISPID.
#include <stdexcept>

#include "pressmark/platform/errors.h"
#include "pressmark/platform/typeinfo.h"

namespace pressmark::platform {

// ---- DispArgs ---------------------------------------------------------------------------
bool DispArgs::isMissing(std::size_t i) const {
    // at() throws std::out_of_range for an index past the declared parameters, which Invoke
    // reports as DISP_E_EXCEPTION with E_FAIL. The missing test matches the marker
    // convertArguments stores for an omitted optional parameter.
    const Variant& v = values_.at(i);
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}
SHORT DispArgs::i2(std::size_t i) const { return values_.at(i).toShort(); }
LONG DispArgs::i4(std::size_t i) const { return values_.at(i).toLong(); }
bool DispArgs::boolean(std::size_t i) const { return values_.at(i).toBool(); }
// The BSTR still belongs to the stored Variant; it is valid only while this DispArgs lives and
// must not be freed.
BSTR DispArgs::bstr(std::size_t i) const {
    const Variant& v = values_.at(i);
    if (v.vt != VT_BSTR) throw AutomationError(DISP_E_TYPEMISMATCH);
    return v.bstrVal;
}
std::string DispArgs::utf8(std::size_t i) const {
    const Variant& v = values_.at(i);
    // A BSTR converts directly; any other type goes through the Variant's own text conversion.
    return v.vt == VT_BSTR ? bstrToUtf8(v.bstrVal) : v.toUtf8();
}
IDispatch* DispArgs::dispatch(std::size_t i) const {
    const Variant& v = values_.at(i);
    if (v.vt != VT_DISPATCH) throw AutomationError(DISP_E_TYPEMISMATCH);
    return v.pdispVal;
}

// ---- DispatchTable ------------------------------------------------------------------------
DispatchTable::DispatchTable(ComPtr<ITypeInfo> typeInfo, std::string source)
    : typeInfo_(std::move(typeInfo)), source_(std::move(source)) {
    if (!typeInfo_) throw std::invalid_argument("DispatchTable needs type information");
    TYPEATTR* attr = nullptr;
    checkHresult(typeInfo_->GetTypeAttr(&attr), "Reading type attributes");
    iid_ = attr->guid;
    const WORD count = attr->cFuncs;
    typeInfo_->ReleaseTypeAttr(attr);
    // Copies what Invoke needs from each FUNCDESC (DISPID, invoke kind, parameter types, optional
    // count, return type) before releasing it, so no descriptor is held; every handler starts
    // empty.
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* f = nullptr;
        checkHresult(typeInfo_->GetFuncDesc(i, &f), "Reading a member description");
        Member m{f->memid, f->invkind, {}, static_cast<std::size_t>(f->cParamsOpt), f->vtReturn, {}};
        m.params.assign(f->lprgvtParams, f->lprgvtParams + f->cParams);
        typeInfo_->ReleaseFuncDesc(f);
        members_.push_back(std::move(m));
    }
}

// Sets the handler on every member with this DISPID, so one handler can serve both the get and the
// put of a property; each member gets its own copy.
DispatchTable& DispatchTable::on(DISPID dispid, Handler handler) {
    bool found = false;
    for (Member& m : members_) {
        if (m.dispid == dispid) {
            m.handler = handler;
            found = true;
        }
    }
    if (!found) throw std::invalid_argument("DISPID " + std::to_string(dispid) + " is not in the interface");
    return *this;
}

// Only the first member that matches both the DISPID and the kind gets the handler.
DispatchTable& DispatchTable::on(DISPID dispid, INVOKEKIND kind, Handler handler) {
    for (Member& m : members_) {
        if (m.dispid == dispid && m.kind == kind) {
            m.handler = std::move(handler);
            return *this;
        }
    }
    throw std::invalid_argument("DISPID " + std::to_string(dispid) + " with this invoke kind is not in the interface");
}

HRESULT DispatchTable::GetTypeInfoCount(UINT* pctinfo) const {
    if (!pctinfo) return E_INVALIDARG;
    *pctinfo = 1;
    return S_OK;
}

HRESULT DispatchTable::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) const {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    // Index 0 is the only one, matching the count of 1 reported above.
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return typeInfo_.copyTo(ppTInfo);
}

HRESULT DispatchTable::GetIDsOfNames(REFIID riid, LPCOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) const {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return typeInfo_->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

// Members are tried in table order, and one matches only if its kind bit is in flags and it has a
// handler. *dispidKnown says whether the DISPID appears at all, whatever the kind.
const DispatchTable::Member* DispatchTable::find(DISPID dispid, WORD flags, bool* dispidKnown) const {
    *dispidKnown = false;
    for (const Member& m : members_) {
        if (m.dispid != dispid) continue;
        *dispidKnown = true;
        if ((flags & m.kind) && m.handler) return &m;
    }
    return nullptr;
}

// Places the arguments in declaration order and converts each to its
// declared type. On failure *puArgErr gets the rgvarg index.
HRESULT DispatchTable::convertArguments(const Member& m, const DISPPARAMS& params, std::vector<Variant>* out,
                                        UINT* puArgErr) const {
    const std::size_t count = m.params.size();
    const bool isPut = m.kind == INVOKE_PROPERTYPUT || m.kind == INVOKE_PROPERTYPUTREF;
    // Named arguments sit at rgvarg[0..cNamedArgs-1] and the positional ones follow in reverse
    // order.
    if (params.cArgs > count) return DISP_E_BADPARAMCOUNT;
    if (params.cNamedArgs > params.cArgs) return E_INVALIDARG;

    // slot[p] = the rgvarg index that fills declared parameter p, or -1.
    std::vector<long> slot(count, -1);
    const UINT positional = params.cArgs - params.cNamedArgs;
    if (isPut) {
        // For a put the value is rgvarg[0] and always fills the last declared parameter; any
        // positional arguments before it are the property's indices.
        if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
        if (count == 0) return DISP_E_BADPARAMCOUNT;
        slot[count - 1] = 0;
    } else {
        for (UINT n = 0; n < params.cNamedArgs; ++n) {
            const DISPID p = params.rgdispidNamedArgs[n];
            // A named argument may not target a slot already filled by position; n is also its
            // rgvarg index, because named arguments come first.
            if (p < 0 || static_cast<std::size_t>(p) >= count || p < static_cast<DISPID>(positional)) {
                if (puArgErr) *puArgErr = n;
                return DISP_E_PARAMNOTFOUND;
            }
            slot[static_cast<std::size_t>(p)] = n;
        }
    }
    // E.g. 3 parameters, cArgs 3, one argument named for parameter 2: positional is 2, so slot[2]
    // = 0, slot[0] = 2 and slot[1] = 1.
    for (UINT i = 0; i < positional; ++i) slot[i] = static_cast<long>(params.cArgs - 1 - i);

    // The optional parameters are the trailing optionalCount; with 3 parameters and 1 optional,
    // required is 2, so a call with two positional arguments gets the missing marker for parameter
    // 2.
    const std::size_t required = count - m.optionalCount;
    out->clear();
    for (std::size_t p = 0; p < count; ++p) {
        if (slot[p] < 0) {
            if (p < required) return DISP_E_BADPARAMCOUNT;
            out->push_back(Variant::error(DISP_E_PARAMNOTFOUND));
            continue;
        }
        const VARIANT& arg = params.rgvarg[slot[p]];
        // A caller may omit an argument explicitly by passing VT_ERROR with DISP_E_PARAMNOTFOUND;
        // this is accepted only for an optional parameter.
        const bool omitted = arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND;
        if (omitted) {
            if (p < required) {
                if (puArgErr) *puArgErr = static_cast<UINT>(slot[p]);
                return DISP_E_PARAMNOTOPTIONAL;
            }
            out->push_back(Variant::error(DISP_E_PARAMNOTFOUND));
            continue;
        }
        Variant value;
        // A VT_VARIANT parameter takes the argument as it is, resolving VT_BYREF; any other is
        // coerced to its declared type with default flags.
        const HRESULT hr = m.params[p] == VT_VARIANT ? VariantCopyInd(&value, &arg)
                                                     : VariantChangeType(&value, &arg, 0, m.params[p]);
        if (FAILED(hr)) {
            // Out-of-memory passes through unchanged; every other conversion failure is reported
            // as a type mismatch at that rgvarg index.
            if (hr == E_OUTOFMEMORY) return hr;
            if (puArgErr) *puArgErr = static_cast<UINT>(slot[p]);
            return DISP_E_TYPEMISMATCH;
        }
        out->push_back(std::move(value));
    }
    return S_OK;
}

namespace {
void fillException(EXCEPINFO* info, SCODE scode, std::string_view source, std::string_view description,
                   std::string_view helpFile = {}, DWORD helpContext = 0) {
    // Does nothing when the caller gave no EXCEPINFO; the BSTRs it allocates belong to the caller.
    if (!info) return;
    InitExcepInfo(info);
    info->scode = scode;
    info->bstrSource = SysAllocStringUtf8(source);
    info->bstrDescription = SysAllocStringUtf8(description);
    if (!helpFile.empty()) info->bstrHelpFile = SysAllocStringUtf8(helpFile);
    info->dwHelpContext = helpContext;
}
}  // namespace

HRESULT DispatchTable::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                              VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) const {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // Cleared first so the caller sees VT_EMPTY on every failure path.
    if (pVarResult) VariantInit(pVarResult);
    bool known = false;
    const Member* m = find(dispIdMember, wFlags, &known);
    // An unknown DISPID and a known one with no matching kind or handler both give
    // DISP_E_MEMBERNOTFOUND.
    if (!m) return DISP_E_MEMBERNOTFOUND;
    const DISPPARAMS none{nullptr, nullptr, 0, 0};
    // A null DISPPARAMS counts as a call with no arguments.
    const DISPPARAMS& params = pDispParams ? *pDispParams : none;
    if ((params.cArgs && !params.rgvarg) || (params.cNamedArgs && !params.rgdispidNamedArgs)) return E_INVALIDARG;

    try {
        std::vector<Variant> values;
        if (const HRESULT hr = convertArguments(*m, params, &values, puArgErr); FAILED(hr)) return hr;
        const DispArgs args(std::move(values));
        Variant result;
        // A failing HRESULT from the handler is returned as it is, with no EXCEPINFO.
        if (const HRESULT hr = m->handler(args, result); FAILED(hr)) return hr;
        if (m->result == VT_VOID || !pVarResult) return S_OK;
        // Coerces in place to the declared return type unless that type is VT_VARIANT or already
        // matches; a failed coercion returns its HRESULT.
        if (m->result != VT_VARIANT && result.vt != m->result) {
            if (const HRESULT hr = VariantChangeType(&result, &result, 0, m->result); FAILED(hr)) return hr;
        }
        // Ownership of the value passes to *pVarResult.
        result.detach(pVarResult);
        return S_OK;
    } catch (const AutomationError& e) {
        // An error with no source of its own is reported under this table's source_.
        fillException(pExcepInfo, e.hresult(), e.source().empty() ? source_ : e.source(), e.description(), e.helpFile(),
                      e.helpContext());
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        fillException(pExcepInfo, E_FAIL, source_, e.what());
        return DISP_E_EXCEPTION;
    } catch (...) {
        fillException(pExcepInfo, E_UNEXPECTED, source_, hresultMessage(E_UNEXPECTED));
        return DISP_E_EXCEPTION;
    }
}

}  // namespace pressmark::platform
