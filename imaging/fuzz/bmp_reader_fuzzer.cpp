// Feeds arbitrary bytes to the BMP reader, as a slide folder could hold any
// file named *.BMP. Every byte of the result is touched so that a row left
// uninitialised or out of bounds shows under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "pressmark/imaging/bmp_reader.h"

namespace {

std::int64_t LittleEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return count == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
}

// The pixels the header asks for (the core header has 16-bit sizes, the
// others 32-bit, a negative height meaning top-down rows).
std::int64_t HeaderPixels(const std::uint8_t* data, std::size_t size) {
    if (size < 26) return 0;
    const bool core = LittleEndian(data + 14, 4) == 12;
    const std::int64_t width = core ? LittleEndian(data + 18, 2) : LittleEndian(data + 18, 4);
    const std::int64_t height = core ? LittleEndian(data + 20, 2) : LittleEndian(data + 22, 4);
    return (width < 0 ? -width : width) * (height < 0 ? -height : height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pressmark;
    // A large image costs time in filling and converting its pixels, not new
    // paths: 16384 pixels (a row of 16384, or 128 x 128) reach every branch
    // of the row decoders, and without the cap the fuzzer spends its time in
    // per-pixel loops (a few hundred runs a second instead of thousands).
    if (HeaderPixels(data, size) > (1 << 14)) return 0;
    for (bool native : {false, true}) {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        TRasterImage image;
        TImageParams params;
        params.NativePixelFormat = native;
        std::uint8_t abort = 0;
        TProgressRecord progress;
        progress.AbortFlag = &abort;
        LoadBmpStream(in, image, params, progress);
        unsigned sum = 0;
        for (std::int32_t r = 0; r < image.Height(); ++r) {
            const std::uint8_t* row = image.RowAddress(r);
            for (std::int32_t i = 0; i < image.RowLength(); ++i) sum += row[i];
        }
        if (image.AlphaImage())
            for (std::int32_t r = 0; r < image.Height(); ++r) sum += image.AlphaImage()->RowAddress(r)[0];
        if (image.Width() > 0 && image.Height() > 0) image.ChangeLayout(plRGB24);
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
