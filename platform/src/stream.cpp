// In-memory stream and property bag.
#include "pressmark/platform/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pressmark/base/ascii.h"

namespace pressmark::platform {

// Copies at most what lies between the position and the end. A position at or past the end reads
// zero bytes and still succeeds, and the position advances only by what was copied.
HRESULT MemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    const std::uint64_t available = pos_ < data_.size() ? data_.size() - pos_ : 0;
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(cb, available));
    if (n) std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
}

HRESULT MemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (pcbWritten) *pcbWritten = 0;
    try {
        // Writing past the end grows the buffer first; if that allocation fails, nothing is
        // written and *pcbWritten stays 0.
        if (pos_ + cb > data_.size()) data_.resize(pos_ + cb);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (cb) std::memcpy(data_.data() + pos_, pv, cb);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT MemoryStream::Seek(std::int64_t dlibMove, DWORD dwOrigin, std::uint64_t* plibNewPosition) {
    std::int64_t base = 0;
    switch (dwOrigin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(pos_); break;
        case STREAM_SEEK_END: base = static_cast<std::int64_t>(data_.size()); break;
        default: return STG_E_INVALIDFUNCTION;
    }
    // Rejects a target before zero or beyond the int64 range and leaves the position unchanged.
    // For example, Seek(-5, STREAM_SEEK_CUR) at position 3 fails. A target past the end is
    // allowed, and reads from there return nothing.
    if ((dlibMove < 0 && base + dlibMove < 0) ||
        (dlibMove > 0 && base > std::numeric_limits<std::int64_t>::max() - dlibMove))
        return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<std::uint64_t>(base + dlibMove);
    if (plibNewPosition) *plibNewPosition = pos_;
    return S_OK;
}

// The position is left as it is, even when the new size is smaller.
HRESULT MemoryStream::SetSize(std::uint64_t libNewSize) {
    try {
        data_.resize(libNewSize);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT MemoryStream::Commit(DWORD) { return S_OK; }

namespace {
// Property names are looked up in lower case, and a null name is treated as empty.
std::string lowerName(LPCOLESTR name) { return ascii::lowered(utf16ToUtf8(name ? name : u"")); }
}  // namespace

// The vt in *pVar on entry says which type the caller wants: VT_EMPTY gets a copy of the stored
// variant, and any other type gets a VariantChangeType conversion. A name never written answers
// E_INVALIDARG.
HRESULT MemoryPropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) {
    if (!pszPropName || !pVar) return E_POINTER;
    auto it = entries_.find(lowerName(pszPropName));
    if (it == entries_.end()) return E_INVALIDARG;
    const VARTYPE wanted = pVar->vt;
    VariantInit(pVar);
    if (wanted == VT_EMPTY) return VariantCopy(pVar, &it->second.value);
    return VariantChangeType(pVar, &it->second.value, 0, wanted);
}

HRESULT MemoryPropertyBag::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
    if (!pszPropName || !pVar) return E_POINTER;
    try {
        Variant copy;
        if (const HRESULT hr = VariantCopyInd(&copy, pVar); FAILED(hr)) return hr;
        // Keyed by the lowered name but keeping this latest write's spelling. VariantCopyInd
        // stores the value a by-reference variant points to, not the reference itself.
        entries_[lowerName(pszPropName)] = Entry{utf16ToUtf8(pszPropName), std::move(copy)};
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Keys the copy by the names as last written, not by the lowered lookup keys.
std::map<std::string, Variant> MemoryPropertyBag::values() const {
    std::map<std::string, Variant> out;
    for (const auto& [key, entry] : entries_) out.emplace(entry.name, entry.value);
    return out;
}

}  // namespace pressmark::platform
