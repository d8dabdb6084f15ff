#pragma once
// BMP input: the stream reader that fills a TRasterImage and the reader
// fields of TImageParams, the stream and file loads built on it, and the
// extension test that selects it.
//
// Files are untrusted. Every size in a header is checked against the data
// the file can actually hold before anything is allocated; a rejected file
// leaves the caller's image untouched, sets AbortFlag and says why in
// TImageParams::LastReadError. A file cut short before its last pixel (or
// one that uses a bit depth or compression this reader does not decode) is
// loaded with the missing pixels black, and LastReadError says so too; a
// file that lacks only the padding after its last row is whole.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "pressmark/imaging/image_params.h"
#include "pressmark/imaging/raster_image.h"

namespace pressmark {

// One opacity byte per pixel (255 opaque), rows top-down.
struct TAlphaMask {
    TAlphaMask(std::int32_t width, std::int32_t height)
        : Width(width), Height(height), Alpha(static_cast<std::size_t>(width) * height, 255) {}
    std::uint8_t* Row(std::int32_t row) { return Alpha.data() + static_cast<std::size_t>(Width) * row; }
    std::int32_t Width;
    std::int32_t Height;
    std::vector<std::uint8_t> Alpha;
};

// What TImageParams::BmpHeaderKind says after a read: which info header the
// file has, told by its size.
enum TBmpHeaderKind : std::int32_t {
    bhkOther = 0,     // 52, 56, 108 (V4) or 124 (V5) bytes, or any other size
    bhkWindows3 = 1,  // 40 bytes
    bhkOs2V1 = 2,     // 12 bytes, 16-bit width and height
    bhkOs2V2 = 3,     // 64 bytes
};

// What TImageParams::LastFileType says after a load through the BMP reader.
inline constexpr std::int32_t kFileTypeBmp = 5;

// How ReadBmpStream reads; every field off is the plain whole-file read.
struct TBmpReadOptions {
    // The data starts at the info header (a packed DIB, as on a clipboard).
    bool WithoutFileHeader = false;
    // Only the reader fields of TImageParams are taken; the image is left as it was.
    bool InfoOnly = false;
    // The fourth byte of 32-bit pixels is not kept as an alpha mask.
    bool IgnoreAlpha = false;
};

// Reads one BMP image from the stream's current position. `size` is the
// byte length of the BMP data, 0 or less when unknown. Returns false when the
// data was rejected (not a BMP, impossible sizes): the image is then as it
// was, *progress.AbortFlag is 1 and params.LastReadError holds the reason.
// Returns true when the image (or, with InfoOnly or a zero size, only the
// reader fields) was taken; LastReadError is then non-empty when pixels had
// to be left black.
bool ReadBmpStream(std::istream& stream, TRasterImage& image, std::int64_t size, TImageParams& params,
                   TProgressRecord& progress, std::unique_ptr<TAlphaMask>& alpha, const TBmpReadOptions& options = {});

// The I/O object's stream load: clears AbortFlag and the per-file fields,
// reads, raises a resolution below 2 dpi to 300, attaches the alpha image,
// sets LastFileType to kFileTypeBmp and clears LastFileName.
void LoadBmpStream(std::istream& stream, TRasterImage& image, TImageParams& params, TProgressRecord& progress);

// Opens the file and runs LoadBmpStream; sets LastFileName to the path.
// Throws ReadError naming the file when it cannot be opened.
void LoadBmpFile(const std::string& path, TRasterImage& image, TImageParams& params, TProgressRecord& progress);

// True when the path's extension is one of "BMP;DIB;RLE", in any case.
bool IsBmpExtension(const std::string& path);

// Chooses the reader by extension; a path no reader claims loads nothing
// and answers false.
bool LoadImageFile(const std::string& path, TRasterImage& image, TImageParams& params, TProgressRecord& progress);

}  // namespace pressmark
