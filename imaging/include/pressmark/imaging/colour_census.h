#pragma once
// The colours of a page image when there are few of them. A slide of flat
// colour and text often has a few hundred colours at most; such a page is
// smaller and exact as palette indices than as 24-bit pixels. One pass both
// counts the colours and records each pixel's index, so the palette coding
// does not read the image again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pressmark/imaging/raster_image.h"

namespace pressmark {

struct TIndexedImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<TColorTriple> Palette;  // in the order the colours first appear, top row first
    std::vector<std::uint8_t> Indices;  // one byte per pixel, Width x Height, top row first
};

// The palette and indices of a plRGB24 image that has at most `maxColours`
// (1 to 256) distinct colours; nothing for an image with more (the pass
// stops at the first colour too many), an empty image or another layout.
std::optional<TIndexedImage> FindIndexedImage(const TRasterImage& image, std::size_t maxColours = 256);

// The indices of `indexed` packed `bits` (1, 2, 4 or 8) to a sample, most
// significant bits leftmost, each row starting on a byte boundary, as PDF
// and PostScript read samples. Every index must fit in `bits`.
std::vector<std::uint8_t> PackedIndexRows(const TIndexedImage& indexed, int bits);

}  // namespace pressmark
