#pragma once
// Decoding of a JPEG file we have just written, so that a coder that weighs
// JPEG against a lossless coding can see what a reader will see.
#include <cstdint>
#include <span>

namespace pressmark {

class TRasterImage;

// Decodes a baseline or progressive JPEG file (grey or colour) from memory
// into `image` as plRGB24 (libjpeg-turbo's accurate integer IDCT and its
// smooth chroma upsampling, as most readers decode). Throws EJpegException
// with libjpeg's reason when the data is not a JPEG file it can read;
// `image` is then left in an unspecified but valid state.
void DecodeJpeg(std::span<const std::uint8_t> jpeg, TRasterImage& image);

}  // namespace pressmark
