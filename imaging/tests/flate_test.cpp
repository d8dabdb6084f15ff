// Flate image data: every PNG filter, forced on all rows and chosen per row,
// decoded by libpng, which undoes the filters with its own code. The zlib
// stream our encoder makes becomes the IDAT of a PNG file written here.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pressmark/imaging/flate.h"

namespace pressmark {
namespace {

// Bitwise CRC-32 as PNG chunks need it; the running value is inverted on entry and on exit, so
// passing an earlier result as crc continues that CRC over more bytes.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is XORed in only for odd values, with no branch; eight shifts consume one
        // input byte.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends one chunk to png: the big-endian length of data, four type bytes, the data, then the
// CRC; type must point at four readable characters.
void PutChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so its start is taken only after
    // the length is written.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(Crc32(png.data() + start, png.size() - start));
}

// A PNG of width x height with the given bit depth and colour type (0 grey,
// 2 RGB) around our zlib stream.
std::vector<std::uint8_t> MakePng(int width, int height, int depth, int colourType,
                                  const std::vector<std::uint8_t>& idat) {
    // The fixed eight-byte PNG signature, which libpng checks before it reads any chunk.
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    // Width, then height, as big-endian 32-bit values: the first eight IHDR bytes.
    for (const int v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    // After depth and colour type, the compression, filter and interlace methods are all 0, so
    // libpng reads IDAT as one zlib stream of filtered rows, not interlaced.
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    // The whole encoder output goes into a single IDAT chunk; IEND closes the file with no data.
    PutChunk(png, "IDAT", idat);
    PutChunk(png, "IEND", {});
    return png;
}

// The rows libpng decodes from `png`, or nothing when it refuses the file.
std::vector<std::vector<std::uint8_t>> DecodePng(const std::vector<std::uint8_t>& png) {
    // The read position inside png, handed to the read callback through libpng's I/O pointer.
    struct Reader {
        const std::vector<std::uint8_t>* data;
        std::size_t at = 0;
    } reader{&png};
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    std::vector<std::vector<std::uint8_t>> rows;
    // Any libpng error, the short-read one below included, longjmps here; the structs are freed
    // and an empty result comes back, which never equals the 13 expected rows.
    if (setjmp(png_jmpbuf(read))) {
        png_destroy_read_struct(&read, &info, nullptr);
        return {};
    }
    // A captureless lambda, so it converts to the plain callback libpng takes; a read past the end
    // becomes a libpng error instead of a copy out of range.
    png_set_read_fn(read, &reader, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + n > r->data->size()) png_error(p, "short");
        std::memcpy(out, r->data->data() + r->at, n);
        r->at += n;
    });
    png_read_info(read, info);
    const auto height = png_get_image_height(read, info);
    // Rows stay packed as stored: for 1-bit grey, 45 pixels give 6 bytes a row, the same length as
    // the test rows they are compared with.
    const auto rowBytes = png_get_rowbytes(read, info);
    rows.assign(height, std::vector<std::uint8_t>(rowBytes));
    // No display rows are passed; with interlace 0 each call returns the next row with its filter
    // already undone by libpng.
    for (auto& row : rows) png_read_row(read, row.data(), nullptr);
    // Reads the chunks after the image data; a failure there also takes the error branch.
    png_read_end(read, nullptr);
    png_destroy_read_struct(&read, &info, nullptr);
    return rows;
}

// Rows with flat runs, ramps, edges and noise, so every filter has work
// and the adaptive choice varies from row to row.
std::vector<std::vector<std::uint8_t>> TestRows(std::size_t rowBytes, int height) {
    std::vector<std::vector<std::uint8_t>> rows(height, std::vector<std::uint8_t>(rowBytes));
    // A fixed seed and a linear congruential step give the same bytes on every run; the generator
    // advances for every byte, even on rows that ignore it.
    std::uint32_t noise = 7;
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t v;
            switch (y % 4) {
                // Values wrap modulo 256: x = 60 on row 4 gives 304, stored as 48.
                case 0: v = static_cast<std::uint8_t>(x * 5 + y); break;       // ramp
                case 1: v = x < rowBytes / 2 ? 250 : 3; break;                 // flat with an edge
                case 2: v = static_cast<std::uint8_t>(noise >> 16); break;     // noise
                default: v = static_cast<std::uint8_t>((x * x + y * 31) / 3);  // curve
            }
            rows[y][x] = v;
        }
    return rows;
}

