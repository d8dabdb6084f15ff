// BSTR allocation and UTF-8 <-> UTF-16 conversion.
#include "pressmark/platform/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace pressmark::platform {

namespace {

// Layout: [uint32 byte count][characters...][NUL char16_t]; the BSTR points
// at the first character.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Steps back from the first character to the byte-count prefix that SysAllocStringLen writes, so
// it only works on pointers that function returned.
std::uint32_t* prefixOf(BSTR text) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

// Substituted by decodeUtf8 for malformed UTF-8 and by utf16ToUtf8 for a lone surrogate.
constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by range; e.g. U+00E9 becomes 0xC3 0xA9 (0xC0 | 3, then 0x80 | 0x29). Callers
// only pass values up to U+10FFFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Values above U+FFFF become a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600, giving
// 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[i], advancing i. Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences decode as U+FFFD
// consuming one byte, so that the next valid character is not lost.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // The lead byte fixes the length, its payload bits and the smallest value that length may
    // encode; e.g. C0 80 decodes to 0, below the minimum 0x80, so it yields U+FFFD, and the 0x80
    // byte then yields a second U+FFFD.
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end never reads
    // past the view.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return c;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Largest length whose prefix, characters and terminator still fit a 32-bit byte count:
    // (0xFFFFFFFF - 4) / 2 - 1 = 2147483644 characters.
    constexpr std::size_t maxChars = (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1;
    if (length > maxChars) return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    // One block holds the prefix, the characters and the terminator, so SysFreeString releases it
    // with a single free of the prefix address.
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const auto byteCount = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byteCount, kPrefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    // A null text gives a zero-filled string of the requested length.
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    // The terminator is not counted in the stored byte count.
    chars[length] = u'\0';
    return chars;
}

// The length runs to the first NUL, so embedded NULs cut the copy short; a null text returns null,
// not an empty string.
BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
    if (text) std::free(prefixOf(text));
}

// Null counts as an empty string, here and in SysStringLen.
UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, prefixOf(text), kPrefix);
    return bytes;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// If allocation fails, *target keeps its old string; a null text frees *target, leaves it null and
// returns TRUE.
BOOL SysReAllocString(BSTR* target, LPCOLESTR text) {
    if (!target) return FALSE;
    BSTR copy = SysAllocString(text);
    if (text && !copy) return FALSE;
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // One unit per input byte is always enough: sequences of 1 to 3 bytes give one unit, 4 bytes
    // give two, and each bad byte gives one U+FFFD.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendUtf16(out, decodeUtf8(text, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600, and i then skips the low unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;  // a lone surrogate
        }
        appendUtf8(out, c);
    }
    return out;
}

BSTR SysAllocStringUtf8(std::string_view text) {
    const std::u16string wide = utf8ToUtf16(text);
    // Invalid UTF-8 still yields a string, with U+FFFD at each position that fails to decode.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace pressmark::platform
