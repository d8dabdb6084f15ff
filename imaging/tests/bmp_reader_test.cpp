// BMP reader: files of every kind written by ImageMagick and decoded by it
// for comparison, hand-made files for the header rules and run-length escapes
// ImageMagick does not write, and a table of malformed files.
#include "pressmark/imaging/bmp_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "pressmark/base/errors.h"
#include "test_support.h"

namespace pressmark {
namespace {

using testing::Bytes;

// Both writers store little-endian, as every BMP field is, and write into bytes that already exist
// rather than appending.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A BMP with a 40-byte header (or `headerSize`), palette entries as
// 0xRRGGBB, and the pixel bytes as given.
struct BmpFields {
    // Defaults describe a 1 x 1, 24-bit, uncompressed image, so each test sets only the fields it
    // is about.
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> palette{};
    Bytes pixels{};
    std::uint32_t headerSize = 40;
    std::int32_t ppmX = 0, ppmY = 0;
    // Any value of zero or more is written as the pixel offset as it stands, even past the end of
    // the file.
    std::int64_t offset = -1;  // -1: right after the palette
};

Bytes MakeBmp(const BmpFields& f) {
    // The 14-byte file header is followed by the info header. Fields are written at their fixed
    // offsets in a 40-byte header, and any bytes of a longer header stay zero.
    Bytes b(14 + f.headerSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, f.headerSize);
    Put32(b, 18, static_cast<std::uint32_t>(f.width));
    Put32(b, 22, static_cast<std::uint32_t>(f.height));
    Put16(b, 26, 1);
    Put16(b, 28, f.bitCount);
    Put32(b, 30, f.compression);
    Put32(b, 34, static_cast<std::uint32_t>(f.pixels.size()));
    Put32(b, 38, static_cast<std::uint32_t>(f.ppmX));
    Put32(b, 42, static_cast<std::uint32_t>(f.ppmY));
    Put32(b, 46, f.colorsUsed);
    // Each palette entry goes out as blue, green, red and a zero byte, taken from the low three
    // bytes of 0xRRGGBB.
    for (std::uint32_t c : f.palette)
        b.insert(b.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 0});
    // The pixel offset is written only after the palette has been appended, so that the default
    // points at the first pixel byte.
    Put32(b, 10, static_cast<std::uint32_t>(f.offset >= 0 ? f.offset : static_cast<std::int64_t>(b.size())));
    b.insert(b.end(), f.pixels.begin(), f.pixels.end());
    // The total size in bytes is written last, once the pixels are in place.
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

// The return value from ReadBmpStream, along with the value the reader left in the abort flag.
struct ReadOutcome {
    bool accepted;
    std::uint8_t abort;
};

// The abort flag points to a local byte that starts at zero, so a nonzero `abort` can only come
// from the reader. The alpha mask it produces is not used.
ReadOutcome Read(const Bytes& file, TRasterImage& image, TImageParams& params, bool native = false) {
    std::istringstream in(std::string(file.begin(), file.end()));
    std::uint8_t abort = 0;
    TProgressRecord progress;
    progress.AbortFlag = &abort;
    params.NativePixelFormat = native;
    std::unique_ptr<TAlphaMask> alpha;
    const bool ok = ReadBmpStream(in, image, 0, params, progress, alpha);
    return {ok, abort};
}

// Top-down red, green, blue bytes of an image, whatever its layout.
Bytes RGBOf(const TRasterImage& source) {
    // The copy goes through Assign so that the source keeps its layout; ChangeLayout then brings
    // any layout to blue-green-red bytes, which this loop turns around into red-green-blue.
    TRasterImage image;
    image.Assign(source);
    image.ChangeLayout(plRGB24);
    Bytes out;
    for (int r = 0; r < image.Height(); ++r) {
        const std::uint8_t* p = image.RowAddress(r);
        for (int x = 0; x < image.Width(); ++x) out.insert(out.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
    }
    return out;
}

// ImageMagick's reading of a file; `strict` off accepts its exit status 1
// for run-length files it decodes in full but then reports as ending early.
Bytes ImageMagickRGB(const std::filesystem::path& file, const char* format = "rgb", bool strict = true) {
    bool ok = false;
    // RunCapture returns the command's standard output and sets `ok` from its exit status.
    Bytes out = testing::RunCapture({"convert", file, "-depth", "8", std::string(format) + ":-"}, &ok);
    EXPECT_TRUE(ok || !strict) << file;
    return out;
}

// A small image with many colours, rows of odd width (padding in every depth).
class BmpFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        // A width of 13 pads every depth: 39 bytes a row at 24 bits, 13 at 8 bits, 7 at 4 bits and
        // 2 at 1 bit are each padded up to a multiple of four.
        ASSERT_TRUE(Convert({"-size", "13x7", "plasma:fractal", "-seed", "7"}, "PPM", "source.ppm"));
    }
    // ImageMagick's convert with `args`, writing `name` in `format`.
    bool Convert(std::vector<std::string> args, const std::string& format, const std::string& name) {
        args.insert(args.begin(), "convert");
        // The output is named "FORMAT:path", so `format` picks ImageMagick's writer, for example
        // BMP2 or BMP3.
        args.push_back(format + ":" + (dir / name).string());
        bool ok = false;
        testing::RunCapture(args, &ok);
        return ok;
    }
    // The source image followed by options given as one blank-separated text.
    std::vector<std::string> Source(const std::string& options = "") const {
        // Options are split at blanks, so a single option cannot contain a space.
        std::vector<std::string> args{dir / "source.ppm"};
        std::istringstream words(options);
        for (std::string word; words >> word;) args.push_back(word);
        return args;
    }
    testing::TempFolder dir;
};

// Each read option does its one thing: a packed DIB (no file header) reads
// as the whole file does, InfoOnly takes the fields and leaves the image, and
// IgnoreAlpha keeps no mask of a 32-bit file's fourth bytes.
TEST(BmpReadOptions, EachOptionDoesItsOneThing) {
    // 2 x 1, 32-bit: blue-green-red-alpha per pixel, alphas 10 and 200.
    const Bytes file = MakeBmp({.width = 2, .bitCount = 32, .pixels = {1, 2, 3, 10, 4, 5, 6, 200}});
    // Dropping the first 14 bytes leaves the info header at offset zero.
    const Bytes packed(file.begin() + 14, file.end());
    struct Case {
        const char* name;
        // A reference is enough here, since both `file` and `packed` live for the whole test.
        const Bytes& data;
        TBmpReadOptions options;
        Bytes rgb;  // the image afterwards (the 1 x 1 grey it was before when left)
        bool mask;
    } const cases[] = {
        {"whole file", file, {}, {3, 2, 1, 6, 5, 4}, true},
        {"packed DIB", packed, {.WithoutFileHeader = true}, {3, 2, 1, 6, 5, 4}, true},
        {"info only", file, {.InfoOnly = true}, {9, 9, 9}, false},
        {"alpha ignored", file, {.IgnoreAlpha = true}, {3, 2, 1, 6, 5, 4}, false},
    };
    for (const Case& c : cases) {
        TRasterImage image;
        image.Allocate(1, 1, plRGB24);
        std::fill_n(image.RowAddress(0), 3, std::uint8_t{9});
        TImageParams params;
        TProgressRecord progress;
        std::unique_ptr<TAlphaMask> alpha;
        std::istringstream in(std::string(c.data.begin(), c.data.end()));
        ASSERT_TRUE(ReadBmpStream(in, image, 0, params, progress, alpha, c.options))
            << c.name << ": " << params.LastReadError;
        // These fields describe the file in every case, including InfoOnly, which leaves the image
        // as it was.
        EXPECT_EQ(params.ImageWidth, 2) << c.name;
        EXPECT_EQ(params.BitsPerSample, 8) << c.name;
        EXPECT_EQ(params.SamplesPerPixel, 4) << c.name;
        EXPECT_EQ(RGBOf(image), c.rgb) << c.name;
        ASSERT_EQ(alpha != nullptr, c.mask) << c.name;
        if (alpha) EXPECT_EQ(Bytes(alpha->Alpha.begin(), alpha->Alpha.end()), (Bytes{10, 200})) << c.name;
    }
}

TEST_F(BmpFixtures, EveryKindMatchesImageMagickPixelForPixel) {
    struct Case {
        const char* name;
        std::string options;
        std::string format;
        int headerKind;
        int bits;
        int samples;
        bool runLength;
    };
    const Case cases[] = {
        {"24-bit", "-type TrueColor", "BMP3", 1, 8, 3, false},
        {"24-bit OS/2 12-byte header", "-type TrueColor", "BMP2", 2, 8, 3, false},
        {"8-bit palette", "-colors 200 -type Palette -compress None", "BMP3", 1, 8, 1, false},
        {"8-bit OS/2 palette", "-colors 100 -type Palette", "BMP2", 2, 8, 1, false},
        {"8-bit RLE8", "-colors 200 -type Palette -compress RLE", "BMP3", 1, 8, 1, true},
        {"4-bit palette", "-colors 12 -type Palette -compress None", "BMP3", 1, 4, 1, false},
        {"1-bit black/white", "-monochrome", "BMP3", 1, 1, 1, false},
        {"32-bit V5 header", "-alpha set -channel A -fx 0.5 +channel -define bmp:format=bmp4", "BMP", 0, 8, 4, false},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string file = "fixture" + std::to_string(++number) + ".bmp";
        ASSERT_TRUE(Convert(Source(c.options), c.format, file)) << c.name;
        // ImageMagick's decoding of the same file is the expected result, for both the native and
        // the converted pixel formats.
        const Bytes expected = ImageMagickRGB(dir / file);
        for (bool native : {false, true}) {
            TRasterImage image;
            TImageParams params;
            const Bytes bytes = testing::ReadFile(dir / file);
            ASSERT_TRUE(Read(bytes, image, params, native).accepted) << c.name;
            EXPECT_EQ(params.LastReadError, "") << c.name;
            EXPECT_EQ(image.Width(), 13) << c.name;
            EXPECT_EQ(image.Height(), 7) << c.name;
            EXPECT_EQ(RGBOf(image), expected) << c.name << (native ? " native" : "");
            // The header kinds expected here and in HeaderRulesFromHandMadeFiles are 1 for 40
            // bytes, 2 for 12 bytes, 3 for 64 bytes, and 0 for both the V5 and the 108-byte
            // header.
            EXPECT_EQ(params.BmpHeaderKind, c.headerKind) << c.name;
            EXPECT_EQ(params.BitsPerSample, c.bits) << c.name;
            EXPECT_EQ(params.SamplesPerPixel, c.samples) << c.name;
            EXPECT_EQ(params.BmpRunLength, c.runLength) << c.name;
        }
    }
}

TEST_F(BmpFixtures, SixteenBitKeepsLowBitsZero) {
    // ImageMagick scales 5-bit 31 to 255; this reader shifts it to 248, so
    // only the top 5 (green of 565: 6) bits of each channel are compared.
    for (const char* subtype : {"RGB555", "RGB565"}) {
        const std::string file = std::string(subtype) + ".bmp";
        ASSERT_TRUE(Convert(Source("-define bmp:subtype=" + std::string(subtype)), "BMP", file));
        TRasterImage image;
        TImageParams params;
        ASSERT_TRUE(Read(testing::ReadFile(dir / file), image, params).accepted) << subtype;
        const Bytes ours = RGBOf(image);
        const Bytes theirs = ImageMagickRGB(dir / file);
        ASSERT_EQ(ours.size(), theirs.size());
        const bool is565 = std::string(subtype) == "RGB565";
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Byte 1 of each red-green-blue triple is green, which has 6 bits in RGB565.
            const std::uint8_t mask = (is565 && i % 3 == 1) ? 0xFC : 0xF8;
            ASSERT_EQ(ours[i], theirs[i] & mask) << subtype << " byte " << i;
        }
    }
    // The worked example: 0x7FFF without masks is 248, 248, 248; 0x7C00 is pure red.
    TRasterImage image;
    TImageParams params;
    ASSERT_TRUE(
        Read(MakeBmp({.width = 2, .bitCount = 16, .pixels = {0xFF, 0x7F, 0x00, 0x7C}}), image, params).accepted);
    EXPECT_EQ(RGBOf(image), (Bytes{248, 248, 248, 248, 0, 0}));
}

