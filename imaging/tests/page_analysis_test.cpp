// The measurements the automatic compression decides by: the colour census
// with its palette indices, the block similarity, and the JPEG decoder that
// shows what a reader will see.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "pressmark/base/errors.h"
#include "pressmark/imaging/byte_sink.h"
#include "pressmark/imaging/colour_census.h"
#include "pressmark/imaging/image_params.h"
#include "pressmark/imaging/jpeg_decoder.h"
#include "pressmark/imaging/jpeg_encoder.h"
#include "pressmark/imaging/raster_image.h"
#include "pressmark/imaging/similarity.h"

namespace pressmark {
namespace {

// A 24-bit image whose pixel (x, y) is colour(x, y).
std::unique_ptr<TRasterImage> Image(int w, int h, const std::function<TColorTriple(int, int)>& colour) {
    auto image = std::make_unique<TRasterImage>(locMemory);
    image->Allocate(w, h, plRGB24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColorTriple c = colour(x, y);
            std::uint8_t* p = image->RowAddress(y) + 3 * x;
            p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
        }
    return image;
}

TColorTriple Grey(int v) { return {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; }

TEST(ColourCensus, PaletteInOrderOfFirstAppearanceAndEveryPixelsIndex) {
    const TColorTriple red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0};
    // Row 0: red green red; row 1: blue blue green.
    const TColorTriple pixels[2][3] = {{red, green, red}, {blue, blue, green}};
    const auto image = Image(3, 2, [&](int x, int y) { return pixels[y][x]; });
    const auto indexed = FindIndexedImage(*image);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->Palette, (std::vector<TColorTriple>{red, green, blue}));
    EXPECT_EQ(indexed->Indices, (std::vector<std::uint8_t>{0, 1, 0, 2, 2, 1}));
}

TEST(ColourCensus, CountsUpToTheLimitAndNoFurther) {
    struct Case {
        const char* name;
        int colours;
        std::size_t limit;
        bool found;
    };
    const Case cases[] = {
        {"256 of 256", 256, 256, true}, {"257 of 256", 257, 256, false}, {"2 of 2", 2, 2, true},
        {"3 of 2", 3, 2, false},        {"1 of 1", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Distinct colours that differ in one channel only at a time, in a
        // 40-wide image, so colours share slots' neighbourhoods and rows.
        const auto image = Image(40, 13, [&](int x, int y) {
            const int i = (x + 40 * y) % c.colours;
            return TColorTriple{std::uint8_t(i % 7), std::uint8_t(i / 7), std::uint8_t(i >= 255 ? 1 : 0)};
        });
        const auto indexed = FindIndexedImage(*image, c.limit);
        ASSERT_EQ(indexed.has_value(), c.found);
        if (c.found) EXPECT_EQ(indexed->Palette.size(), static_cast<std::size_t>(c.colours));
    }
    TRasterImage bits(locMemory);
    bits.Allocate(8, 8, plBW1);
    EXPECT_FALSE(FindIndexedImage(bits)) << "a 1-bit image is not counted";
}

TEST(ColourCensus, PackedRowsPutTheFirstIndexInTheHighBitsAndStartEachRowOnAByte) {
    TIndexedImage indexed;
    indexed.Width = 5;
    indexed.Height = 2;
    indexed.Indices = {1, 0, 1, 1, 0, /**/ 0, 1, 0, 0, 1};
    EXPECT_EQ(PackedIndexRows(indexed, 1), (std::vector<std::uint8_t>{0b10110000, 0b01001000}));
    indexed.Indices = {3, 2, 1, 0, 3, /**/ 1, 1, 1, 1, 2};
    EXPECT_EQ(PackedIndexRows(indexed, 2), (std::vector<std::uint8_t>{0b11100100, 0b11000000, 0b01010101, 0b10000000}));
    EXPECT_EQ(PackedIndexRows(indexed, 4), (std::vector<std::uint8_t>{0x32, 0x10, 0x30, 0x11, 0x11, 0x20}));
}

TEST(BlockSimilarity, MatchesTheFormulaOnKnownBlocks) {
    // Two flat grey images 100 and 110: chroma identical; luma
    // (2 x 100 x 110 + C1) / (100^2 + 110^2 + C1) with C1 = 6.5025.
    const auto a = Image(16, 16, [](int, int) { return Grey(100); });
    const auto b = Image(16, 16, [](int, int) { return Grey(110); });
    const TSimilarity flat = BlockSimilarity(*a, *b);
    EXPECT_NEAR(flat.Luma, 22006.5025 / 22106.5025, 1e-5);
    EXPECT_NEAR(flat.Blue, 1.0, 1e-6);
    EXPECT_NEAR(flat.Red, 1.0, 1e-6);
    // A block of alternating 0 and 200 against its negative (200, 0): means
    // equal, covariance -10000, variances 10000 each, so
    // (2 x 100^2 + C1)/(2 x 100^2 + C1) x (-20000 + C2)/(20000 + C2), C2 = 58.5225.
    const auto stripes = Image(8, 8, [](int x, int) { return Grey(x % 2 ? 200 : 0); });
    const auto inverse = Image(8, 8, [](int x, int) { return Grey(x % 2 ? 0 : 200); });
    EXPECT_NEAR(BlockSimilarity(*stripes, *inverse).Luma, (-20000 + 58.5225) / (20000 + 58.5225), 1e-5);
    EXPECT_NEAR(BlockSimilarity(*stripes, *stripes).Luma, 1.0, 1e-9);
    // An edge block of 3 x 8 pixels counts as one block like the others.
    const auto wide = Image(11, 8, [](int x, int) { return Grey(x < 8 ? 50 : 100); });
    const auto wideDark = Image(11, 8, [](int x, int) { return Grey(x < 8 ? 50 : 110); });
    EXPECT_NEAR(BlockSimilarity(*wide, *wideDark).Luma, (1.0 + 22006.5025 / 22106.5025) / 2, 1e-5);
    EXPECT_THROW(BlockSimilarity(*a, *wide), std::invalid_argument);
}

TEST(BlockSimilarity, ChromaFringesShowInTheChromaChannels) {
    // Yellow strokes one pixel wide on blue; a copy whose strokes went grey
    // (what halved chroma does) keeps most of its luma but not its chroma.
    const auto text = Image(64, 64, [](int x, int y) {
        return (x % 4 == 1 && y % 8 < 6) ? TColorTriple{20, 220, 250} : TColorTriple{160, 40, 20};
    });
    const auto faded = Image(64, 64, [](int x, int y) {
        return (x % 4 == 1 && y % 8 < 6) ? TColorTriple{140, 160, 165} : TColorTriple{160, 40, 20};
    });
    const TSimilarity s = BlockSimilarity(*text, *faded);
    EXPECT_LT(s.Blue, 0.95);
    EXPECT_GT(s.Luma, s.Blue);
}

TEST(JpegDecoder, DecodesWhatTheEncoderWroteAtEitherChroma) {
    const auto image = Image(40, 24, [](int x, int y) {
        return TColorTriple{std::uint8_t(x * 6), std::uint8_t(y * 10), std::uint8_t(200 - x * 2)};
    });
    for (const std::uint8_t chroma : {jpegChroma420, jpegChroma444}) {
        TImageParams params;
        params.JpegChroma = chroma;
        params.JpegQuality = 95;
        MemorySink jpeg;
        TProgressRecord progress;
        TRasterImage source(locMemory);
        source.Assign(*image);
        EncodeJpegToStream(jpeg, source, params, progress);
        TRasterImage decoded(locMemory);
        DecodeJpeg(jpeg.data(), decoded);
        ASSERT_EQ(decoded.Width(), 40);
        ASSERT_EQ(decoded.Height(), 24);
        ASSERT_EQ(decoded.PixelLayout(), plRGB24);
        const TSimilarity s = BlockSimilarity(*image, decoded);
        EXPECT_GT(s.Luma, 0.98) << int(chroma);
    }
    TRasterImage decoded(locMemory);
    const std::vector<std::uint8_t> notJpeg{'%', 'P', 'D', 'F'};
    EXPECT_THROW(DecodeJpeg(notJpeg, decoded), EJpegException);
    EXPECT_THROW(DecodeJpeg({}, decoded), EJpegException);
}

}  // namespace
}  // namespace pressmark
