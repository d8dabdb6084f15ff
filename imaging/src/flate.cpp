// PNG row filters and the deflate step of "FlateDecode" images.
//
// The filters work on bytes, never on pixels: "the byte on the left" is the
// byte bytesPerPixel places back (for 1-bit rows the byte just before), and
// bytes left of the row's start and the row above the top row read as 0.
// Arithmetic is modulo 256. Paeth picks among left (a), above (b) and
// upper-left (c) the one nearest to a + b - c, ties going a, then b, then c.
//
// The deflate step is libdeflate's whole-buffer zlib coder: on slide images
// it gives smaller streams than zlib at the same speed or better (see
// imaging/bench/flate_bench.cpp), and a page is always whole in memory
// anyway, so zlib's streaming buys nothing here.
#include "pressmark/imaging/flate.h"

#include <libdeflate.h>

#include <cstdlib>
#include <memory>

#include "pressmark/imaging/errors.h"

namespace pressmark {
namespace {

// Level 6: past it, streams of slide pages shrink by well under 1% while
// encoding takes twice as long or more (flate_bench).
constexpr int kDeflateLevel = 6;

std::uint8_t Paeth(int a, int b, int c) noexcept {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

}  // namespace

void PNGFilterRow(PNGFilter filter, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                  std::size_t bytesPerPixel, std::uint8_t* out) noexcept {
    const std::size_t n = row.size();
    const bool hasAbove = !previous.empty();
    const std::size_t bpp = bytesPerPixel == 0 ? 1 : bytesPerPixel;
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* o = out + 1;
    const auto left = [&](std::size_t i) -> int { return i >= bpp ? row[i - bpp] : 0; };
    const auto above = [&](std::size_t i) -> int { return hasAbove ? previous[i] : 0; };
    const auto upperLeft = [&](std::size_t i) -> int { return hasAbove && i >= bpp ? previous[i - bpp] : 0; };
    switch (filter) {
        case PNGFilter::None:
            for (std::size_t i = 0; i < n; ++i) o[i] = row[i];
            break;
        case PNGFilter::Sub:
            for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(row[i] - left(i));
            break;
        case PNGFilter::Up:
            for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(row[i] - above(i));
            break;
        case PNGFilter::Average:
            for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(row[i] - (left(i) + above(i)) / 2);
            break;
        case PNGFilter::Paeth:
            for (std::size_t i = 0; i < n; ++i)
                o[i] = static_cast<std::uint8_t>(row[i] - Paeth(left(i), above(i), upperLeft(i)));
            break;
    }
}

PNGFilter PNGFilterRowAdaptive(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                               std::size_t bytesPerPixel, std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
    scratch.resize(row.size() + 1);
    PNGFilter best = PNGFilter::None;
    std::uint64_t bestSum = UINT64_MAX;
    for (const PNGFilter filter :
         {PNGFilter::None, PNGFilter::Sub, PNGFilter::Up, PNGFilter::Average, PNGFilter::Paeth}) {
        PNGFilterRow(filter, row, previous, bytesPerPixel, scratch.data());
        std::uint64_t sum = 0;
        for (std::size_t i = 1; i < scratch.size(); ++i) sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(scratch[i])));
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
            std::copy(scratch.begin(), scratch.end(), out);
        }
    }
    return best;
}

FlateImageEncoder::FlateImageEncoder(std::size_t rowBytes, std::size_t bytesPerPixel, std::size_t rows)
    : rowBytes_(rowBytes), bytesPerPixel_(bytesPerPixel) {
    filtered_.reserve((rowBytes + 1) * rows);
}

void FlateImageEncoder::AddRow(const std::uint8_t* row) {
    const std::size_t at = filtered_.size();
    filtered_.resize(at + rowBytes_ + 1);
    const std::span<const std::uint8_t> current(row, rowBytes_);
    PNGFilterRowAdaptive(current, previous_, bytesPerPixel_, filtered_.data() + at, scratch_);
    previous_.assign(row, row + rowBytes_);
}

std::vector<std::uint8_t> FlateImageEncoder::Finish() { return FlateCompress(filtered_); }

std::vector<std::uint8_t> FlateCompress(std::span<const std::uint8_t> data) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor) throw LimitExceededError("", "not enough memory for the Flate compressor");
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    // The bound is the worst case, so a zero here means the library failed.
    if (size == 0) throw LimitExceededError("", "the Flate compressor could not code the image");
    out.resize(size);
    out.shrink_to_fit();
    return out;
}

}  // namespace pressmark
