// The colour census: an open-addressed table of at most 256 colours in 1024
// slots (never more than a quarter full, so probes stay short), with the
// previous pixel's colour remembered, since slides are mostly runs of one
// colour.
#include "pressmark/imaging/colour_census.h"

#include <array>
#include <stdexcept>

namespace pressmark {
namespace {

constexpr std::size_t kSlots = 1024;
constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this key

// The product wraps modulo 2^32 and the shift keeps its bits 22 to 31, so the slot always lies in
// 0 to 1023.
std::size_t SlotOf(std::uint32_t key) { return (key * 2654435761u) >> 22; }  // top 10 bits

}  // namespace

// Returns no image for a layout other than RGB24, for an empty image, or as soon as a colour
// beyond maxColours appears. Palette entries come in order of first appearance, and Indices are
// row-major with Width entries per row. The layout check runs before maxColours is validated.
std::optional<TIndexedImage> FindIndexedImage(const TRasterImage& image, std::size_t maxColours) {
    if (image.PixelLayout() != plRGB24 || image.Width() < 1 || image.Height() < 1) return std::nullopt;
    if (maxColours < 1 || maxColours > 256) throw std::invalid_argument("a palette holds 1 to 256 colours");
    TIndexedImage indexed;
    indexed.Width = image.Width();
    indexed.Height = image.Height();
    const auto width = static_cast<std::size_t>(image.Width());
    indexed.Indices.resize(width * static_cast<std::size_t>(image.Height()));
    std::array<std::uint32_t, kSlots> keys;
    keys.fill(kEmpty);
    std::array<std::uint8_t, kSlots> slotIndex{};
    // Starting lastKey at kEmpty forces a table lookup for the very first pixel.
    std::uint32_t lastKey = kEmpty;
    std::uint8_t lastIndex = 0;
    std::uint8_t* out = indexed.Indices.data();
    for (std::int32_t r = 0; r < image.Height(); ++r) {
        const std::uint8_t* pixel = image.RowAddress(r);
        for (std::size_t x = 0; x < width; ++x, pixel += 3) {
            // The key puts the first byte in the low 8 bits and the third byte in bits 16 to 23.
            const std::uint32_t key = pixel[0] | (std::uint32_t(pixel[1]) << 8) | (std::uint32_t(pixel[2]) << 16);
            if (key != lastKey) {
                // At most 256 keys are ever stored in 1024 slots, so this linear probe always
                // reaches an empty slot or the key and stops.
                std::size_t slot = SlotOf(key);
                while (keys[slot] != kEmpty && keys[slot] != key) slot = (slot + 1) % kSlots;
                if (keys[slot] == kEmpty) {
                    // Here the palette size is below maxColours, which is at most 256, so the new
                    // index fits in a byte.
                    if (indexed.Palette.size() == maxColours) return std::nullopt;
                    keys[slot] = key;
                    slotIndex[slot] = static_cast<std::uint8_t>(indexed.Palette.size());
                    indexed.Palette.push_back({pixel[0], pixel[1], pixel[2]});
                }
                lastKey = key;
                lastIndex = slotIndex[slot];
            }
            *out++ = lastIndex;
        }
    }
    return indexed;
}

std::vector<std::uint8_t> PackedIndexRows(const TIndexedImage& indexed, int bits) {
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) throw std::invalid_argument("1, 2, 4 or 8 bits a sample");
    const auto width = static_cast<std::size_t>(indexed.Width);
    // Eight-bit samples need no packing, so the indices are returned as they are.
    if (bits == 8) return indexed.Indices;
    const std::size_t perByte = 8 / static_cast<std::size_t>(bits);
    // Each row starts on a fresh byte: a width of 5 at 2 bits packs 4 indices per byte, giving 2
    // bytes, with the last 6 bits left 0.
    const std::size_t rowBytes = (width + perByte - 1) / perByte;
    std::vector<std::uint8_t> packed(rowBytes * static_cast<std::size_t>(indexed.Height), 0);
    for (std::int32_t r = 0; r < indexed.Height; ++r) {
        const std::uint8_t* in = indexed.Indices.data() + width * static_cast<std::size_t>(r);
        std::uint8_t* row = packed.data() + rowBytes * static_cast<std::size_t>(r);
        for (std::size_t x = 0; x < width; ++x) {
            // Earlier pixels take the higher bits: at 2 bits, x = 5 gives shift 8 - 2*(1+1) = 4 in
            // byte 1.
            const int shift = 8 - bits * static_cast<int>(x % perByte + 1);
            row[x / perByte] |= static_cast<std::uint8_t>(in[x] << shift);
        }
    }
    return packed;
}

}  // namespace pressmark
