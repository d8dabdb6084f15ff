#pragma once
// Structural similarity (SSIM) of a coded page against the page it was coded
// from, the measure that decides whether a lossy coding is visually exact.
// Computed per channel of YCbCr (JFIF's full-range conversion), over the
// image cut into 8 x 8 blocks (those at the right and bottom edges may be
// smaller), with the usual constants C1 = (0.01 x 255)^2 and
// C2 = (0.03 x 255)^2, and averaged over the blocks. Per-block statistics
// are the population ones (divided by the block's pixel count).
#include "pressmark/imaging/raster_image.h"

namespace pressmark {

struct TSimilarity {
    double Luma = 1;  // Y
    double Blue = 1;  // Cb
    double Red = 1;   // Cr
};

// SSIM of `coded` against `reference`, both plRGB24 and of the same size.
// Throws std::invalid_argument otherwise.
TSimilarity BlockSimilarity(const TRasterImage& reference, const TRasterImage& coded);

}  // namespace pressmark
