#pragma once
// The encoder steps both writers repeat: one PackBits run (with its
// end-of-data byte) into a buffer sized by the encoder's worst case, one
// ASCII85 block (with its terminator) appended to a page's data, and a whole
// page as Flate with PNG predictors, as LZW or as CCITT fax.
#include <cstdint>
#include <span>
#include <vector>

#include "pressmark/imaging/byte_sink.h"
#include "pressmark/imaging/image_params.h"
#include "pressmark/imaging/raster_image.h"

namespace pressmark {

std::vector<std::uint8_t> PackBitsRun(const std::uint8_t* data, std::size_t length);

// Appends one ASCII85 block of `bytes` and answers its group character
// count (line breaks and the terminator excluded).
std::int64_t AppendASCII85Run(MemorySink& memory, std::span<const std::uint8_t> bytes);

// The page's rows as the reader sees them (1-bit rows as stored, 24-bit rows
// in R, G, B order), as one zlib stream of PNG-filtered rows; the decode
// parameters are FlateColors/FlateBitsPerComponent with Columns = width.
std::vector<std::uint8_t> FlatePage(TRasterImage& bitmap);
int FlateColors(const TRasterImage& bitmap) noexcept;
int FlateBitsPerComponent(const TRasterImage& bitmap) noexcept;

// The same rows through the record's LZW compressor, one call per row.
std::vector<std::uint8_t> LZWPage(TRasterImage& bitmap, TLZWCompressor compressor);

// The rows of a 1-bit page, top row first, as one CCITT stream: Group 4
// (K -1) or Group 3 two-dimensional (K 1), bits filled MSB first, no end of
// line codes, ended by the encoder's closing call. The encoder sets
// *progress.AbortFlag when the memory stream takes fewer bytes than offered.
enum class FaxCoding : std::uint8_t { Group3TwoD, Group4 };
std::vector<std::uint8_t> FaxPage(TRasterImage& bitmap, FaxCoding coding, TProgressRecord& progress);

}  // namespace pressmark