// One image shape: the width in pixels, the packed row length, and the byte step that the filters
// use for the left neighbour.
struct Layout {
    const char* name;
    int width, depth, colourType;
    std::size_t rowBytes, bytesPerPixel;
};

TEST(Flate, LibpngDecodesEveryFilterAndTheAdaptiveChoice) {
    // RGB: 37 pixels times 3 bytes gives 111 bytes a row; 1-bit grey: 45 pixels round up to 6
    // bytes, with a one-byte step, the PNG rule for depths under 8.
    const Layout layouts[] = {{"RGB 8-bit", 37, 8, 2, 37 * 3, 3}, {"grey 1-bit", 45, 1, 0, 6, 1}};
    struct Choice {
        const char* name;
        bool adaptive;
        PNGFilter filter;
    };
    // filter is ignored in the adaptive case; the other five cases cover each PNGFilter value
    // once.
    const Choice choices[] = {{"None", false, PNGFilter::None},   {"Sub", false, PNGFilter::Sub},
                              {"Up", false, PNGFilter::Up},       {"Average", false, PNGFilter::Average},
                              {"Paeth", false, PNGFilter::Paeth}, {"adaptive", true, PNGFilter::None}};
    constexpr int kHeight = 13;
    for (const auto& layout : layouts) {
        auto rows = TestRows(layout.rowBytes, kHeight);
        if (layout.depth == 1)
            for (auto& row : rows) row.back() &= 0xF8;  // 45 pixels: the last byte's 3 low bits are padding
        for (const auto& choice : choices) {
            SCOPED_TRACE(std::string(layout.name) + ", " + choice.name);
            std::vector<std::uint8_t> filtered;
            std::vector<std::uint8_t> scratch;
            std::array<int, 5> used{};
            // The adaptive case goes through FlateImageEncoder, whose finished stream libpng must
            // decode back to the same rows.
            if (choice.adaptive) {
                FlateImageEncoder encoder(layout.rowBytes, layout.bytesPerPixel, kHeight);
                for (const auto& row : rows) encoder.AddRow(row.data());
                const auto png = MakePng(layout.width, kHeight, layout.depth, layout.colourType, encoder.Finish());
                EXPECT_EQ(DecodePng(png), rows);
                // The rows differ enough that more than one filter wins.
                std::vector<std::uint8_t> previous;
                std::vector<std::uint8_t> out(layout.rowBytes + 1);
                for (const auto& row : rows) {
                    // PNGFilter values index used, so they must lie in 0 to 4, the PNG filter type
                    // numbers.
                    ++used[static_cast<int>(
                        PNGFilterRowAdaptive(row, previous, layout.bytesPerPixel, out.data(), scratch))];
                    previous = row;
                }
                EXPECT_GE(std::count_if(used.begin(), used.end(), [](int n) { return n > 0; }), 2);
                continue;
            }
            std::vector<std::uint8_t> previous;
            for (const auto& row : rows) {
                const std::size_t at = filtered.size();
                // Each filtered row takes rowBytes + 1 bytes: the filter type byte, then the
                // filtered bytes, the layout PNG expects inside the zlib stream.
                filtered.resize(at + layout.rowBytes + 1);
                PNGFilterRow(choice.filter, row, previous, layout.bytesPerPixel, filtered.data() + at);
                // The type byte PNGFilterRow writes must equal the enum value, since that byte is
                // all libpng has to pick the inverse filter.
                EXPECT_EQ(filtered[at], static_cast<std::uint8_t>(choice.filter));
                // The next row is filtered against this raw row, not its filtered form.
                previous = row;
            }
            // FlateCompress wraps all filtered rows in one zlib stream, which becomes the IDAT.
            const auto png = MakePng(layout.width, kHeight, layout.depth, layout.colourType, FlateCompress(filtered));
            EXPECT_EQ(DecodePng(png), rows);
        }
    }
}

