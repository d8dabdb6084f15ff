#pragma once
// Flate ("FlateDecode") image data with PNG predictors: every row is stored
// behind a filter-type byte (None, Sub, Up, Average, Paeth), the filter
// chosen per row as PNG encoders do, and the filtered rows are deflated into
// one zlib stream. Readers undo it with the decode parameters
// << /Predictor 15 /Colors C /BitsPerComponent B /Columns W >>.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pressmark {

// The five PNG filter types, with their numbers in the row's first byte.
enum class PNGFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Filters one row of `row.size()` bytes. `previous` is the row above (empty
// for the top row, which PNG treats as zeros); `bytesPerPixel` is the
// distance to the byte on the left that the filters use (at least 1, so a
// 1-bit row filters whole bytes). `out` receives the filter byte and the
// filtered row: row.size() + 1 bytes.
void PNGFilterRow(PNGFilter filter, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                  std::size_t bytesPerPixel, std::uint8_t* out) noexcept;

// The filter with the smallest sum of absolute values of the filtered bytes
// taken as signed (libpng's heuristic), written into `out` like PNGFilterRow.
// `scratch` is reused between calls (it holds the zeros above the top row).
PNGFilter PNGFilterRowAdaptive(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                               std::size_t bytesPerPixel, std::uint8_t* out, std::vector<std::uint8_t>& scratch);

// Collects the rows of one image, filtered and as they are, and deflates
// them at the end.
class FlateImageEncoder {
public:
    // rowBytes: bytes per row as the reader will see it (W·3 for 24-bit RGB,
    // ceil(W/8) for 1-bit); rows: the image height, for the buffer's size.
    FlateImageEncoder(std::size_t rowBytes, std::size_t bytesPerPixel, std::size_t rows);
    // Rows in order, top row first, each rowBytes long.
    void AddRow(const std::uint8_t* row);
    // The zlib stream of every row added: the smaller of the rows filtered
    // per row and the rows unfiltered (filter None throughout). Throws
    // LimitExceededError when the compressor cannot take the data.
    std::vector<std::uint8_t> Finish();

private:
    std::size_t rowBytes_;
    std::size_t bytesPerPixel_;
    std::vector<std::uint8_t> filtered_;
    std::vector<std::uint8_t> unfiltered_;
    std::vector<std::uint8_t> previous_;
    std::vector<std::uint8_t> scratch_;
};

// Deflates `data` into one zlib stream (RFC 1950) at the level the writers use.
std::vector<std::uint8_t> FlateCompress(std::span<const std::uint8_t> data);
// The same at libdeflate's highest level: for the small streams of a
// document's text (a page's words, the font and its maps), where it saves
// 4% over the images' level for well under a millisecond a page.
std::vector<std::uint8_t> FlateCompressSmallest(std::span<const std::uint8_t> data);
// At a level of libdeflate's, 1 (fastest) to 12 (smallest).
std::vector<std::uint8_t> FlateCompressAtLevel(std::span<const std::uint8_t> data, int level);

}  // namespace pressmark
