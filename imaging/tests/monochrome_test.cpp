// 1-bit pages from colour: the threshold follows luminance (green weighs most,
// blue least), error diffusion keeps a grey level as dot density and leaves
// pure black and white alone.
#include <gtest/gtest.h>

#include <memory>

#include "pressmark/imaging/monochrome.h"

namespace pressmark {
namespace {

std::unique_ptr<TRasterImage> Filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto image = std::make_unique<TRasterImage>(locMemory);
    image->Allocate(w, h, plRGB24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image->RowAddress(y) + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    return image;
}

double WhiteShare(TRasterImage& image) {
    std::size_t white = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) white += (image.RowAddress(y)[x / 8] >> (7 - x % 8)) & 1;
    return double(white) / (double(image.Width()) * image.Height());
}

TEST(Monochrome, ThresholdAndDitherOnFlatColours) {
    struct Case {
        const char* name;
        std::uint8_t r, g, b;
        TMonoMethod method;
        double low, high;  // the share of white pixels expected
    };
    const Case cases[] = {
        // BT.601: pure green has luminance 150, pure red 76, pure blue 29.
        {"green is light", 0, 255, 0, TMonoMethod::Threshold, 1, 1},
        {"red is dark", 255, 0, 0, TMonoMethod::Threshold, 0, 0},
        {"grey 128 is white", 128, 128, 128, TMonoMethod::Threshold, 1, 1},
        {"grey 127 is black", 127, 127, 127, TMonoMethod::Threshold, 0, 0},
        {"white stays white", 255, 255, 255, TMonoMethod::Dither, 1, 1},
        {"black stays black", 0, 0, 0, TMonoMethod::Dither, 0, 0},
        {"mid grey is half dots", 128, 128, 128, TMonoMethod::Dither, 0.47, 0.53},
        {"quarter grey is a quarter", 64, 64, 64, TMonoMethod::Dither, 0.22, 0.28},
        {"green dithers to its luminance", 0, 255, 0, TMonoMethod::Dither, 0.55, 0.63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 61 wide: the last byte of a row is partly padding.
        auto owned = Filled(61, 40, c.r, c.g, c.b);
        TRasterImage& image = *owned;
        ConvertToMonochrome(image, c.method);
        ASSERT_EQ(image.PixelLayout(), plBW1);
        ASSERT_EQ(image.Width(), 61);
        ASSERT_EQ(image.Height(), 40);
        const double share = WhiteShare(image);
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);
    }
}

TEST(Monochrome, PixelsKeepTheirPlace) {
    // A white square on black: the threshold image has exactly that square.
    auto owned = Filled(20, 10, 0, 0, 0);
    TRasterImage& image = *owned;
    for (int y = 2; y < 5; ++y)
        for (int x = 11; x < 17; ++x) std::fill_n(image.RowAddress(y) + 3 * x, 3, 255);
    ConvertToMonochrome(image, TMonoMethod::Threshold);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool white = (image.RowAddress(y)[x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(white, y >= 2 && y < 5 && x >= 11 && x < 17) << x << "," << y;
        }
}

}  // namespace
}  // namespace pressmark
