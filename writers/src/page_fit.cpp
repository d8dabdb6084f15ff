/*
 * Scales an image to the largest whole-point size that fits the paper without changing its
 * proportions, then places it on the paper. It is placed either centred, or at x 0 with y at
 * PaperHeight minus its height.
 */
#include "pressmark/writers/page_fit.h"

#include <algorithm>
#include <cmath>

#include "pressmark/imaging/image_params.h"

namespace pressmark {

void FitImageToPaper(std::int32_t W, std::int32_t H, std::int32_t PaperWidth, std::int32_t PaperHeight,
                     std::int32_t& DW, std::int32_t& DH) {
    // A zero dimension leaves DW and DH as the caller had them.
    if (W == 0 || H == 0) return;
    const double byWidth = static_cast<double>(PaperWidth) / W;
    const double byHeight = static_cast<double>(PaperHeight) / H;
    // Example: 2000×1000 on 500×800 gives 0.25 and 0.8; 0.25 wins, so DW 500 and DH 250.
    const long double scale = std::min<double>(byWidth, byHeight);
    // The product is not rounded back to double before truncation: that is
    // what makes an exact-looking 842 come out as 841.
    const auto truncated = [](long double product) {
        const long double whole = std::trunc(product);
        // Never below 1, so a very thin image keeps a visible size.
        return whole < 1.0L ? std::int32_t{1} : static_cast<std::int32_t>(whole);
    };
    DW = truncated(static_cast<long double>(W) * scale);
    DH = truncated(static_cast<long double>(H) * scale);
}

TPagePlacement PlaceOnPaper(std::int32_t DW, std::int32_t DH, std::int32_t PaperWidth, std::int32_t PaperHeight,
                            std::uint8_t Position) {
    // Integer halving: paper 595 with DW 500 gives 47.
    if (Position == kPlaceCentre) return {(PaperWidth - DW) / 2, (PaperHeight - DH) / 2};
    return {0, PaperHeight - DH};
}

}  // namespace pressmark
