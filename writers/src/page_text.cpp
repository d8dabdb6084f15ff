// The small rules the text layer, the links and the outline share.
#include "pressmark/writers/page_text.h"

#include <algorithm>

#include "pressmark/base/ascii.h"

namespace pressmark {

bool AllowedLinkAddress(const std::string& uri) {
    for (const std::string_view scheme : {"http://", "https://", "mailto:"})
        if (uri.size() > scheme.size() && ascii::equalsIgnoringCase(uri.substr(0, scheme.size()), scheme))
            return std::none_of(uri.begin(), uri.end(), [](char c) { return c == '\0'; });
    return false;
}

std::u32string DecodeUtf8(const std::string& utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length, and a continuation byte used as a lead, or 0xF8
        // and above, gives 0; for E2 82 AC the length is 3, c goes 0x2, 0x82, then 0x20AC.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + static_cast<std::size_t>(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not characters.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (c < kSmallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) valid = false;
        out.push_back(valid ? c : U'\uFFFD');
        // A bad sequence yields one U+FFFD and skips only its lead byte, so C0 80 becomes two
        // replacement characters and the output never outgrows the reserved size.
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

std::string PDFTextStringBytes(const std::string& utf8) {
    // Printable ASCII, and the empty string, pass unchanged; anything else becomes big-endian
    // UTF-16 after the FE FF mark, with U+1F600 split into D83D DE00.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return utf8;
    std::string out = "\xFE\xFF";
    const auto unit = [&out](char32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (const char32_t c : DecodeUtf8(utf8)) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

}  // namespace pressmark