TEST_F(BmpFixtures, AlphaMaskOf32BitFileMatchesImageMagick) {
    ASSERT_TRUE(Convert(Source("-alpha set -channel A -fx i/w +channel -define bmp:format=bmp4"), "BMP", "a.bmp"));
    std::ifstream in(dir / "a.bmp", std::ios::binary);
    TRasterImage image;
    TImageParams params;
    TProgressRecord progress;
    // LoadBmpStream hangs the alpha channel on the image as its companion, rather than handing out
    // a separate mask.
    LoadBmpStream(in, image, params, progress);
    ASSERT_NE(image.AlphaImage(), nullptr);
    const Bytes rgba = ImageMagickRGB(dir / "a.bmp", "rgba");
    // The fx expression i/w makes alpha rise with x. In ImageMagick's rgba output each pixel takes
    // 4 bytes, with alpha at offset 3.
    for (int r = 0; r < 7; ++r)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(image.AlphaImage()->RowAddress(r)[x], rgba[(r * 13 + x) * 4 + 3]) << r << "," << x;

    // Every alpha 0 (a plain BGRX file): no alpha image.
    const Bytes opaqueless = MakeBmp({.width = 1, .bitCount = 32, .pixels = {1, 2, 3, 0}});
    std::istringstream zero(std::string(opaqueless.begin(), opaqueless.end()));
    // The same image is loaded again, so the test also shows that the first file's alpha image
    // does not survive the second load.
    LoadBmpStream(zero, image, params, progress);
    EXPECT_EQ(image.AlphaImage(), nullptr);
    EXPECT_EQ(RGBOf(image), (Bytes{3, 2, 1}));
}

