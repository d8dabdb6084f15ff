#include "text_layer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pressmark/imaging/flate.h"

namespace pressmark {
namespace {

// A ToUnicode map lists at most 100 entries per block.
constexpr std::size_t kEntriesPerBlock = 100;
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
    auto stream = std::make_unique<TPDFStreamObject>(FlateCompress(data));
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
    auto fontFile = FlateObject(GlyphLessTrueType());
    fontFile->Dictionary.Add("Length1", PDFNumber(static_cast<double>(GlyphLessTrueType().size())));
    auto& registeredFile = RegisterObject(objects, std::move(fontFile));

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
    descriptor->Add("FontFile2", PDFRef(registeredFile.ObjectNumber));
    auto& registeredDescriptor = RegisterObject(objects, std::move(descriptor));

    cidToGid_ = &RegisterObject(objects, std::make_unique<TPDFStreamObject>());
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
    cidFont->Add("DW", PDFNumber(500));
    cidFont->Add("CIDToGIDMap", PDFRef(cidToGid_->ObjectNumber));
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
    if (const auto it = codes_.find(character); it != codes_.end()) return it->second;
    if (characters_.size() >= 0xFFFE) return 0;
    characters_.push_back(character);
    const auto code = static_cast<std::uint16_t>(characters_.size());
    codes_.emplace(character, code);
    return code;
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
    double lastSize = 0;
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
        if (operators.empty()) {
            if (!font_) RegisterFont(objects);
            operators = "\nBT\n3 Tr\n";
        }
        // Along the word and across it: a turned word's box is upright.
        const int turns = ((word.Rotation % 4) + 4) % 4;
        const bool upright = turns % 2 == 0;
        const double along = upright ? width : height, across = upright ? height : width;
        const double size = std::round((word.Size > 0 ? word.Size * image.Height : across / (kAscent + kDescent)) *
                                       10) /
                            10;
        if (size <= 0) continue;
        const double scale = 100 * along / (static_cast<double>(count) * kAdvance * size);
        // The size is set again only when it changes (a line of words
        // shares it).
        if (size != lastSize) operators += "/F1 " + TenthNumber(size) + " Tf\n";
        lastSize = size;
        // The text matrix runs the text the way the word runs and stands
        // the glyphs on the office's baseline, or centres them across the box
        // when it is not known.
        static constexpr const char* kMatrix[] = {"1 0 0 1 ", "0 -1 1 0 ", "-1 0 0 -1 ", "0 1 -1 0 "};
        static constexpr int kUpX[] = {0, 1, 0, -1}, kUpY[] = {1, 0, -1, 0};
        const double right = left + width, top = bottom + height;
        const double inset = word.Baseline > 0 && word.Baseline < 1 ? (1 - word.Baseline) * across
                                                                    : across / 2 - (kAscent - kDescent) / 2 * size;
        const double originX[] = {left, left, right, right};
        const double originY[] = {bottom, top, top, bottom};
        operators += TenthNumber(scale) + " Tz " + kMatrix[turns] + TenthNumber(originX[turns] + inset * kUpX[turns]) +
                     " " + TenthNumber(originY[turns] + inset * kUpY[turns]) + " Tm <" + codes + "> Tj\n";
        ++words_;
        ++extras.Words;
    }
    if (!operators.empty()) operators += "ET";
    return operators;
}

TPDFDictionaryObject* PDFTextAndLinks::Finish(TPDFObjectList& objects,
                                              const std::vector<TPDFDictionaryObject*>& pages) {
    if (font_) {
        // Code 0 stays .notdef; every code in use shows the blank glyph.
        std::vector<std::uint8_t> map(2 * (characters_.size() + 1), 0);
        for (std::size_t code = 1; code <= characters_.size(); ++code) map[2 * code + 1] = 1;
        auto cidToGid = FlateObject(std::move(map));
        cidToGid_->Data = std::move(cidToGid->Data);
        cidToGid_->Dictionary.Add("Filter", PDFName("FlateDecode"));

        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        for (std::size_t first = 0; first < characters_.size(); first += kEntriesPerBlock) {
            const std::size_t n = std::min(kEntriesPerBlock, characters_.size() - first);
            cmap += std::to_string(n) + " beginbfchar\n";
            for (std::size_t i = first; i < first + n; ++i)
                cmap += "<" + Hex4(static_cast<std::uint32_t>(i + 1)) + "> <" + Utf16Hex(characters_[i]) + ">\n";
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
