// The block SSIM. One band of 8 rows is converted to YCbCr at a time (float
// planes), and each block's sums are gathered in one pass over its pixels.
#include "pressmark/imaging/similarity.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace pressmark {
namespace {

// Each block covers 8 x 8 pixels and each band 8 rows, so one band of planes holds exactly one row
// of blocks; blocks at the right and bottom edges may be smaller.
constexpr int kBlock = 8;
// The two constants work out to 6.5025 and 58.5225. They keep both fractions finite when a block
// is flat in both images, where means or variances are zero; two such equal blocks score 1.
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

// Y, Cb and Cr planes of `rows` rows from `top`, `width` samples each.
void ToYCbCr(const TRasterImage& image, std::int32_t top, std::int32_t rows,
             std::array<std::vector<float>, 3>& planes) {
    // Each plane is laid out row after row with a stride of `width` floats, so it must hold at
    // least `rows * width` samples.
    const auto width = static_cast<std::size_t>(image.Width());
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint8_t* pixel = image.RowAddress(top + r);
        float* y = planes[0].data() + width * static_cast<std::size_t>(r);
        float* cb = planes[1].data() + width * static_cast<std::size_t>(r);
        float* cr = planes[2].data() + width * static_cast<std::size_t>(r);
        for (std::size_t x = 0; x < width; ++x, pixel += 3) {
            // Stored pixels are in blue, green, red order, so the first byte is blue.
            const float b = pixel[0], g = pixel[1], red = pixel[2];
            y[x] = 0.299f * red + 0.587f * g + 0.114f * b;
            cb[x] = 128.0f - 0.168736f * red - 0.331264f * g + 0.5f * b;
            cr[x] = 128.0f + 0.5f * red - 0.418688f * g - 0.081312f * b;
        }
    }
}

// One pass gathers five sums, and the variances and covariance come from them as mean of squares
// minus square of mean, divided by `n` rather than `n - 1`. Two identical blocks give va = vb =
// cov and ma = mb, so both fractions are 1.
double BlockSsim(const float* a, const float* b, std::size_t stride, int w, int h) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int y = 0; y < h; ++y) {
        const float* pa = a + stride * static_cast<std::size_t>(y);
        const float* pb = b + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < w; ++x) {
            const double p = pa[x], q = pb[x];
            sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
        }
    }
    const double n = static_cast<double>(w) * h;
    const double ma = sa / n, mb = sb / n;
    const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
    return ((2 * ma * mb + kC1) * (2 * cov + kC2)) / ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
}

}  // namespace

TSimilarity BlockSimilarity(const TRasterImage& reference, const TRasterImage& coded) {
    if (reference.PixelLayout() != plRGB24 || coded.PixelLayout() != plRGB24)
        throw std::invalid_argument("similarity is measured between 24-bit images");
    if (reference.Width() != coded.Width() || reference.Height() != coded.Height())
        throw std::invalid_argument("similarity is measured between images of one size");
    // An empty image has no blocks, and dividing by a block count of zero is never reached.
    if (reference.Width() < 1 || reference.Height() < 1) return {};
    const auto width = static_cast<std::size_t>(reference.Width());
    std::array<std::vector<float>, 3> planesA, planesB;
    for (auto* planes : {&planesA, &planesB})
        for (auto& plane : *planes) plane.resize(width * kBlock);
    std::array<double, 3> sums{};
    std::size_t blocks = 0;
    for (std::int32_t top = 0; top < reference.Height(); top += kBlock) {
        // The last band may be short: a height of 13 gives bands of 8 and then 5 rows.
        const std::int32_t rows = std::min<std::int32_t>(kBlock, reference.Height() - top);
        ToYCbCr(reference, top, rows, planesA);
        ToYCbCr(coded, top, rows, planesB);
        for (std::size_t left = 0; left < width; left += kBlock) {
            // In the same way, a width of 13 gives blocks of 8 and 5 columns.
            const int columns = static_cast<int>(std::min<std::size_t>(kBlock, width - left));
            for (std::size_t c = 0; c < 3; ++c)
                sums[c] += BlockSsim(planesA[c].data() + left, planesB[c].data() + left, width, columns, rows);
            ++blocks;
        }
    }
    // Every block weighs the same in the mean, however small it is. The three results are in Y,
    // Cb, Cr order.
    const auto n = static_cast<double>(blocks);
    return {sums[0] / n, sums[1] / n, sums[2] / n};
}

}  // namespace pressmark
