#include "text_layer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pressmark/imaging/flate.h"

namespace pressmark {
namespace {

// A ToUnicode map lists at most 100 entries per block.
constexpr std::size_t kEntriesPerBlock = 100;
// Characters past the basic plane take codes from the surrogate range,
// which no character of the basic plane has.
constexpr std::uint32_t kFirstExtraCode = 0xD800, kExtraCodes = 0x800;
// The blank glyph's width in thousandths of the text size (the font's 500
// units on its 1000-unit em).
constexpr double kAdvance = 0.5;
// The ascent and descent the font declares, in text sizes: readers make a
// word's box of them. They are the ones readers assume for the office's own
// fonts, whose descriptors leave them at 0, so a word's box here comes out
// as the box of the office's word.
constexpr double kAscent = 0.95, kDescent = 0.35;

std::string Hex4(std::uint32_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    return out;
}

// The character as UTF-16 code units in hex, as a ToUnicode map's target.
std::string Utf16Hex(char32_t c) {
    if (c < 0x10000) return Hex4(c);
    return Hex4(0xD800 + ((c - 0x10000) >> 10)) + Hex4(0xDC00 + ((c - 0x10000) & 0x3FF));
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::unique_ptr<TPDFStreamObject> FlateObject(std::vector<std::uint8_t> data) {
    auto stream = std::make_unique<TPDFStreamObject>(FlateCompressSmallest(data));
    stream->Dictionary.Add("Filter", PDFName("FlateDecode"));
    return stream;
}

std::unique_ptr<TPDFArrayObject> NumberArray(std::initializer_list<double> values) {
    auto array = std::make_unique<TPDFArrayObject>();
    for (const double v : values) array->Add(PDFNumber(v));
    return array;
}

double Rounded(double value) { return std::round(value * 100) / 100; }

// A tenth of a point: far finer than a selection needs, and every digit
// less is a byte less per word.
std::string TenthNumber(double value) {
    const double tenths = std::round(value * 10);
    if (tenths == 0) return "0";
    const auto whole = static_cast<long long>(tenths);
    std::string text = std::to_string(whole / 10);
    if (whole < 0 && whole > -10) text = "-0";
    if (whole % 10 != 0) text += "." + std::to_string(std::llabs(whole % 10));
    return text;
}

}  // namespace

std::string ShortNumber(double value) {
    value = Rounded(value);
    if (value == 0) return "0";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
    std::string text(buffer, end);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::int32_t PDFTextAndLinks::FontNumber() const noexcept { return font_ ? font_->ObjectNumber : 0; }

void PDFTextAndLinks::RegisterFont(TPDFObjectList& objects) {
    // Filled when the document is finished: it has a glyph for every code.
    fontFile_ = &RegisterObject(objects, std::make_unique<TPDFStreamObject>());

    auto descriptor = std::make_unique<TPDFDictionaryObject>();
    descriptor->Add("Type", PDFName("FontDescriptor"));
    descriptor->Add("FontName", PDFName("GlyphLessFont"));
    descriptor->Add("Flags", PDFNumber(5));  // fixed pitch, symbolic
    descriptor->Add("FontBBox", NumberArray({0, -1000 * kDescent, 500, 1000 * kAscent}));
    descriptor->Add("ItalicAngle", PDFNumber(0));
    descriptor->Add("Ascent", PDFNumber(1000 * kAscent));
    descriptor->Add("Descent", PDFNumber(-1000 * kDescent));
    descriptor->Add("CapHeight", PDFNumber(1000 * kAscent));
    descriptor->Add("StemV", PDFNumber(80));
    descriptor->Add("FontFile2", PDFRef(fontFile_->ObjectNumber));
    auto& registeredDescriptor = RegisterObject(objects, std::move(descriptor));

    toUnicode_ = &RegisterObject(objects, std::make_unique<TPDFStreamObject>());

    auto cidFont = std::make_unique<TPDFDictionaryObject>();
    cidFont->Add("Type", PDFName("Font"));
    cidFont->Add("Subtype", PDFName("CIDFontType2"));
    cidFont->Add("BaseFont", PDFName("GlyphLessFont"));
    auto systemInfo = std::make_unique<TPDFDictionaryObject>();
    systemInfo->Add("Registry", PDFString("Adobe"));
    systemInfo->Add("Ordering", PDFString("Identity"));
    systemInfo->Add("Supplement", PDFNumber(0));
    cidFont->Add("CIDSystemInfo", std::move(systemInfo));
    cidFont->Add("FontDescriptor", PDFRef(registeredDescriptor.ObjectNumber));
    // No CIDToGIDMap: the identity map readers assume without one is right,
    // as the font has a glyph for every code.
    cidFont->Add("DW", PDFNumber(500));
    auto& registeredCidFont = RegisterObject(objects, std::move(cidFont));

    auto font = std::make_unique<TPDFDictionaryObject>();
    font->Add("Type", PDFName("Font"));
    font->Add("Subtype", PDFName("Type0"));
    font->Add("BaseFont", PDFName("GlyphLessFont"));
    font->Add("Encoding", PDFName("Identity-H"));
    auto descendants = std::make_unique<TPDFArrayObject>();
    descendants->Add(PDFRef(registeredCidFont.ObjectNumber));
    font->Add("DescendantFonts", std::move(descendants));
    font->Add("ToUnicode", PDFRef(toUnicode_->ObjectNumber));
    font_ = &RegisterObject(objects, std::move(font));
}

std::uint16_t PDFTextAndLinks::CodeOf(char32_t character) {
    std::uint32_t code = character;
    // Code 0 stays .notdef, and 0xFFFF is past the last glyph a font can have.
    if (character == 0) return 0;
    if (character >= 0xFFFF || (character >= kFirstExtraCode && character < kFirstExtraCode + kExtraCodes)) {
        if (const auto it = extraCodes_.find(character); it != extraCodes_.end()) return it->second;
        if (character > 0x10FFFF || extraCharacters_.size() >= kExtraCodes) return 0;
        code = kFirstExtraCode + static_cast<std::uint32_t>(extraCharacters_.size());
        extraCharacters_.push_back(character);
        extraCodes_.emplace(character, static_cast<std::uint16_t>(code));
    } else {
        blocksInUse_[code >> 8] = true;
    }
    highestCode_ = std::max(highestCode_, static_cast<std::uint16_t>(code));
    return static_cast<std::uint16_t>(code);
}

void PDFTextAndLinks::DropLastPage() noexcept {
    if (pages_.empty()) return;
    words_ -= pages_.back().Words;
    pages_.pop_back();
}

std::string PDFTextAndLinks::AddPage(TPDFObjectList& objects, const TPageText* text, const TImageRect& image) {
    pages_.emplace_back();
    if (text == nullptr) return {};
    const auto x = [&](double f) { return image.Left + f * image.Width; };
    const auto y = [&](double f) { return image.Bottom + (1 - f) * image.Height; };

    auto& extras = pages_.back();
    extras.OutlineTitle = text->OutlineTitle;
    for (const auto& link : text->Links) {
        if (link.TargetPage <= 0 && !AllowedLinkAddress(link.URI)) continue;
        if (link.Box.Right <= link.Box.Left || link.Box.Bottom <= link.Box.Top) continue;
        extras.Links.push_back(
            {x(link.Box.Left), y(link.Box.Bottom), x(link.Box.Right), y(link.Box.Top), link.URI, link.TargetPage});
    }

    std::string operators;
    // What the reader's text state holds after the operators so far, so
    // that only what changes is set: the size, the scale and the line
    // matrix (its turns and its origin, in tenths of a point).
    double lastSize = 0;
    long long lastScale = 1000;  // in tenths of a percent
    int lineTurns = 0;
    long long lineX = 0, lineY = 0;
    for (const auto& word : text->Words) {
        const double left = x(word.Box.Left), width = (word.Box.Right - word.Box.Left) * image.Width;
        const double bottom = y(word.Box.Bottom), height = (word.Box.Bottom - word.Box.Top) * image.Height;
        if (width <= 0 || height <= 0) continue;
        std::string codes;
        std::size_t count = 0;
        std::u32string characters = DecodeUtf8(word.Text);
        // Laid out in the order the office drew them: a right-to-left word
        // from its right edge, so readers that order by position read it
        // as it was written.
        if (word.RightToLeft) std::reverse(characters.begin(), characters.end());
        for (const char32_t c : characters) {
            if (c == U' ' || c < 0x20) continue;
            const std::uint16_t code = CodeOf(c);
            if (code == 0) continue;
            codes += Hex4(code);
            ++count;
        }
        if (count == 0) continue;
        // A space closes the word: readers join two shows whose characters
        // follow each other without a gap into one word, while the office's
        // words are apart, whether by a gap or by a change of font.
        if (const std::uint16_t space = CodeOf(U' '); space != 0) codes += Hex4(space);
        // Along the word and across it: a turned word's box is upright.
        const int turns = ((word.Rotation % 4) + 4) % 4;
        const bool upright = turns % 2 == 0;
        const double along = upright ? width : height, across = upright ? height : width;
        const double size = std::round((word.Size > 0 ? word.Size * image.Height : across / (kAscent + kDescent)) *
                                       10) /
                            10;
        if (size <= 0) continue;
        if (operators.empty()) {
            if (!font_) RegisterFont(objects);
            // Text space in tenths of a point: every size and position is a
            // whole number, so the moves from line to line add up exactly in
            // a reader, and words that line up on the slide (a table's
            // column) line up to the last bit there too, which readers that
            // sort words by position need to keep them in the slide's order.
            operators = "\n.1 0 0 .1 0 0 cm\nBT\n3 Tr\n";
        }
        // In tenths of a percent: readers measure the gaps between words
        // to split lines into words and columns, and on small text even a
        // twentieth of a point more or less at a word's end moves some of
        // them across their limits.
        const long long scale = std::max(1LL,
                                         std::llround(1000 * along / (static_cast<double>(count) * kAdvance * size)));
        // The size is set again only when it changes (a line of words
        // shares it), and so is the scale.
        if (size != lastSize) operators += "/F1 " + std::to_string(std::llround(size * 10)) + " Tf\n";
        lastSize = size;
        if (scale != lastScale) operators += TenthNumber(static_cast<double>(scale) / 10) + " Tz ";
        lastScale = scale;
        // The text matrix runs the text the way the word runs and stands
        // the glyphs on the office's baseline, or centres them across the box
        // when it is not known.
        static constexpr const char* kMatrix[] = {"1 0 0 1 ", "0 -1 1 0 ", "-1 0 0 -1 ", "0 1 -1 0 "};
        static constexpr int kUpX[] = {0, 1, 0, -1}, kUpY[] = {1, 0, -1, 0};
        // The direction the text runs on the page: Td moves along it and up.
        static constexpr int kAlongX[] = {1, 0, -1, 0}, kAlongY[] = {0, -1, 0, 1};
        const double right = left + width, top = bottom + height;
        const double inset = word.Baseline > 0 && word.Baseline < 1 ? (1 - word.Baseline) * across
                                                                    : across / 2 - (kAscent - kDescent) / 2 * size;
        const double originX[] = {left, left, right, right};
        const double originY[] = {bottom, top, top, bottom};
        const double wordX = originX[turns] + inset * kUpX[turns], wordY = originY[turns] + inset * kUpY[turns];
        const long long tenthX = std::llround(wordX * 10), tenthY = std::llround(wordY * 10);
        // Each word starts a line of its own, placed by a move from the
        // last word's start in the line's own directions (the first one's
        // from the page's origin): on a line that is its width and a 0,
        // fewer digits than a matrix. A word that runs another way gets a
        // matrix of its own.
        if (turns == lineTurns) {
            const long long dx = tenthX - lineX, dy = tenthY - lineY;
            operators += std::to_string(dx * kAlongX[turns] + dy * kAlongY[turns]) + " " +
                         std::to_string(dx * kUpX[turns] + dy * kUpY[turns]) + " Td";
        } else {
            operators += std::string(kMatrix[turns]) + std::to_string(tenthX) + " " + std::to_string(tenthY) + " Tm";
        }
        operators += "<" + codes + ">Tj\n";
        lineTurns = turns;
        lineX = tenthX;
        lineY = tenthY;
        ++words_;
        ++extras.Words;
    }
    if (!operators.empty()) operators += "ET";
    return operators;
}

TPDFDictionaryObject* PDFTextAndLinks::Finish(TPDFObjectList& objects,
                                              const std::vector<TPDFDictionaryObject*>& pages) {
    if (font_) {
        // A glyph for every code up to the highest in use, so that the
        // identity map is right; glyph 0 stays .notdef.
        const auto font = GlyphLessTrueType(std::uint32_t{highestCode_} + 1);
        auto fontFile = FlateObject(font);
        fontFile_->Data = std::move(fontFile->Data);
        fontFile_->Dictionary.Add("Filter", PDFName("FlateDecode"));
        fontFile_->Dictionary.Add("Length1", PDFNumber(static_cast<double>(font.size())));

        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        // A code of the basic plane is its character: one range for each
        // block of 256 in use (a range may only vary its last byte).
        std::vector<std::uint32_t> blocks;
        for (std::uint32_t block = 0; block < blocksInUse_.size(); ++block)
            if (blocksInUse_[block]) blocks.push_back(block << 8);
        for (std::size_t first = 0; first < blocks.size(); first += kEntriesPerBlock) {
            const std::size_t n = std::min(kEntriesPerBlock, blocks.size() - first);
            cmap += std::to_string(n) + " beginbfrange\n";
            for (std::size_t i = first; i < first + n; ++i) {
                const std::uint32_t low = std::max<std::uint32_t>(blocks[i], 0x20);
                cmap += "<" + Hex4(low) + "> <" + Hex4(blocks[i] | 0xFF) + "> <" + Hex4(low) + ">\n";
            }
            cmap += "endbfrange\n";
        }
        for (std::size_t first = 0; first < extraCharacters_.size(); first += kEntriesPerBlock) {
            const std::size_t n = std::min(kEntriesPerBlock, extraCharacters_.size() - first);
            cmap += std::to_string(n) + " beginbfchar\n";
            for (std::size_t i = first; i < first + n; ++i)
                cmap += "<" + Hex4(static_cast<std::uint32_t>(kFirstExtraCode + i)) + "> <" +
                        Utf16Hex(extraCharacters_[i]) + ">\n";
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        auto toUnicode = FlateObject(Bytes(cmap));
        toUnicode_->Data = std::move(toUnicode->Data);
        toUnicode_->Dictionary.Add("Filter", PDFName("FlateDecode"));
    }

    const auto destination = [&](int page) {
        auto d = std::make_unique<TPDFArrayObject>();
        d->Add(PDFRef(pages.at(static_cast<std::size_t>(page - 1))->ObjectNumber));
        d->Add(PDFName("Fit"));
        return d;
    };
    for (std::size_t p = 0; p < pages_.size() && p < pages.size(); ++p) {
        auto annotations = std::make_unique<TPDFArrayObject>();
        for (const auto& link : pages_[p].Links) {
            auto action = std::make_unique<TPDFDictionaryObject>();
            if (link.TargetPage > 0) {
                if (static_cast<std::size_t>(link.TargetPage) > pages.size()) continue;
                action->Add("S", PDFName("GoTo"));
                action->Add("D", destination(link.TargetPage));
            } else {
                action->Add("S", PDFName("URI"));
                action->Add("URI", PDFString(link.URI));
            }
            auto annotation = std::make_unique<TPDFDictionaryObject>();
            annotation->Add("Type", PDFName("Annot"));
            annotation->Add("Subtype", PDFName("Link"));
            annotation->Add("Rect", NumberArray({Rounded(link.Left), Rounded(link.Bottom), Rounded(link.Right),
                                                 Rounded(link.Top)}));
            annotation->Add("Border", NumberArray({0, 0, 0}));
            annotation->Add("A", std::move(action));
            annotations->Add(std::move(annotation));
            ++links_;
        }
        if (annotations->Count() > 0) pages[p]->Add("Annots", std::move(annotations));
    }

    std::vector<std::size_t> entries;
    for (std::size_t p = 0; p < pages_.size() && p < pages.size(); ++p)
        if (!pages_[p].OutlineTitle.empty()) entries.push_back(p);
    if (entries.empty()) return nullptr;
    auto& outline = RegisterObject(objects, std::make_unique<TPDFDictionaryObject>());
    outline.Add("Type", PDFName("Outlines"));
    const auto first = static_cast<std::int32_t>(objects.size()) + 1;
    const auto last = first + static_cast<std::int32_t>(entries.size()) - 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto item = std::make_unique<TPDFDictionaryObject>();
        item->Add("Title", PDFString(PDFTextStringBytes(pages_[entries[i]].OutlineTitle)));
        item->Add("Parent", PDFRef(outline.ObjectNumber));
        const auto number = first + static_cast<std::int32_t>(i);
        if (number > first) item->Add("Prev", PDFRef(number - 1));
        if (number < last) item->Add("Next", PDFRef(number + 1));
        item->Add("Dest", destination(static_cast<int>(entries[i]) + 1));
        RegisterObject(objects, std::move(item));
    }
    outline.Add("First", PDFRef(first));
    outline.Add("Last", PDFRef(last));
    outline.Add("Count", PDFNumber(static_cast<double>(entries.size())));
    return &outline;
}

}  // namespace pressmark
