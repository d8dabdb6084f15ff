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
#include <array>
#include <cstdlib>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pressmark/base/errors.h"

namespace pressmark {
namespace {

// Level 6: on 116 corpus slides, level 9 saves 0.4% more for 4 times the
// time, level 12 8% for 50 to 80 times; level 1 costs 7% in size (flate_choice).
constexpr int kDeflateLevel = 6;

// The differences are taken from a, b and c directly (p - a = b - c, and so
// on), which keeps the loop free of calls.
inline std::uint8_t Paeth(int a, int b, int c) noexcept {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One filtered byte from the byte itself (x), the one on its left (a), the
// one above (b) and the one above on the left (c).
inline std::uint8_t FilteredByte(PNGFilter filter, int x, int a, int b, int c) noexcept {
    switch (filter) {
        case PNGFilter::None: return static_cast<std::uint8_t>(x);
        case PNGFilter::Sub: return static_cast<std::uint8_t>(x - a);
        case PNGFilter::Up: return static_cast<std::uint8_t>(x - b);
        case PNGFilter::Average: return static_cast<std::uint8_t>(x - (a + b) / 2);
        case PNGFilter::Paeth: return static_cast<std::uint8_t>(x - Paeth(a, b, c));
    }
    return static_cast<std::uint8_t>(x);
}

// libpng's measure of a filtered byte: its value taken as signed, in magnitude.
inline unsigned Magnitude(std::uint8_t v) noexcept { return v < 128 ? v : 256u - v; }

constexpr PNGFilter kFilters[] = {PNGFilter::None, PNGFilter::Sub, PNGFilter::Up, PNGFilter::Average, PNGFilter::Paeth};

// A row and the row above as the filters read them: the top row's "row
// above" is zeros, so Up is then None, Average halves the left byte and
// Paeth takes the left byte.
struct RowPair {
    const std::uint8_t* x;
    const std::uint8_t* b;
    std::size_t n;
    std::size_t bpp;  // at most n
};

#if defined(__SSE2__)
// Sixteen bytes at a time, with exactly the arithmetic of FilteredByte: the
// filters are the bulk of a Flate page's time, and the byte loops above do
// not vectorise (Paeth's choice, Average's carry).
constexpr std::size_t kBlock = 16;

struct Block {
    __m128i x, a, b, c;
    static Block At(const RowPair& r, std::size_t i) noexcept {
        const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        return {load(r.x + i), load(r.x + i - r.bpp), load(r.b + i), load(r.b + i - r.bpp)};
    }
};

inline __m128i PaethHalf(__m128i a, __m128i b, __m128i c) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const auto abs16 = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

inline __m128i PaethPredictor(const Block& k) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = PaethHalf(_mm_unpacklo_epi8(k.a, zero), _mm_unpacklo_epi8(k.b, zero),
                                  _mm_unpacklo_epi8(k.c, zero));
    const __m128i high = PaethHalf(_mm_unpackhi_epi8(k.a, zero), _mm_unpackhi_epi8(k.b, zero),
                                   _mm_unpackhi_epi8(k.c, zero));
    return _mm_packus_epi16(low, high);
}

inline __m128i Filtered(PNGFilter filter, const Block& k) noexcept {
    switch (filter) {
        case PNGFilter::None: return k.x;
        case PNGFilter::Sub: return _mm_sub_epi8(k.x, k.a);
        case PNGFilter::Up: return _mm_sub_epi8(k.x, k.b);
        case PNGFilter::Average: {
            // (a + b) / 2 rounded down: the rounded-up mean less the carry.
            const __m128i carry = _mm_and_si128(_mm_xor_si128(k.a, k.b), _mm_set1_epi8(1));
            return _mm_sub_epi8(k.x, _mm_sub_epi8(_mm_avg_epu8(k.a, k.b), carry));
        }
        case PNGFilter::Paeth: return _mm_sub_epi8(k.x, PaethPredictor(k));
    }
    return k.x;
}

// The magnitudes of sixteen filtered bytes, summed into two 64-bit lanes.
inline __m128i AddMagnitudes(__m128i sums, __m128i v) noexcept {
    const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
    return _mm_add_epi64(sums, _mm_sad_epu8(magnitude, _mm_setzero_si128()));
}
#endif

// Writes the filtered bytes [from, to) of the row, from >= bpp.
void FilterBytes(PNGFilter filter, const RowPair& r, std::size_t from, std::size_t to, std::uint8_t* o) noexcept {
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + kBlock <= to; i += kBlock)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), Filtered(filter, Block::At(r, i)));
#endif
    for (; i < to; ++i) o[i] = FilteredByte(filter, r.x[i], r.x[i - r.bpp], r.b[i], r.b[i - r.bpp]);
}