// The filters and the per-row choice against a plain reading of the PNG
// rules, byte by byte, over the row lengths and pixel sizes where the coder
// changes step (whole blocks of sixteen bytes, a tail, rows shorter than a
// pixel) and the contents that decide ties (flat rows sum to zero under
// several filters; the first listed must win).
TEST(Flate, FiltersAndChoiceFollowThePngRulesAtEveryRowLength) {
    // Paeth predictor: the neighbour closest to a + b - c, with ties going to left, then above,
    // then upper-left; a = 0, b = 200, c = 0 gives p = 200 and picks b.
    const auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    // Filters one row the plain way: a is the byte bpp places to the left, b the byte above, c the
    // one above-left, each 0 outside the row or when above is empty (the first row).
    const auto reference = [&](int filter, const std::vector<std::uint8_t>& row, const std::vector<std::uint8_t>& above,
                               std::size_t bpp) {
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(filter)};
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int x = row[i], b = above.empty() ? 0 : above[i];
            const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp && !above.empty() ? above[i - bpp] : 0;
            // Indexed by filter type 0 to 4; Average floors (a + b) / 2 because both values are
            // non-negative.
            const int predictor[] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            // The narrowing cast takes the difference modulo 256, as PNG defines it.
            out.push_back(static_cast<std::uint8_t>(x - predictor[filter]));
        }
        return out;
    };
    // The adaptive measure: every filtered byte after the type byte is read as signed, so 255
    // counts 1 and 128 counts 128, and the magnitudes are summed.
    const auto measure = [](const std::vector<std::uint8_t>& filtered) {
        std::uint64_t sum = 0;
        for (std::size_t i = 1; i < filtered.size(); ++i)
            sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(filtered[i]))));
        return sum;
    };
    std::uint32_t seed = 99;
    // Runs once for every byte whatever the fill, so the noise seen depends on the loop order.
    const auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    using Fill = std::uint8_t (*)(std::size_t, std::size_t, std::uint8_t);
    // Captureless lambdas convert to Fill; the flat rows set up ties, since on a later flat row Up
    // and Paeth both sum to 0 and Up, listed first, must win.
    const std::pair<const char*, Fill> contents[] = {
        {"noise", [](std::size_t, std::size_t, std::uint8_t r) { return r; }},
        {"ramp", [](std::size_t x, std::size_t y, std::uint8_t) { return static_cast<std::uint8_t>(3 * x + 7 * y); }},
        {"flat", [](std::size_t, std::size_t, std::uint8_t) { return std::uint8_t{200}; }},
        {"extremes", [](std::size_t x, std::size_t y, std::uint8_t r) {
             return static_cast<std::uint8_t>((x + y + r) % 3 == 0 ? 0 : (x + y) % 2 ? 255 : 128);
         }}};
    // Steps of 1 to 8 bytes and lengths on either side of multiples of sixteen, plus a 2400-byte
    // row; length 1 with bpp 8 has no left neighbour at all.
    for (const std::size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
        for (const std::size_t length : {1u, 2u, 5u, 15u, 16u, 17u, 19u, 32u, 47u, 64u, 65u, 100u, 2400u})
            for (const auto& [name, fill] : contents) {
                SCOPED_TRACE(std::string(name) + ", " + std::to_string(bpp) + " bytes a pixel, rows of " +
                             std::to_string(length));
                // out is reused for every filter; ASSERT_EQ compares all length + 1 bytes, type
                // byte included.
                std::vector<std::uint8_t> above, out(length + 1), scratch;
                // Three rows: the first with no row above, then two that have one.
                for (std::size_t y = 0; y < 3; ++y) {
                    std::vector<std::uint8_t> row(length);
                    for (std::size_t x = 0; x < length; ++x) row[x] = fill(x, y, random());
                    std::vector<std::uint8_t> expected[5];
                    for (int f = 0; f < 5; ++f) {
                        expected[f] = reference(f, row, above, bpp);
                        PNGFilterRow(static_cast<PNGFilter>(f), row, above, bpp, out.data());
                        ASSERT_EQ(out, expected[f]) << "filter " << f << ", row " << y;
                    }
                    // Strict less-than keeps the lowest-numbered filter on ties; on the first flat
                    // row of 200, None and Up cost 56 a byte, while Sub and Paeth cost 56 only for
                    // the first bpp bytes, so Sub wins.
                    int choice = 0;
                    for (int f = 1; f < 5; ++f)
                        if (measure(expected[f]) < measure(expected[choice])) choice = f;
                    // The adaptive call must both return that filter and leave that filter's row
                    // in out.
                    ASSERT_EQ(static_cast<int>(PNGFilterRowAdaptive(row, above, bpp, out.data(), scratch)), choice)
                        << "row " << y;
                    ASSERT_EQ(out, expected[choice]) << "row " << y;
                    // The next row is filtered against this raw row.
                    above = row;
                }
            }
}

