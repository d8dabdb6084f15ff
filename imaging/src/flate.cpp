// PNG row filters and the deflate step of "FlateDecode" images.
//
// The filters work on bytes, never on pixels: "the byte on the left" is the
// byte bytesPerPixel places back (for 1-bit rows the byte just before), and
// bytes left of the row's start and the row above the top row read as 0.
// Arithmetic is modulo 256. Paeth picks among left (a), above (b) and
// upper-left (c) the one nearest to a + b - c, ties going a, then b, then c.
//
// The deflate step is libdeflate's whole-buffer zlib coder: on slide images
// it gives smaller streams than zlib in about half the time (see
// imaging/bench/flate_choice.cpp), and a page is always whole in memory
// anyway, so zlib's streaming buys nothing here.
#include "pressmark/imaging/flate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "pressmark/base/errors.h"

namespace pressmark {
namespace {

// Level 6: on 116 corpus slides, level 9 saves 0.4% more for 4 times the
// time, level 12 8% for 50 to 80 times; level 1 costs 7% in size (flate_choice).
constexpr int kDeflateLevel = 6;

// The differences are taken from a, b and c directly (p - a = b - c, and so
// on), which keeps the loop free of calls and lets the compiler vectorise it.
inline std::uint8_t Paeth(int a, int b, int c) noexcept {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

}  // namespace

void PNGFilterRow(PNGFilter filter, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                  std::size_t bytesPerPixel, std::uint8_t* out) noexcept {
    const std::size_t n = row.size();
    const std::size_t bpp = std::min(bytesPerPixel == 0 ? std::size_t{1} : bytesPerPixel, n);
    const std::uint8_t* x = row.data();
    // The top row's "row above" is zeros: Up is then None, Average halves the
    // left byte and Paeth takes the left byte.
    static const std::uint8_t kZeros[64] = {};
    std::vector<std::uint8_t> zeros;
    const std::uint8_t* b = previous.data();
    if (previous.empty()) {
        if (n <= sizeof kZeros) {
            b = kZeros;
        } else {
            zeros.assign(n, 0);
            b = zeros.data();
        }
    }
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* o = out + 1;
    // Each loop first handles the bytes with nothing on their left, then the rest.
    switch (filter) {
        case PNGFilter::None: std::copy_n(x, n, o); break;
        case PNGFilter::Sub:
            std::copy_n(x, bpp, o);
            for (std::size_t i = bpp; i < n; ++i) o[i] = static_cast<std::uint8_t>(x[i] - x[i - bpp]);
            break;
        case PNGFilter::Up:
            for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(x[i] - b[i]);
            break;
        case PNGFilter::Average:
            for (std::size_t i = 0; i < bpp; ++i) o[i] = static_cast<std::uint8_t>(x[i] - b[i] / 2);
            for (std::size_t i = bpp; i < n; ++i) o[i] = static_cast<std::uint8_t>(x[i] - (x[i - bpp] + b[i]) / 2);
            break;
        case PNGFilter::Paeth:
            for (std::size_t i = 0; i < bpp; ++i) o[i] = static_cast<std::uint8_t>(x[i] - b[i]);  // Paeth(0, b, 0) = b
            for (std::size_t i = bpp; i < n; ++i)
                o[i] = static_cast<std::uint8_t>(x[i] - Paeth(x[i - bpp], b[i], b[i - bpp]));
            break;
    }
}

namespace {

// libpng's measure of a filtered row: the bytes as signed values, summed in
// magnitude. Small sums mean many bytes near zero, which deflate codes short.
std::uint64_t SignedSum(const std::uint8_t* bytes, std::size_t n) noexcept {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = bytes[i];
        sum += static_cast<std::uint64_t>(v < 128 ? v : 256 - v);
    }
    return sum;
}

}  // namespace

PNGFilter PNGFilterRowAdaptive(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                               std::size_t bytesPerPixel, std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
    const std::size_t n = row.size();
    scratch.resize(n + 1);
    PNGFilter best = PNGFilter::None;
    std::uint64_t bestSum = UINT64_MAX;
    for (const PNGFilter filter :
         {PNGFilter::None, PNGFilter::Sub, PNGFilter::Up, PNGFilter::Average, PNGFilter::Paeth}) {
        // Up and Paeth on the top row repeat None and Sub's neighbours; still
        // cheap, and the choice stays one rule.
        std::uint8_t* target = bestSum == UINT64_MAX ? out : scratch.data();
        PNGFilterRow(filter, row, previous, bytesPerPixel, target);
        const std::uint64_t sum = SignedSum(target + 1, n);
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
            if (target != out) std::copy_n(target, n + 1, out);
        }
        if (bestSum == 0) break;  // nothing beats a row of zeros
    }
    return best;
}

FlateImageEncoder::FlateImageEncoder(std::size_t rowBytes, std::size_t bytesPerPixel, std::size_t rows)
    : rowBytes_(rowBytes), bytesPerPixel_(bytesPerPixel) {
    filtered_.reserve((rowBytes + 1) * rows);
    unfiltered_.reserve((rowBytes + 1) * rows);
}

void FlateImageEncoder::AddRow(const std::uint8_t* row) {
    const std::size_t at = filtered_.size();
    filtered_.resize(at + rowBytes_ + 1);
    const std::span<const std::uint8_t> current(row, rowBytes_);
    PNGFilterRowAdaptive(current, previous_, bytesPerPixel_, filtered_.data() + at, scratch_);
    unfiltered_.push_back(static_cast<std::uint8_t>(PNGFilter::None));
    unfiltered_.insert(unfiltered_.end(), row, row + rowBytes_);
    previous_.assign(row, row + rowBytes_);
}

std::vector<std::uint8_t> FlateImageEncoder::Finish() {
    // The per-row choice favours small differences, but on dithered photos
    // and palette-like pictures the unfiltered bytes repeat in longer runs
    // that deflate finds better: both are coded and the smaller kept.
    auto filtered = FlateCompress(filtered_);
    auto unfiltered = FlateCompress(unfiltered_);
    return unfiltered.size() < filtered.size() ? std::move(unfiltered) : std::move(filtered);
}

std::vector<std::uint8_t> FlateCompress(std::span<const std::uint8_t> data) {
    return FlateCompressAtLevel(data, kDeflateLevel);
}

std::vector<std::uint8_t> FlateCompressSmallest(std::span<const std::uint8_t> data) {
    return FlateCompressAtLevel(data, 12);
}

std::vector<std::uint8_t> FlateCompressAtLevel(std::span<const std::uint8_t> data, int level) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor) throw LimitExceededError("", "not enough memory for the Flate compressor");
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(),
                                                      out.size());
    // The bound is the worst case, so a zero here means the library failed.
    if (size == 0) throw LimitExceededError("", "the Flate compressor could not code the image");
    out.resize(size);
    out.shrink_to_fit();
    return out;
}

}  // namespace pressmark