// Traced by hand for RLE8, where the first stored row is the bottom one: 3,1 paints three pixels
// of index 1; 0,3 copies 2,3,1 and one pad byte; 0,0 ends the row. Then 1,2 paints a 2; 0,2,1,1
// moves right 1 and down 1 to x = 2 of the top row; 2,3 paints two 3s there; 0,1 ends the image.
// Pixels that no code reaches stay index 0.
TEST_F(BmpFixtures, RunLengthEscapesMatchImageMagick) {
    // 8-bit: a run, an absolute run with padding, end of row, a delta that
    // moves right 1 and down 1 from the middle of a row, end of image.
    // 4-bit: nibble runs, an odd absolute run, a delta within the row.
    // Expected rows (top first) derived by hand, ImageMagick as a second opinion.
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::uint32_t compression;
        Bytes data;
        std::vector<int> indices;
    };
    // Traced by hand for RLE4: 4,0x12 gives the nibbles 1,2,1,2; 0,3 copies 3,4,5 from two bytes;
    // 0,0 ends the row. In the middle row, 2,0x33 gives 3,3; 0,2,2,0 moves right 2 without
    // changing row; 1,0x11 puts a 1 at x = 4.
    const Case cases[] = {
        {"RLE8 with delta",
         8,
         1,
         {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 1, 2, 0, 2, 1, 1, 2, 3, 0, 1},
         {0, 0, 3, 3, 0, 0, 0, /**/ 2, 0, 0, 0, 0, 0, 0, /**/ 1, 1, 1, 2, 3, 1, 0}},
        {"RLE4 runs and absolute",
         4,
         2,
         {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 2, 0x33, 0, 2, 2, 0, 1, 0x11, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, /**/ 3, 3, 0, 0, 1, 0, 0, /**/ 1, 2, 1, 2, 3, 4, 5}},
    };
    // In this palette, index 0 is black, so the pixels that runs never reach match the expected
    // value either way.
    const std::vector<std::uint32_t> palette{0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080};
    for (const auto& c : cases) {
        const Bytes file = MakeBmp({.width = 7,
                                    .height = 3,
                                    .bitCount = c.bits,
                                    .compression = c.compression,
                                    .colorsUsed = 6,
                                    .palette = palette,
                                    .pixels = c.data});
        testing::WriteFile(dir / "rle.bmp", file);
        TRasterImage image;
        TImageParams params;
        ASSERT_TRUE(Read(file, image, params).accepted) << c.name;
        EXPECT_TRUE(params.BmpRunLength) << c.name;
        Bytes expected;
        for (int index : c.indices)
            expected.insert(expected.end(), {std::uint8_t(palette[index] >> 16), std::uint8_t(palette[index] >> 8),
                                             std::uint8_t(palette[index])});
        EXPECT_EQ(RGBOf(image), expected) << c.name;
        // ImageMagick reports these hand-made files as ending early, so its exit status is not
        // checked here.
        EXPECT_EQ(RGBOf(image), ImageMagickRGB(dir / "rle.bmp", "rgb", false)) << c.name;
    }
}

