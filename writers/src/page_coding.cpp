// The automatic choice of a page's coding. Cheapest test first: the colour
// census (one pass that also yields the palette indices), then Flate, and
// JPEG only for pages with many colours. A JPEG larger than the share of
// the Flate size ends the trials, since higher qualities are only larger.
#include "pressmark/writers/page_coding.h"

#include <algorithm>
#include <array>
#include <optional>

#include "encoded_runs.h"
#include "pressmark/imaging/colour_census.h"
#include "pressmark/imaging/flate.h"
#include "pressmark/imaging/jpeg_decoder.h"
#include "pressmark/imaging/jpeg_encoder.h"

namespace pressmark {
namespace {

// The fewest bits a sample that hold every index of `colours` colours.
int IndexBits(std::size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

// A 1-bit raster whose set bits are index 1, for the fax coder.
std::unique_ptr<TRasterImage> IndexBitmap(const TIndexedImage& indexed) {
    auto bitmap = std::make_unique<TRasterImage>(locMemory);
    bitmap->Allocate(indexed.Width, indexed.Height, plBW1);
    const auto packed = PackedIndexRows(indexed, 1);
    const std::size_t rowBytes = (static_cast<std::size_t>(indexed.Width) + 7) / 8;
    for (std::int32_t r = 0; r < indexed.Height; ++r)
        std::copy_n(packed.data() + rowBytes * static_cast<std::size_t>(r), rowBytes, bitmap->RowAddress(r));
    return bitmap;
}

TCodedPage FaxCoded(TRasterImage& bitmap, std::vector<TColorTriple> palette) {
    TCodedPage coded;
    coded.Coding = TPageCoding::TwoColourG4;
    coded.Width = bitmap.Width();
    coded.Height = bitmap.Height();
    TProgressRecord quiet;
    coded.Data = FaxPage(bitmap, FaxCoding::Group4, quiet);
    coded.Palette = std::move(palette);
    coded.BitsPerComponent = 1;
    coded.Colors = 1;
    return coded;
}

TCodedPage IndexedCoded(TIndexedImage indexed) {
    TCodedPage coded;
    coded.Coding = TPageCoding::IndexedFlate;
    coded.Width = indexed.Width;
    coded.Height = indexed.Height;
    coded.BitsPerComponent = IndexBits(indexed.Palette.size());
    coded.Colors = 1;
    const auto packed = PackedIndexRows(indexed, coded.BitsPerComponent);
    const std::size_t rowBytes = packed.size() / static_cast<std::size_t>(indexed.Height);
    FlateImageEncoder encoder(rowBytes, 1, static_cast<std::size_t>(indexed.Height));
    for (std::int32_t r = 0; r < indexed.Height; ++r)
        encoder.AddRow(packed.data() + rowBytes * static_cast<std::size_t>(r));
    coded.Data = encoder.Finish();
    coded.Palette = std::move(indexed.Palette);
    return coded;
}

// The page's grey levels as 8-bit samples, when its palette is all grey.
std::optional<TCodedPage> GreyCoded(const TIndexedImage& indexed) {
    std::array<std::uint8_t, 256> level{};
    for (std::size_t i = 0; i < indexed.Palette.size(); ++i) {
        const TColorTriple& c = indexed.Palette[i];
        if (c.Red != c.Green || c.Red != c.Blue) return std::nullopt;
        level[i] = c.Red;
    }
    TCodedPage coded;
    coded.Width = indexed.Width;
    coded.Height = indexed.Height;
    coded.Colors = 1;
    const auto width = static_cast<std::size_t>(indexed.Width);
    FlateImageEncoder encoder(width, 1, static_cast<std::size_t>(indexed.Height));
    std::vector<std::uint8_t> row(width);
    for (std::int32_t r = 0; r < indexed.Height; ++r) {
        const std::uint8_t* index = indexed.Indices.data() + width * static_cast<std::size_t>(r);
        for (std::size_t x = 0; x < width; ++x) row[x] = level[index[x]];
        encoder.AddRow(row.data());
    }
    coded.Data = encoder.Finish();
    return coded;
}

// What a coded page adds to the document: its data and its palette.
std::size_t CodedBytes(const TCodedPage& coded) { return coded.Data.size() + 3 * coded.Palette.size(); }

std::vector<std::uint8_t> JpegOf(TRasterImage& page, const TImageParams& params, int quality) {
    TImageParams trial = params;
    trial.JpegQuality = quality;
    trial.JpegChroma = jpegChroma444;
    trial.JpegColorSpace = jpegYCbCr;
    trial.JpegProgressive = 0;
    // Optimised Huffman tables would save a few per cent, but libjpeg-turbo
    // then leaves its fast entropy coder and buffers the whole image: about
    // 25 ms more a slide here, against 3 to 5 ms for the whole encoding.
    trial.JpegOptimalHuffman = 0;
    trial.JpegSmoothing = 0;
    trial.JpegMarkers.clear();
    MemorySink jpeg;
    std::uint8_t abort = 0;
    TProgressRecord quiet;
    quiet.AbortFlag = &abort;
    EncodeJpegToStream(jpeg, page, trial, quiet);
    return jpeg.release();
}

bool VisuallyExact(const TSimilarity& s) {
    return s.Luma >= AutoMinLumaSimilarity && s.Blue >= AutoMinChromaSimilarity && s.Red >= AutoMinChromaSimilarity;
}

}  // namespace

std::string_view PageCodingName(TPageCoding coding) noexcept {
    switch (coding) {
        case TPageCoding::TwoColourG4: return "g4";
        case TPageCoding::IndexedFlate: return "indexed";
        case TPageCoding::Flate: return "flate";
        case TPageCoding::Jpeg: return "jpeg";
    }
    return "flate";
}

std::string PaletteLookup(const std::vector<TColorTriple>& palette) {
    std::string lookup;
    lookup.reserve(palette.size() * 3);
    for (const TColorTriple& c : palette) {
        lookup += static_cast<char>(c.Red);
        lookup += static_cast<char>(c.Green);
        lookup += static_cast<char>(c.Blue);
    }
    return lookup;
}

TCodedPage CodePageFlate(TRasterImage& page) {
    if (page.PixelLayout() != plRGB24) page.ChangeLayout(plRGB24);
    TCodedPage best;
    best.Width = page.Width();
    best.Height = page.Height();
    best.Data = FlatePage(page);
    const auto keepSmaller = [&best](TCodedPage candidate) {
        if (CodedBytes(candidate) < CodedBytes(best)) best = std::move(candidate);
    };
    if (auto indexed = FindIndexedImage(page, 256)) {
        if (auto grey = GreyCoded(*indexed)) keepSmaller(std::move(*grey));
        keepSmaller(IndexedCoded(std::move(*indexed)));
    }
    return best;
}

TCodedPage CodePageAutomatically(TRasterImage& page, const TImageParams& params) {
    if (page.PixelLayout() == plBW1) return FaxCoded(page, {{0, 0, 0}, {255, 255, 255}});  // a set bit is white
    if (page.PixelLayout() != plRGB24) page.ChangeLayout(plRGB24);
    if (auto indexed = FindIndexedImage(page, 256)) {
        if (indexed->Palette.size() <= 2) {
            const auto bitmap = IndexBitmap(*indexed);
            return FaxCoded(*bitmap, std::move(indexed->Palette));
        }
        return IndexedCoded(std::move(*indexed));
    }

    TCodedPage coded;
    coded.Width = page.Width();
    coded.Height = page.Height();
    coded.Data = FlatePage(page);
    const auto limit = static_cast<std::size_t>(static_cast<double>(coded.Data.size()) * AutoMaxJpegShare);
    TRasterImage decoded(locMemory);
    for (const int quality : AutoJpegQualities) {
        auto jpeg = JpegOf(page, params, quality);
        if (jpeg.size() > limit) break;
        DecodeJpeg(jpeg, decoded);
        coded.Similarity = BlockSimilarity(page, decoded);
        if (!VisuallyExact(coded.Similarity)) continue;
        coded.Coding = TPageCoding::Jpeg;
        coded.Data = std::move(jpeg);
        coded.JpegQuality = quality;
        return coded;
    }
    return coded;
}

std::optional<TCodedPage> CodePageAheadForPDF(TRasterImage& page, std::uint8_t compression,
                                              const TImageParams& params) {
    if (page.PixelLayout() != plBW1 && page.PixelLayout() != plRGB24) page.ChangeLayout(plRGB24);
    if (compression == pdfAuto) return CodePageAutomatically(page, params);
    if (compression == pdfFlate && page.PixelLayout() != plBW1) return CodePageFlate(page);
    return std::nullopt;
}

}  // namespace pressmark
