#pragma once
// The automatic compression (pdfAuto, psAuto): each page gets the coding
// that suits it, chosen on the image already in memory.
//   - at most two colours: a 1-bit page, CCITT Group 4, lossless;
//   - at most 256 colours: palette indices (1, 2, 4 or 8 bits as the count
//     needs) with Flate and PNG predictors, lossless;
//   - otherwise Flate with PNG predictors, unless a JPEG with 4:4:4 chroma at
//     quality 85, 90 or 95 (the first that passes) is at most 0.8 x the Flate
//     size and, decoded again, has a block SSIM against the page of at least
//     0.985 on luminance and 0.95 on each chroma channel.
// The JPEG must win clearly and look the same: a slide is read up close, and
// coloured text is what 4:2:0 chroma and low qualities spoil first.
#include <array>
#include <optional>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pressmark/imaging/image_params.h"
#include "pressmark/imaging/raster_image.h"
#include "pressmark/imaging/similarity.h"
#include "pressmark/writers/compression_codes.h"

namespace pressmark {

enum class TPageCoding : std::uint8_t { TwoColourG4, IndexedFlate, Flate, Jpeg };

// "g4", "indexed", "flate", "jpeg": the names the reports use.
std::string_view PageCodingName(TPageCoding coding) noexcept;

// The rule's numbers.
inline constexpr std::array<int, 3> AutoJpegQualities{85, 90, 95};
inline constexpr double AutoMaxJpegShare = 0.8;  // of the Flate size
inline constexpr double AutoMinLumaSimilarity = 0.985;
inline constexpr double AutoMinChromaSimilarity = 0.95;

struct TCodedPage {
    TPageCoding Coding = TPageCoding::Flate;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The image data: a CCITT G4 stream (K -1, BlackIs1, rows not byte
    // aligned), a zlib stream of PNG-filtered rows (/Predictor 15 with
    // Colors and BitsPerComponent below), or a JPEG file.
    std::vector<std::uint8_t> Data;
    // TwoColourG4 and IndexedFlate: the colour of each index (sample value).
    std::vector<TColorTriple> Palette;
    int BitsPerComponent = 8;  // 1, 2, 4 or 8
    int Colors = 3;            // samples per pixel: 1 for palette indices or grey, 3 for RGB
    int JpegQuality = 0;       // the quality of a Jpeg page
    // Of the last JPEG tried (of the one kept for a Jpeg page); all 1 when
    // no JPEG was tried.
    TSimilarity Similarity;
};

// Codes `page` (plBW1 or plRGB24, at least 1 x 1) by the rule above. Reads
// the JPEG fields of `params` it does not set itself (density, DCT method),
// and changes nothing in it. Encoder errors propagate.
TCodedPage CodePageAutomatically(TRasterImage& page, const TImageParams& params);

// The smallest lossless Flate form of a plRGB24 page (at least 1 x 1), as
// PNG encoders choose a colour type: 24-bit RGB; when the page has at most
// 256 colours, palette indices (1, 2, 4 or 8 bits as the count needs); when
// every colour is a grey, 8-bit grey levels (Colors 1, no palette). Each
// form the page allows is coded and the smallest, palette included, kept:
// slides of text are often all grey or a few hundred colours, and the
// reduced forms are a third of the data to filter and deflate.
TCodedPage CodePageFlate(TRasterImage& page);

// The palette as the /Indexed colour space's lookup string: red, green,
// blue per entry.
std::string PaletteLookup(const std::vector<TColorTriple>& palette);

// The page's image coded as a PDF writer with `compression` codes it when it
// appends the page, for coding pages ahead of the writer on other threads:
// nothing for a compression the writer codes while it writes (everything
// but pdfFlate and pdfAuto, and pdfFlate of a 1-bit page). Brings `page`
// into the layout the append gives it (plBW1 or plRGB24). Encoder errors
// propagate.
std::optional<TCodedPage> CodePageAheadForPDF(TRasterImage& page, std::uint8_t compression, const TImageParams& params);

}  // namespace pressmark