TEST(BmpReader, HeaderRulesFromHandMadeFiles) {
    // Each 1-pixel row takes 3 bytes plus 1 byte of padding. With a positive height the first
    // stored row is the bottom one; with a negative height it is the top one, and Height still
    // reports 2.
    const Bytes bottomUp = MakeBmp({.width = 1, .height = 2, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}});
    const Bytes topDown = MakeBmp({.width = 1, .height = -2, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}});
    TRasterImage image;
    TImageParams params;
    ASSERT_TRUE(Read(bottomUp, image, params).accepted);
    EXPECT_EQ(RGBOf(image), (Bytes{6, 5, 4, 3, 2, 1}));  // row 0 = last stored row
    ASSERT_TRUE(Read(topDown, image, params).accepted);
    EXPECT_EQ(RGBOf(image), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(image.Height(), 2);

    // 64-byte (OS/2 2.x) and 108-byte headers: kinds 3 and 0, pixels found.
    ASSERT_TRUE(Read(MakeBmp({.pixels = {1, 2, 3, 0}, .headerSize = 64}), image, params).accepted);
    EXPECT_EQ(params.BmpHeaderKind, 3);
    EXPECT_EQ(RGBOf(image), (Bytes{3, 2, 1}));
    ASSERT_TRUE(Read(MakeBmp({.pixels = {1, 2, 3, 0}, .headerSize = 108}), image, params).accepted);
    EXPECT_EQ(params.BmpHeaderKind, 0);
    EXPECT_EQ(RGBOf(image), (Bytes{3, 2, 1}));
}