// The encoder codes the per-row choice and the unfiltered rows and keeps the
// smaller stream: a smooth gradient favours the filters; fine noise of four
// grey levels favours no filter, though the per-row measure picks one (its
// differences spread over seven values). Either stream must decode exactly.
TEST(Flate, EncoderKeepsTheSmallerOfFilteredAndUnfilteredRows) {
    // Rows of 240 one-byte grey pixels, 40 rows high.
    constexpr std::size_t kWidth = 240, kHeight = 40;
    struct Case {
        const char* name;
        bool unfilteredSmaller;
    } const cases[] = {{"gradient", false}, {"four-level noise", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::uint8_t>> rows(kHeight, std::vector<std::uint8_t>(kWidth));
        std::uint32_t seed = 12345;
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The noise keeps two bits of each generator step, so values are 0 to 3; the
                // gradient x + 2y wraps to a byte past 255.
                rows[y][x] = c.unfilteredSmaller ? static_cast<std::uint8_t>((seed >> 16) & 3)
                                                 : static_cast<std::uint8_t>(x + 2 * y);
            }
        std::vector<std::uint8_t> adaptive, unfiltered, previous, scratch;
        for (const auto& row : rows) {
            const std::size_t at = adaptive.size();
            adaptive.resize(at + kWidth + 1);
            // A step of 1 for 8-bit grey; the adaptive rows and the rows with type byte 0 are
            // built side by side to size both candidate streams.
            PNGFilterRowAdaptive(row, previous, 1, adaptive.data() + at, scratch);
            unfiltered.push_back(0);
            unfiltered.insert(unfiltered.end(), row.begin(), row.end());
            previous = row;
        }
        const std::size_t adaptiveSize = FlateCompress(adaptive).size();
        const std::size_t unfilteredSize = FlateCompress(unfiltered).size();
        // Confirms that each case favours the side it names before the encoder is tested; both
        // sizes print on failure.
        EXPECT_EQ(unfilteredSize < adaptiveSize, c.unfilteredSmaller) << adaptiveSize << " " << unfilteredSize;

        FlateImageEncoder encoder(kWidth, 1, kHeight);
        for (const auto& row : rows) encoder.AddRow(row.data());
        const auto stream = encoder.Finish();
        // The encoder's stream must be exactly as long as the smaller of the two candidates built
        // above.
        EXPECT_EQ(stream.size(), std::min(adaptiveSize, unfilteredSize));
        // Whichever stream the encoder kept, libpng must recover the raw rows.
        EXPECT_EQ(DecodePng(MakePng(static_cast<int>(kWidth), static_cast<int>(kHeight), 8, 0, stream)), rows);
    }
}

}  // namespace
}  // namespace pressmark
