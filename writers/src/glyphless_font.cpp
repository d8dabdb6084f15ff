// The text layer's font file: the smallest TrueType font that PDF readers
// load without complaint. Blank glyphs only, none with an outline; the text
// layer never draws, so the font only has to exist, be well formed and give
// every character the same width. It has one glyph per code the document
// uses, so that code and glyph number are one (the identity map PDF
// assumes when a CID font names none, which saves the document a map);
// the glyphs past the first are nothing but zeros in two tables, which
// deflate to a few bytes per thousand. Built here instead of shipped as a
// binary so that each of its numbers is visible and explained.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text_layer.h"

namespace pressmark {
namespace {

class BigEndian {
public:
    void U16(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    std::vector<std::uint8_t> bytes;
};

constexpr std::uint32_t kUnitsPerEm = 1000;
constexpr std::uint32_t kAdvance = 500;  // the one width, in font units

std::uint32_t Checksum(const std::vector<std::uint8_t>& data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? data[i + k] : 0u);
        sum += word;
    }
    return sum;
}

std::vector<std::uint8_t> Head() {
    BigEndian t;
    t.U32(0x00010000);  // version
    t.U32(0x00010000);  // font revision
    t.U32(0);           // checksum adjustment, set once the whole font is known
    t.U32(0x5F0F3CF5);  // magic number
    t.U16(0x000B);      // baseline and left side bearing at 0, integer scaling
    t.U16(kUnitsPerEm);
    for (int i = 0; i < 4; ++i) t.U32(0);  // created, modified
    t.U16(0);                              // xMin
    t.U16(0);                              // yMin
    t.U16(kAdvance);                       // xMax
    t.U16(kUnitsPerEm);                    // yMax
    t.U16(0);                              // mac style
    t.U16(3);                              // smallest readable size
    t.U16(2);                              // font direction hint
    t.U16(0);                              // short loca offsets
    t.U16(0);                              // glyph data format
    return t.bytes;
}

std::vector<std::uint8_t> HorizontalHeader() {
    BigEndian t;
    t.U32(0x00010000);
    t.U16(kUnitsPerEm);  // ascender
    t.U16(0);            // descender
    t.U16(0);            // line gap
    t.U16(kAdvance);     // widest advance
    t.U16(0);            // smallest left side bearing
    t.U16(0);            // smallest right side bearing
    t.U16(kAdvance);     // largest extent
    t.U16(1);            // caret slope rise: upright
    t.U16(0);            // caret slope run
    t.U16(0);            // caret offset
    for (int i = 0; i < 4; ++i) t.U16(0);
    t.U16(0);  // metric data format
    t.U16(1);  // one full metric: every glyph after it has the same advance
    return t.bytes;
}

// The one advance, then a left side bearing of 0 for each further glyph.
std::vector<std::uint8_t> HorizontalMetrics(std::uint32_t glyphs) {
    BigEndian t;
    t.U16(kAdvance);
    t.U16(0);
    t.bytes.resize(t.bytes.size() + 2 * (glyphs - 1), 0);
    return t.bytes;
}

std::vector<std::uint8_t> MaximumProfile(std::uint32_t glyphs) {
    BigEndian t;
    t.U32(0x00010000);
    t.U16(glyphs);
    for (int i = 0; i < 4; ++i) t.U16(0);  // points and contours, simple and composite
    t.U16(2);                              // zones: no twilight zone used
    for (int i = 0; i < 8; ++i) t.U16(0);
    return t.bytes;
}

// Every glyph is empty: all offsets 0.
std::vector<std::uint8_t> Locations(std::uint32_t glyphs) { return std::vector<std::uint8_t>(2 * (glyphs + 1), 0); }

// A Windows Unicode table that maps the space to the blank glyph. PDF
// readers go through the CID-to-glyph map instead; the table is there
// because font loaders refuse a TrueType font without one.
std::vector<std::uint8_t> CharacterMap() {
    BigEndian t;
    t.U16(0);   // version
    t.U16(1);   // one subtable
    t.U16(3);   // Windows
    t.U16(1);   // Unicode BMP
    t.U32(12);  // its offset
    t.U16(4);   // format 4
    t.U16(32);  // its length
    t.U16(0);   // language
    t.U16(4);   // two segments
    t.U16(4);   // search range
    t.U16(1);   // entry selector
    t.U16(0);   // range shift
    t.U16(0x0020);
    t.U16(0xFFFF);  // end codes
    t.U16(0);       // padding
    t.U16(0x0020);
    t.U16(0xFFFF);                  // start codes
    t.U16((1u - 0x20u) & 0xFFFFu);  // space -> glyph 1 (every font has at least two)
    t.U16(1);
    t.U16(0);
    t.U16(0);  // range offsets
    return t.bytes;
}

std::vector<std::uint8_t> Names() {
    BigEndian t;
    t.U16(0);
    t.U16(0);
    t.U16(6);
    return t.bytes;
}

std::vector<std::uint8_t> PostScriptNames() {
    BigEndian t;
    t.U32(0x00030000);  // no glyph names
    t.U32(0);           // italic angle
    t.U16(0);
    t.U16(0);  // underline
    t.U32(1);  // fixed pitch
    for (int i = 0; i < 4; ++i) t.U32(0);
    return t.bytes;
}

}  // namespace

std::vector<std::uint8_t> GlyphLessTrueType(std::uint32_t glyphs) {
    glyphs = std::clamp<std::uint32_t>(glyphs, 2, 0xFFFF);
    struct Table {
        std::string_view tag;
        std::vector<std::uint8_t> data;
    };
    // In tag order, as the table directory must list them.
    std::array<Table, 9> tables{{{"cmap", CharacterMap()},
                                 {"glyf", std::vector<std::uint8_t>(4, 0)},
                                 {"head", Head()},
                                 {"hhea", HorizontalHeader()},
                                 {"hmtx", HorizontalMetrics(glyphs)},
                                 {"loca", Locations(glyphs)},
                                 {"maxp", MaximumProfile(glyphs)},
                                 {"name", Names()},
                                 {"post", PostScriptNames()}}};
    BigEndian font;
    const std::uint32_t count = tables.size();
    std::uint32_t power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    font.U32(0x00010000);
    font.U16(count);
    font.U16(power * 16);
    font.U16(log2);
    font.U16(count * 16 - power * 16);
    std::uint32_t offset = 12 + 16 * count;
    std::size_t headOffset = 0;
    for (const auto& table : tables) {
        for (const char c : table.tag) font.bytes.push_back(static_cast<std::uint8_t>(c));
        font.U32(Checksum(table.data));
        font.U32(offset);
        font.U32(static_cast<std::uint32_t>(table.data.size()));
        if (table.tag == "head") headOffset = offset;
        offset += (static_cast<std::uint32_t>(table.data.size()) + 3) & ~3u;
    }
    for (const auto& table : tables) {
        font.bytes.insert(font.bytes.end(), table.data.begin(), table.data.end());
        while (font.bytes.size() % 4 != 0) font.bytes.push_back(0);
    }
    const std::uint32_t adjustment = 0xB1B0AFBAu - Checksum(font.bytes);
    for (int i = 0; i < 4; ++i) font.bytes[headOffset + 8 + i] = static_cast<std::uint8_t>(adjustment >> (24 - 8 * i));
    return font.bytes;
}

}  // namespace pressmark
