#pragma once
// Turns a colour page into a 1-bit one (plBW1, set bit = white), so that the
// fax and run-length coders, which only compress 1-bit pages, make real fax
// and run-length pages of slides.
#include <cstdint>

#include "pressmark/imaging/raster_image.h"

namespace pressmark {

enum class TMonoMethod : std::uint8_t {
    // Each pixel white when its luminance is at least half: crisp text and
    // lines, photos become blotches.
    Threshold,
    // Floyd-Steinberg error diffusion: the rounding error of each pixel is
    // spread to its right and lower neighbours, so grey levels and photos
    // survive as dot density.
    Dither,
};

// Luminance 0..255 of a pixel by the ITU-R BT.601 weights, rounded.
std::uint8_t Luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept;

// Replaces `image` by its 1-bit form. Any layout is taken (converted to
// 24-bit first); a plBW1 image is left as it is.
void ConvertToMonochrome(TRasterImage& image, TMonoMethod method);

}  // namespace pressmark
