/*
 * Turns the shared encoders into one-call helpers. It produces a PackBits run in a buffer sized
 * for the worst case, appends an ASCII85 block in place to a MemorySink, and builds whole-page
 * Flate, LZW and CCITT streams. The Flate and LZW coders get their rows from ForEachReaderRow, top
 * row first: 1-bit rows as stored, other rows turned from B,G,R into one reused R,G,B scratch row.
 * FaxPage passes the stored rows straight to the encoder and ends the stream with one extra call
 * that carries a null row and zero width.
 */
#include "encoded_runs.h"

#include "lzw_feed.h"
#include "pressmark/imaging/flate.h"
#include "pressmark/imaging/pixel_order.h"

#include <algorithm>

#include "pressmark/imaging/ascii85.h"
#include "pressmark/imaging/ccitt.h"
#include "pressmark/imaging/packbits.h"

namespace pressmark {

std::vector<std::uint8_t> PackBitsRun(const std::uint8_t* data, std::size_t length) {
    // The buffer is the larger of twice the input and the encoder's own bound, so a 10-byte input
    // gets at least 20 bytes. It is then shrunk to the count the encoder reports.
    std::vector<std::uint8_t> packed(std::max(2 * length, PackBitsMaxEncodedSize(length)));
    packed.resize(PackBitsEncode(data, length, packed.data()));
    return packed;
}

std::int64_t AppendASCII85Run(MemorySink& memory, std::span<const std::uint8_t> bytes) {
    auto& out = memory.data();
    if (bytes.empty()) {
        // The encoder needs at least one byte; an empty block is just its
        // terminator (an aborted JPEG encoding can leave nothing to wrap).
        static constexpr std::uint8_t kTerminator[] = {'~', '>', '\r', '\n'};
        out.insert(out.end(), std::begin(kTerminator), std::end(kTerminator));
        return 0;
    }
    const std::size_t start = out.size();
    // Grows the sink by the worst case, encodes right after the old end, then trims back to the
    // bytes written. The pointer is taken after the resize, so it stays valid.
    out.resize(start + ASCII85MaxEncodedSize(bytes.size()));
    std::int64_t count = 0;
    const std::size_t written = ASCII85Encode(bytes.data(), bytes.size(), out.data() + start, count);
    out.resize(start + written);
    return count;
}

namespace {

std::size_t ReaderRowBytes(const TRasterImage& bitmap) {
    const auto width = static_cast<std::size_t>(bitmap.Width());
    // Example: width 10 gives (10+7)/8 = 2 bytes at 1 bit, or 30 bytes as three bytes per pixel.
    return bitmap.PixelLayout() == plBW1 ? (width + 7) / 8 : width * 3;
}

// Calls `take` with each row as the reader sees it, top row first.
template <typename Take>
void ForEachReaderRow(TRasterImage& bitmap, Take&& take) {
    const bool oneBit = bitmap.PixelLayout() == plBW1;
    // The scratch row is reused for every row, so `take` must finish with the pointer before it
    // returns.
    std::vector<std::uint8_t> rgb(oneBit ? 0 : ReaderRowBytes(bitmap));
    for (std::int32_t r = 0; r < bitmap.Height(); ++r) {
        const std::uint8_t* row = bitmap.RowAddress(r);
        if (oneBit) {
            take(row);
        } else {
            // Every layout other than plBW1 is read here as three bytes per pixel.
            CopyBGRToRGB(rgb.data(), row, static_cast<std::size_t>(bitmap.Width()));
            take(rgb.data());
        }
    }
}

}  // namespace

int FlateColors(const TRasterImage& bitmap) noexcept { return bitmap.PixelLayout() == plBW1 ? 1 : 3; }
int FlateBitsPerComponent(const TRasterImage& bitmap) noexcept { return bitmap.PixelLayout() == plBW1 ? 1 : 8; }

std::vector<std::uint8_t> FlatePage(TRasterImage& bitmap) {
    // The 1 or 3 here must match FlateColors for the reader's decode parameters to fit the data.
    FlateImageEncoder encoder(ReaderRowBytes(bitmap), bitmap.PixelLayout() == plBW1 ? 1 : 3,
                              static_cast<std::size_t>(bitmap.Height()));
    ForEachReaderRow(bitmap, [&](const std::uint8_t* row) { encoder.AddRow(row); });
    return encoder.Finish();
}

std::vector<std::uint8_t> LZWPage(TRasterImage& bitmap, TLZWCompressor compressor) {
    LZWFeed lzw(compressor);
    const std::size_t rowBytes = ReaderRowBytes(bitmap);
    ForEachReaderRow(bitmap, [&](const std::uint8_t* row) { lzw.Add(row, rowBytes); });
    return lzw.Finish();
}

std::vector<std::uint8_t> FaxPage(TRasterImage& bitmap, FaxCoding coding, TProgressRecord& progress) {
    MemorySink memory;
    CCITTEncoderState state{};
    // Both encoders take the same arguments. One state object is carried through every row and the
    // closing call.
    const auto encode = coding == FaxCoding::Group4 ? EncodeRowG4 : EncodeRowG3TwoD;
    for (std::int32_t r = 0; r < bitmap.Height(); ++r)
        encode(bitmap.RowAddress(r), bitmap.Width(), memory, state, progress.AbortFlag, kFillMsbFirst);
    encode(nullptr, 0, memory, state, progress.AbortFlag, kFillMsbFirst);
    return memory.release();
}

}  // namespace pressmark
