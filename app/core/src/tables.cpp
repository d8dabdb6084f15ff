/*
 * Turns user-given names of papers, compressions, JPEG chroma, output formats, link policies,
 * orientations, positions and mono modes into table indexes or enum values, returning an empty
 * optional when nothing matches. It also derives per-choice values from those indexes: a writer's
 * compression code, a document extension, a paper's point size for an orientation, and a slide's
 * pixel box at a given dpi. Index-taking functions throw std::out_of_range instead of reading past
 * a table, and SlideBoxProblem checks a box against the side and byte limits.
 */
#include "pressmark/app/tables.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "pressmark/base/ascii.h"
#include "pressmark/writers/compression_codes.h"

namespace pressmark {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return ascii::equalsIgnoringCase(a, b); }

}  // namespace

std::optional<int> FindPaperIndex(std::string_view name) {
    // The "tabloid" alias is checked before the tables and gives index 11, the 11 by 17 inch entry
    // of the millimetre table below.
    if (EqualsIgnoringCase(name, "tabloid")) return 11;
    // A name matches either the short name or the item text at the same index, so both tables must
    // have at least PaperSizes.size() entries.
    for (std::size_t i = 0; i < PaperSizes.size(); ++i) {
        if (EqualsIgnoringCase(name, PaperNames[i]) || EqualsIgnoringCase(name, PaperItemTexts[i]))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> FindCompressionIndex(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, int>, 5> aliases{
        {{"jpg", 3}, {"packbits", 0}, {"g3fax", 1}, {"g4fax", 2}, {"deflate", 5}}};
    // Aliases are tried before the table, so an alias wins over any table entry whose text is the
    // same.
    for (const auto& [alias, index] : aliases)
        if (EqualsIgnoringCase(name, alias)) return index;
    for (std::size_t i = 0; i < CompressionChoices.size(); ++i) {
        if (EqualsIgnoringCase(name, CompressionNames[i]) || EqualsIgnoringCase(name, CompressionItemTexts[i]))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<TJpegChroma> FindJpegChroma(std::string_view name) {
    // Unlike the other lookups, chroma names are compared case-sensitively.
    if (name == "4:2:0") return TJpegChroma::Half;
    if (name == "4:4:4") return TJpegChroma::Full;
    for (std::size_t i = 0; i < JpegChromaNames.size(); ++i)
        if (name == JpegChromaNames[i]) return static_cast<TJpegChroma>(i);
    return std::nullopt;
}

std::optional<TOutputFormat> FindOutputFormat(std::string_view name) {
    if (EqualsIgnoringCase(name, "pdf")) return TOutputFormat::PDF;
    if (EqualsIgnoringCase(name, "ps") || EqualsIgnoringCase(name, "postscript")) return TOutputFormat::PostScript;
    return std::nullopt;
}

std::optional<TLinkPolicy> FindLinkPolicy(std::string_view name) {
    for (std::size_t i = 0; i < LinkPolicyNames.size(); ++i)
        if (EqualsIgnoringCase(name, LinkPolicyNames[i])) return static_cast<TLinkPolicy>(i);
    return std::nullopt;
}

std::string_view DocumentExtension(TOutputFormat format) noexcept {
    return format == TOutputFormat::PDF ? ".pdf" : ".ps";
}

std::uint8_t CompressionCode(TOutputFormat format, int compressionIndex) {
    // A negative or too large index throws out_of_range, with the valid range in the message,
    // rather than reading past the table.
    if (compressionIndex < 0 || compressionIndex >= static_cast<int>(CompressionChoices.size()))
        throw std::out_of_range("compression index " + std::to_string(compressionIndex) + " is not 0 to " +
                                std::to_string(CompressionChoices.size() - 1));
    const auto& choice = CompressionChoices[static_cast<std::size_t>(compressionIndex)];
    return format == TOutputFormat::PDF ? choice.PDFCode : choice.PSCode;
}

bool StoresColourUncompressed(TOutputFormat format, int compressionIndex) {
    const std::uint8_t code = CompressionCode(format, compressionIndex);
    // None, run-length and the fax codes have no colour form in the PDF
    // writer; the PostScript writer run-length codes colour pages for them.
    return format == TOutputFormat::PDF && code <= pdfG3TwoD;
}

namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> FindByName(const std::array<std::string_view, N>& names, std::string_view name) {
    // A name's position in the table is taken as the enum value, so the enum's values must run 0
    // to N-1 in the table's order.
    for (std::size_t i = 0; i < N; ++i)
        if (EqualsIgnoringCase(name, names[i])) return static_cast<Enum>(i);
    return std::nullopt;
}

// The papers' true sizes in millimetres (the point sizes of the list are
// rounded); the inch papers are given in inches times 25.4.
struct TPaperMillimetres {
    double Width, Height;
};
constexpr std::array<TPaperMillimetres, 12> kPaperMillimetres{{
    {841, 1189},
    {594, 841},
    {420, 594},
    {297, 420},
    {210, 297},
    {148, 210},
    {105, 148},
    {176, 250},
    {8.5 * 25.4, 11 * 25.4},
    {8.5 * 25.4, 14 * 25.4},
    {17 * 25.4, 11 * 25.4},
    {11 * 25.4, 17 * 25.4},
}};
// Keeps this table in step with PaperSizes, since SlideBoxForDpi indexes it with an index checked
// only against PaperSizes.
static_assert(kPaperMillimetres.size() == PaperSizes.size());

}  // namespace

std::optional<TOrientation> FindOrientation(std::string_view name) {
    return FindByName<TOrientation>(OrientationNames, name);
}

std::optional<TPosition> FindPosition(std::string_view name) {
    if (EqualsIgnoringCase(name, "center")) return TPosition::Centre;
    return FindByName<TPosition>(PositionNames, name);
}

std::optional<TMono> FindMono(std::string_view name) { return FindByName<TMono>(MonoNames, name); }

TPaperPoints PaperFor(int paperIndex, TOrientation orientation, std::int32_t imageWidth, std::int32_t imageHeight) {
    if (paperIndex < 0 || paperIndex >= static_cast<int>(PaperSizes.size()))
        throw std::out_of_range("paper index " + std::to_string(paperIndex) + " is not 0 to 11");
    const TPaperSize& paper = PaperSizes[static_cast<std::size_t>(paperIndex)];
    const std::int32_t longSide = std::max(paper.Width, paper.Height);
    const std::int32_t shortSide = std::min(paper.Width, paper.Height);
    TPaperPoints result{paper.Width, paper.Height, false};
    bool across = false;
    // Portrait keeps the paper as listed with Turned false; Landscape puts the long side across;
    // Auto does that for a wide image and goes upright for a tall one.
    switch (orientation) {
        case TOrientation::Portrait: return result;
        case TOrientation::Landscape: across = true; break;
        case TOrientation::Auto:
            // A square, non-zero image keeps the listed paper; a 0 by 0 image falls through and,
            // width equalling height, is laid landscape.
            if (imageWidth == imageHeight && imageWidth != 0) return result;
            across = imageWidth >= imageHeight;
            break;
    }
    result.Width = across ? longSide : shortSide;
    result.Height = across ? shortSide : longSide;
    // Turned is true only when the chosen width differs from the listed one; a 595 by 842 paper
    // asked for landscape becomes 842 by 595, Turned.
    result.Turned = result.Width != paper.Width;
    return result;
}

std::optional<std::string> SlideBoxProblem(TSlideBox box) {
    if (box.Width < 1 || box.Height < 1) return "a slide must be at least 1 pixel on each side";
    if (box.Width > MaxSlideSide || box.Height > MaxSlideSide)
        return std::to_string(box.Width) + " x " + std::to_string(box.Height) + " pixels is more than " +
               std::to_string(MaxSlideSide) + " pixels on a side";
    // Three bytes a pixel, worked in 64 bits so that two sides at the limit cannot overflow.
    const std::uint64_t bytes = 3ull * static_cast<std::uint64_t>(box.Width) * static_cast<std::uint64_t>(box.Height);
    if (bytes > MaxSlideBytes)
        return std::to_string(box.Width) + " x " + std::to_string(box.Height) + " pixels make " +
               std::to_string(bytes / 1000000) + " MB a page, more than " + std::to_string(MaxSlideBytes / 1000000) +
               " MB";
    return std::nullopt;
}

TSlideBox SlideBoxForDpi(int paperIndex, TOrientation orientation, int dpi) {
    if (paperIndex < 0 || paperIndex >= static_cast<int>(PaperSizes.size()))
        throw std::out_of_range("paper index " + std::to_string(paperIndex) + " is not 0 to 11");
    const TPaperMillimetres& mm = kPaperMillimetres[static_cast<std::size_t>(paperIndex)];
    const auto pixels = [dpi](double millimetres) {
        // A4 at 300 dpi gives round(210 / 25.4 * 300) = 2480 across and round(297 / 25.4 * 300) =
        // 3508 down.
        const double value = std::round(millimetres / 25.4 * dpi);
        // The cap at a billion keeps the cast within std::int32_t for very large dpi values.
        return static_cast<std::int32_t>(std::min(value, 1e9));
    };
    const std::int32_t across = pixels(mm.Width), down = pixels(mm.Height);
    const std::int32_t longSide = std::max(across, down), shortSide = std::min(across, down);
    switch (orientation) {
        case TOrientation::Portrait: return {across, down};
        case TOrientation::Landscape: return {longSide, shortSide};
        // Auto gives a square of the long side, so the slide holds the page in either orientation.
        case TOrientation::Auto: return {longSide, longSide};
    }
    // Reached only for a value outside the three named orientations; it falls back to the paper as
    // listed.
    return {across, down};
}

}  // namespace pressmark