// The measure of the row under each of the five filters, in one pass.
std::array<std::uint64_t, 5> FilterSums(const RowPair& r) noexcept {
    std::array<std::uint64_t, 5> sums{};
    const auto addScalar = [&](std::size_t i, int a, int c) {
        for (std::size_t f = 0; f < sums.size(); ++f)
            sums[f] += Magnitude(FilteredByte(kFilters[f], r.x[i], a, r.b[i], c));
    };
    std::size_t i = 0;
    for (; i < r.bpp; ++i) addScalar(i, 0, 0);  // nothing on their left
#if defined(__SSE2__)
    __m128i lanes[5] = {};
    for (; i + kBlock <= r.n; i += kBlock) {
        const Block k = Block::At(r, i);
        lanes[0] = AddMagnitudes(lanes[0], Filtered(PNGFilter::None, k));
        lanes[1] = AddMagnitudes(lanes[1], Filtered(PNGFilter::Sub, k));
        lanes[2] = AddMagnitudes(lanes[2], Filtered(PNGFilter::Up, k));
        lanes[3] = AddMagnitudes(lanes[3], Filtered(PNGFilter::Average, k));
        lanes[4] = AddMagnitudes(lanes[4], Filtered(PNGFilter::Paeth, k));
    }
    for (std::size_t f = 0; f < sums.size(); ++f) {
        alignas(16) std::uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), lanes[f]);
        sums[f] += halves[0] + halves[1];
    }
#endif
    for (; i < r.n; ++i) addScalar(i, r.x[i - r.bpp], r.b[i - r.bpp]);
    return sums;
}

// The row above, or zeros for the top row.
const std::uint8_t* RowAbove(std::span<const std::uint8_t> previous, std::size_t n, std::vector<std::uint8_t>& zeros) {
    if (!previous.empty()) return previous.data();
    static const std::uint8_t kZeros[64] = {};
    if (n <= sizeof kZeros) return kZeros;
    zeros.assign(n, 0);
    return zeros.data();
}

void FilterRowInto(PNGFilter filter, const RowPair& r, std::uint8_t* out) noexcept {
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* o = out + 1;
    if (filter == PNGFilter::None) {
        std::copy_n(r.x, r.n, o);
        return;
    }
    // The bytes with nothing on their left, then the rest.
    for (std::size_t i = 0; i < r.bpp; ++i) o[i] = FilteredByte(filter, r.x[i], 0, r.b[i], 0);
    FilterBytes(filter, r, r.bpp, r.n, o);
}

RowPair Pair(std::span<const std::uint8_t> row, const std::uint8_t* above, std::size_t bytesPerPixel) noexcept {
    const std::size_t n = row.size();
    return {row.data(), above, n, std::min(bytesPerPixel == 0 ? std::size_t{1} : bytesPerPixel, n)};
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

}  // namespace

void PNGFilterRow(PNGFilter filter, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                  std::size_t bytesPerPixel, std::uint8_t* out) noexcept {
    std::vector<std::uint8_t> zeros;
    FilterRowInto(filter, Pair(row, RowAbove(previous, row.size(), zeros), bytesPerPixel), out);
}

PNGFilter PNGFilterRowAdaptive(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                               std::size_t bytesPerPixel, std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
    const RowPair r = Pair(row, RowAbove(previous, row.size(), scratch), bytesPerPixel);
    // The smallest sum wins; a tie goes to the filter listed first.
    const auto sums = FilterSums(r);
    const PNGFilter best = kFilters[std::min_element(sums.begin(), sums.end()) - sums.begin()];
    FilterRowInto(best, r, out);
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
