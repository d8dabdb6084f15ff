// 1-bit pages from colour slides. Error diffusion runs left to right on every
// row (no serpentine): slides are mostly flat colour, where the direction
// shows no pattern, and one direction keeps the result easy to reason about.
// Errors are carried in sixteenths as integers, two rows at a time.
#include "pressmark/imaging/monochrome.h"

#include <algorithm>
#include <vector>

namespace pressmark {

std::uint8_t Luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept {
    return static_cast<std::uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

void ConvertToMonochrome(TRasterImage& image, TMonoMethod method) {
    if (image.PixelLayout() == plBW1 || image.Width() < 1 || image.Height() < 1) return;
    if (image.PixelLayout() != plRGB24) image.ChangeLayout(plRGB24);
    const auto width = static_cast<std::size_t>(image.Width());
    TRasterImage mono;
    mono.Allocate(image.Width(), image.Height(), plBW1);

    // Error (in 1/16) owed to the current and the next row, one slot of
    // padding on each side so the neighbours need no bounds checks.
    std::vector<int> current(width + 2, 0), next(width + 2, 0);
    std::vector<std::uint8_t> bits((width + 7) / 8);
    for (std::int32_t r = 0; r < image.Height(); ++r) {
        std::fill(bits.begin(), bits.end(), std::uint8_t{0});
        const std::uint8_t* row = image.RowAddress(r);
        for (std::size_t x = 0; x < width; ++x) {
            const int grey = Luminance(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            bool white;
            if (method == TMonoMethod::Threshold) {
                white = grey >= 128;
            } else {
                const int wanted = grey + (current[x + 1] + 8) / 16;
                white = wanted >= 128;
                const int error = wanted - (white ? 255 : 0);
                current[x + 2] += error * 7;
                next[x] += error * 3;
                next[x + 1] += error * 5;
                next[x + 2] += error * 1;
            }
            if (white) bits[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
        std::copy(bits.begin(), bits.end(), mono.RowAddress(r));
        std::swap(current, next);
        std::fill(next.begin(), next.end(), 0);
    }
    image.Assign(mono);
}

}  // namespace pressmark
