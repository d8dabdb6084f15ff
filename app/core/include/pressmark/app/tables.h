#pragma once
// The choices a run is made of: output format, paper and compression. The
// desktop program's lists show the item texts below and hand the driver the
// item index; the command line accepts short names for the same rows. The
// writers hold what each row means (paper in points, compression codes).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pressmark/writers/paper_sizes.h"

namespace pressmark {

enum class TOutputFormat : std::uint8_t { PDF = 0, PostScript = 1 };

// The item texts of the desktop program's paper and compression lists, row
// for row with the writers' PaperSizes and CompressionChoices. A stored item
// index keeps its meaning: rows are only ever appended.
inline constexpr std::array<std::string_view, 12> PaperItemTexts{"A0",
                                                                 "A1",
                                                                 "A2",
                                                                 "A3",
                                                                 "A4",
                                                                 "A5",
                                                                 "A6",
                                                                 "B5",
                                                                 "letter (8.5\"x11\")",
                                                                 "Legal (8.5\"x14\")",
                                                                 "ledger (17\"x11\")",
                                                                 "11\"x17\""};
inline constexpr std::array<std::string_view, 7> CompressionItemTexts{"RLE", "G3Fax", "G4Fax", "Jpeg",
                                                                      "LZW", "Flate", "Auto"};
static_assert(PaperItemTexts.size() == PaperSizes.size() && CompressionItemTexts.size() == CompressionChoices.size());

// Command-line names of the same rows.
inline constexpr std::array<std::string_view, 12> PaperNames{"A0", "A1", "A2",     "A3",    "A4",     "A5",
                                                             "A6", "B5", "letter", "legal", "ledger", "11x17"};
inline constexpr std::array<std::string_view, 7> CompressionNames{"rle", "g3", "g4", "jpeg", "lzw", "flate", "auto"};
static_assert(PaperNames.size() == PaperSizes.size() && CompressionNames.size() == CompressionChoices.size());

inline constexpr int DefaultCompressionIndex = 0;  // RLE, the window's default
inline constexpr int FlateCompressionIndex = 5;    // lossless and small: the command line's default
static_assert(CompressionNames[FlateCompressionIndex] == "flate");
inline constexpr int AutoCompressionIndex = 6;  // a coding per page: 1-bit G4, palette, Flate or JPEG
static_assert(CompressionNames[AutoCompressionIndex] == "auto");

// The JPEG settings of the JPEG compression (the automatic one picks its own).
// The defaults are the original JPEG pages: quality 80, chroma 4:2:0.
enum class TJpegChroma : std::uint8_t { Half = 0, Full = 1 };  // 4:2:0, 4:4:4
inline constexpr std::array<std::string_view, 2> JpegChromaNames{"420", "444"};
struct TJpegSettings {
    int Quality = 80;  // 1 to 100
    TJpegChroma Chroma = TJpegChroma::Half;
    friend bool operator==(const TJpegSettings&, const TJpegSettings&) = default;
};
// "420" or "444" (also "4:2:0", "4:4:4").
std::optional<TJpegChroma> FindJpegChroma(std::string_view name);

// Index of a paper by command-line name or item text, ignoring case
// ("a4", "Letter", "11x17"; "tabloid" is 11x17).
std::optional<int> FindPaperIndex(std::string_view name);
// Index of a compression by name, ignoring case ("rle", "g3", "g3fax", "G4Fax", "jpeg", "jpg", "lzw",
// "flate", "deflate").
std::optional<int> FindCompressionIndex(std::string_view name);
// "pdf", "ps" or "postscript", ignoring case.
std::optional<TOutputFormat> FindOutputFormat(std::string_view name);

// Which links of a deck (linked pictures, media, OLE and DDE links) the
// presentation application follows: none (the default: decks are taken to
// come from strangers), only files in the deck's own folder and below, or
// all of them, wherever they point.
enum class TLinkPolicy : std::uint8_t { None = 0, Beside = 1, All = 2 };
inline constexpr std::array<std::string_view, 3> LinkPolicyNames{"none", "beside", "all"};
// "none", "beside" or "all", ignoring case.
std::optional<TLinkPolicy> FindLinkPolicy(std::string_view name);

// Document file extension with its dot: ".pdf" or ".ps".
std::string_view DocumentExtension(TOutputFormat format) noexcept;
// The writers' compression code of a compression choice for a format.
std::uint8_t CompressionCode(TOutputFormat format, int compressionIndex);
// True when the choice writes 24-bit (colour) pages of the format without
// any compression: the PDF writer has no colour form of run-length or fax
// coding, so those choices store a 800 x 600 slide in about 1.4 MB.
bool StoresColourUncompressed(TOutputFormat format, int compressionIndex);

// How pages are laid out beyond paper and compression. The defaults are the
// original layout: the paper as the list gives it, the image at its top-left
// corner, colour pages as they are.
enum class TOrientation : std::uint8_t {
    Portrait,   // the paper as the paper list gives it
    Landscape,  // the paper with its long edge across
    Auto,       // landscape for an image wider than tall, long edge up for one taller than wide
};
enum class TPosition : std::uint8_t { TopLeft, Centre };
enum class TMono : std::uint8_t { Off, Threshold, Dither };

struct TPageLayout {
    TOrientation Orientation = TOrientation::Portrait;
    TPosition Position = TPosition::TopLeft;
    TMono Mono = TMono::Off;
};

// Command-line names, in enum order.
inline constexpr std::array<std::string_view, 3> OrientationNames{"portrait", "landscape", "auto"};
inline constexpr std::array<std::string_view, 2> PositionNames{"top-left", "centre"};
inline constexpr std::array<std::string_view, 3> MonoNames{"off", "threshold", "dither"};
// By name, ignoring case ("center" is "centre").
std::optional<TOrientation> FindOrientation(std::string_view name);
std::optional<TPosition> FindPosition(std::string_view name);
std::optional<TMono> FindMono(std::string_view name);

// The paper in points a page of a W x H image is laid out on: the paper list's
// row turned as `orientation` asks (an image of 0 x 0 counts as wider than tall).
struct TPaperPoints {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool Turned = false;  // differs from the paper list's row
};
TPaperPoints PaperFor(int paperIndex, TOrientation orientation, std::int32_t imageWidth, std::int32_t imageHeight);

// The box the office fits each slide into, in pixels.
struct TSlideBox {
    std::int32_t Width = 800;
    std::int32_t Height = 600;
};
inline constexpr std::int32_t MaxSlideSide = 10000;                   // pixels
inline constexpr std::uint64_t MaxSlideBytes = 300ull * 1000 * 1000;  // one 24-bit page
// Why a box is refused (a side below 1 or above MaxSlideSide, or more than
// MaxSlideBytes of 24-bit pixels), or nothing when it is fine.
std::optional<std::string> SlideBoxProblem(TSlideBox box);
// The box that covers the paper at `dpi` dots per inch, from the paper's true
// size (A4 is 210 x 297 mm: 1654 x 2339 at 200 dpi). With Auto the slide's
// shape is not known yet, so the box is square with the paper's long side:
// whichever way the slide turns the paper, it fills it at that resolution.
TSlideBox SlideBoxForDpi(int paperIndex, TOrientation orientation, int dpi);
// The resolutions a run accepts for SlideBoxForDpi, on the command line and in
// the desktop program alike: below 10 dpi a slide would be a few pixels
// stretched over the paper.
inline constexpr int MinSlideDpi = 10;
inline constexpr int MaxSlideDpi = 1200;

}  // namespace pressmark