TEST(BmpReader, ResolutionRoundsToNearestEven) {
    struct Case {
        std::int32_t ppm;
        std::int32_t read;
        std::int32_t loaded;
    };
    // The horizontal value is converted to dots per inch: 2835 → 72, 3780 → 96, 11811 → 300 and 39
    // → 1, all kept as read; 0 reads as 300. After LoadBmpStream, 1 and -96 also become 300, while
    // the vertical 2835 stays 72 throughout.
    const Case cases[] = {{2835, 72, 72}, {3780, 96, 96}, {11811, 300, 300},
                          {0, 300, 300},  {39, 1, 300},   {-3780, -96, 300}};
    for (const auto& c : cases) {
        const Bytes file = MakeBmp({.pixels = {0, 0, 0, 0}, .ppmX = c.ppm, .ppmY = 2835});
        TRasterImage image;
        TImageParams params;
        ASSERT_TRUE(Read(file, image, params).accepted);
        EXPECT_EQ(params.HorizontalDpi, c.read) << c.ppm;
        EXPECT_EQ(params.VerticalDpi, 72) << c.ppm;
        std::istringstream in(std::string(file.begin(), file.end()));
        TProgressRecord progress;
        LoadBmpStream(in, image, params, progress);
        EXPECT_EQ(params.HorizontalDpi, c.loaded) << c.ppm;
    }
}

TEST(BmpReader, OneBitPaletteDecidesInversion) {
    // Bits 1, 0: ImageMagick would paint the palette colours; this reader
    // keeps a 1-bit image black and white with set bit = white, inverting
    // only a white, black palette (whose set bits are black).
    struct Case {
        const char* name;
        std::vector<std::uint32_t> palette;
        Bytes rgb;
    };
    const Case cases[] = {
        {"black, white", {0x000000, 0xFFFFFF}, {255, 255, 255, 0, 0, 0}},
        {"white, black", {0xFFFFFF, 0x000000}, {0, 0, 0, 255, 255, 255}},
        {"red, blue taken as stored", {0xFF0000, 0x0000FF}, {255, 255, 255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TRasterImage image;
        TImageParams params;
        // 0x80 sets the first bit and clears the second, and 4 bytes make up the whole padded row
        // of a 2-pixel 1-bit image.
        ASSERT_TRUE(
            Read(MakeBmp({.width = 2, .bitCount = 1, .palette = c.palette, .pixels = {0x80, 0, 0, 0}}), image, params)
                .accepted);
        EXPECT_EQ(image.PixelLayout(), plBW1) << c.name;
        EXPECT_EQ(RGBOf(image), c.rgb) << c.name;
    }
}

TEST(BmpReader, NotABmpLeavesTheImageAndSetsAbortFlag) {
    TRasterImage image;
    image.Allocate(3, 2, plGray8);
    image.RowAddress(1)[2] = 77;
    TImageParams params;
    params.HorizontalDpi = 123;
    Bytes file = MakeBmp({.pixels = {0, 0, 0, 0}});
    // Changing the first byte breaks the "BM" signature. The test then expects the image, the
    // resolution and everything else to be left untouched, with the abort flag set to 1.
    file[0] = 'P';
    const ReadOutcome out = Read(file, image, params);
    EXPECT_FALSE(out.accepted);
    EXPECT_EQ(out.abort, 1);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.RowAddress(1)[2], 77);
    EXPECT_EQ(params.HorizontalDpi, 123);
    EXPECT_NE(params.LastReadError.find("BM"), std::string::npos);
}

// Malformed files: no crash, no read or write outside a buffer (ASan), and
// either a rejection that leaves the image alone or black pixels with the
// shortfall stated.
TEST(BmpReader, MalformedFilesAreRejectedOrZeroFilled) {
    enum Expect { Rejected, ZeroFilledShort, Loaded };
    struct Case {
        const char* name;
        Bytes file;
        Expect expect;
        Bytes rgb;
    };
    // The 1 x 3 image has rows of 4 bytes. Cutting 6 bytes leaves the bottom row whole and only
    // the blue and green bytes 4, 5 of the middle row, so its missing red reads 0 and the top row
    // is black.
    Bytes truncated = MakeBmp({.width = 1, .height = 3, .pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}});
    truncated.resize(truncated.size() - 6);
    Bytes badHeaderSize = MakeBmp({.pixels = {0, 0, 0, 0}});
    Put32(badHeaderSize, 14, 4);
    Bytes minHeight = MakeBmp({.pixels = {0, 0, 0, 0}});
    // This places INT_MIN in the height field, which is the one negative height that has no
    // positive counterpart.
    Put32(minHeight, 22, 0x80000000u);
    const std::vector<std::uint32_t> twoColours{0x112233, 0x445566};
    // The sizes are chosen so that, at 8 bits, 65536 x 65536 needs exactly 2^32 bytes, and INT_MAX
    // pixels of 32 bits cannot fit in a 32-bit row length.
    const Case cases[] = {
        {"huge width and height", MakeBmp({.width = 100000, .height = 100000, .pixels = {1, 2, 3}}), Rejected, {}},
        {"row length overflows", MakeBmp({.width = INT_MAX, .height = 1, .bitCount = 32}), Rejected, {}},
        {"product overflows 32 bits", MakeBmp({.width = 65536, .height = 65536, .bitCount = 8}), Rejected, {}},
        {"more rows than bytes", MakeBmp({.width = 1, .height = 5000000, .pixels = Bytes(64, 1)}), Rejected, {}},
        {"huge RLE image",
         MakeBmp({.width = 8000, .height = 8000, .bitCount = 8, .compression = 1, .pixels = {0, 1}}),
         Rejected,
         {}},
        {"height INT_MIN", minHeight, Rejected, {}},
        {"negative width", MakeBmp({.width = -4, .pixels = {0, 0, 0, 0}}), Rejected, {}},
        {"header size 4", badHeaderSize, Rejected, {}},
        {"empty file", Bytes{}, Rejected, {}},
        {"offset past the end", MakeBmp({.pixels = {1, 2, 3, 0}, .offset = 1000000}), ZeroFilledShort, {0, 0, 0}},
        {"truncated rows", truncated, ZeroFilledShort, {0, 0, 0, 0, 5, 4, 3, 2, 1}},
        {"bit count 2 not decoded",
         MakeBmp({.width = 2, .bitCount = 2, .pixels = {0xF0, 0, 0, 0}}),
         ZeroFilledShort,
         {0, 0, 0, 0, 0, 0}},
        {"colours used 300 means 2^8",
         MakeBmp({.width = 1,
                  .bitCount = 8,
                  .colorsUsed = 300,
                  .palette = std::vector<std::uint32_t>(256, 0x010203),
                  .pixels = {255, 0, 0, 0}}),
         Loaded,
         {1, 2, 3}},
        {"index beyond the colour map is black",
         MakeBmp({.width = 2, .bitCount = 8, .colorsUsed = 2, .palette = twoColours, .pixels = {1, 200, 0, 0}}),
         Loaded,
         {0x44, 0x55, 0x66, 0, 0, 0}},
        {"RLE8 deltas run off the image",
         MakeBmp({.width = 2,
                  .height = 2,
                  .bitCount = 8,
                  .compression = 1,
                  .colorsUsed = 2,
                  .palette = twoColours,
                  .pixels = {1, 1, 0, 2, 255, 0, 5, 1, 0, 2, 255, 255, 9, 1}}),
         Loaded,
         {0, 0, 0, 0, 0, 0, 0x44, 0x55, 0x66, 0, 0, 0}},
        {"RLE4 run past the edge",
         MakeBmp({.width = 2,
                  .height = 1,
                  .bitCount = 4,
                  .compression = 2,
                  .colorsUsed = 2,
                  .palette = twoColours,
                  .pixels = {255, 0x01, 0, 255, 0x11}}),
         Loaded,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {"RLE8 absolute run cut by the end",
         MakeBmp({.width = 4,
                  .height = 1,
                  .bitCount = 8,
                  .compression = 1,
                  .colorsUsed = 2,
                  .palette = twoColours,
                  .pixels = {0, 200, 1, 1}}),
         Loaded,
         {0x44, 0x55, 0x66, 0x44, 0x55, 0x66, 0, 0, 0, 0, 0, 0}},
    };
    // The 1 x 1 grey image holding 42 shows whether a rejected read has touched the image.
    for (const auto& c : cases) {
        TRasterImage image;
        image.Allocate(1, 1, plGray8);
        image.RowAddress(0)[0] = 42;
        TImageParams params;
        const ReadOutcome out = Read(c.file, image, params);
        if (c.expect == Rejected) {
            EXPECT_FALSE(out.accepted) << c.name;
            EXPECT_EQ(out.abort, 1) << c.name;
            EXPECT_FALSE(params.LastReadError.empty()) << c.name;
            EXPECT_EQ(image.PixelLayout(), plGray8) << c.name;
            EXPECT_EQ(image.RowAddress(0)[0], 42) << c.name;
            continue;
        }
        EXPECT_TRUE(out.accepted) << c.name << ": " << params.LastReadError;
        // The error text must be empty for Loaded cases and present for the zero-filled short
        // ones.
        EXPECT_EQ(params.LastReadError.empty(), c.expect == Loaded) << c.name << ": " << params.LastReadError;
        EXPECT_EQ(RGBOf(image), c.rgb) << c.name;
    }
}

// Where a file ends decides whether it is whole: padding after the last
// pixel carries nothing, so a file without it is read without complaint; a
// file that ends before its last pixel is cut short, and says so.
TEST(BmpReader, OnlyMissingPixelsMakeAFileShort) {
    struct Case {
        const char* name;
        BmpFields fields;
        std::size_t cut;  // bytes removed from the end
        bool whole;
        Bytes rgb;  // top row first
    };
    // 2 x 2 pixels of 24 bits: 6 pixel bytes and 2 padding bytes a row.
    const Bytes rows24{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const Case cases[] = {
        {"24-bit, every byte",
         {.width = 2, .height = 2, .pixels = rows24},
         0,
         true,
         {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"24-bit, one padding byte of the last row missing",
         {.width = 2, .height = 2, .pixels = rows24},
         1,
         true,
         {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"24-bit, the last row's padding missing",
         {.width = 2, .height = 2, .pixels = rows24},
         2,
         true,
         {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"24-bit top-down, the last row's padding missing",
         {.width = 2, .height = -2, .pixels = rows24},
         2,
         true,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"24-bit, one byte of the last pixel missing",
         {.width = 2, .height = 2, .pixels = rows24},
         3,
         false,
         {9, 8, 7, 0, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"24-bit, the last pixel missing",
         {.width = 2, .height = 2, .pixels = rows24},
         5,
         false,
         {9, 8, 7, 0, 0, 0, 3, 2, 1, 6, 5, 4}},
        {"8-bit, the last row's padding missing",
         {.width = 1,
          .height = 2,
          .bitCount = 8,
          .colorsUsed = 2,
          .palette = {0x112233, 0x445566},
          .pixels = {0, 0, 0, 0, 1, 0, 0, 0}},
         3,
         true,
         {0x44, 0x55, 0x66, 0x11, 0x22, 0x33}},
        {"8-bit, the last pixel missing",
         {.width = 1,
          .height = 2,
          .bitCount = 8,
          .colorsUsed = 2,
          .palette = {0x112233, 0x445566},
          .pixels = {0, 0, 0, 0, 1, 0, 0, 0}},
         4,
         false,
         {0x11, 0x22, 0x33, 0x11, 0x22, 0x33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MakeBmp(c.fields);
        file.resize(file.size() - c.cut);
        TRasterImage image;
        TImageParams params;
        const ReadOutcome out = Read(file, image, params);
        ASSERT_TRUE(out.accepted) << params.LastReadError;
        if (c.whole) {
            EXPECT_EQ(params.LastReadError, "");
        } else {
            EXPECT_NE(params.LastReadError.find("cut short"), std::string::npos) << params.LastReadError;
        }
        EXPECT_EQ(RGBOf(image), c.rgb);
    }
}

TEST(BmpReader, FileLoadNamesTheFileAndExtensionsSelectTheReader) {
    TRasterImage image;
    TImageParams params;
    TProgressRecord progress;
    try {
        // The ReadError thrown for a missing file must carry its path in the message.
        LoadBmpFile("/nonexistent/slide1.bmp", image, params, progress);
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/slide1.bmp"), std::string::npos);
    }
    // The extensions bmp, dib and rle are recognised in any letter case; a bare name, a longer
    // extension and an empty extension are not.
    for (const char* path : {"a.bmp", "b.Bmp", "c.DIB", "d.rle", "x/y.BMP"}) EXPECT_TRUE(IsBmpExtension(path)) << path;
    for (const char* path : {"a.png", "bmp", "a.bmpx", "a."}) EXPECT_FALSE(IsBmpExtension(path)) << path;
    EXPECT_FALSE(LoadImageFile("/nonexistent/picture.png", image, params, progress));

    testing::TempFolder dir;
    testing::WriteFile(dir / "Slide1.BMP", MakeBmp({.width = 1, .pixels = {1, 2, 3, 0}}));
    EXPECT_TRUE(LoadImageFile((dir / "Slide1.BMP").string(), image, params, progress));
    EXPECT_EQ(params.LastFileName, (dir / "Slide1.BMP").string());
    // For a BMP file, the test expects LastFileType to be 5.
    EXPECT_EQ(params.LastFileType, 5);
    EXPECT_EQ(RGBOf(image), (Bytes{3, 2, 1}));
}

}  // namespace
}  // namespace pressmark
