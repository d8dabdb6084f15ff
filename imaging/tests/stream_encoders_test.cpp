// PackBits, ASCII85, LZW and the pixel-order helpers: the worked examples
// byte for byte, and larger inputs decoded back by qpdf and mutool.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "pressmark/imaging/ascii85.h"
#include "pressmark/imaging/byte_sink.h"
#include "pressmark/imaging/image_params.h"
#include "pressmark/imaging/lzw.h"
#include "pressmark/imaging/packbits.h"
#include "pressmark/imaging/pixel_order.h"
#include "test_support.h"

namespace pressmark {
namespace {

using testing::Bytes;

Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }
// Bytes 0, 1, 2 and on, wrapping after 255, so no two neighbours are equal and PackBits must write
// literals.
Bytes Distinct(std::size_t n) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes PackBits(const Bytes& in) {
    // Guard bytes after the worst case show any write past it.
    Bytes out(PackBitsMaxEncodedSize(in.size()) + 16, 0xEE);
    // The encoder returns how many bytes it wrote; the checks require that count within the worst
    // case and all 16 guard bytes past it still 0xEE.
    const std::size_t n = PackBitsEncode(in.data(), in.size(), out.data());
    EXPECT_LE(n, PackBitsMaxEncodedSize(in.size()));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(PackBitsMaxEncodedSize(in.size())), out.end(),
                            [](std::uint8_t b) { return b == 0xEE; }));
    out.resize(n);
    return out;
}

// counter, when given, receives what ASCII85Encode leaves in its last argument; in the worked
// examples that equals the group characters on the current line, the terminator not counted.
Bytes ASCII85(const Bytes& in, std::int64_t* counter = nullptr) {
    Bytes out(ASCII85MaxEncodedSize(in.size()));
    std::int64_t count = 0;
    out.resize(ASCII85Encode(in.data(), in.size(), out.data(), count));
    if (counter) *counter = count;
    return out;
}

// Feeds `in` to the LZW compressor in pieces of the given sizes (the rest in one).
Bytes LZW(const Bytes& in, std::initializer_list<std::size_t> pieces = {}) {
    MemorySink sink;
    LZWEncoderState* state = nullptr;
    LZWStateGuard guard(state);
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        // Each piece is clipped to what is left and empty pieces are skipped, so a list longer
        // than the input still sends each byte exactly once.
        piece = std::min(piece, in.size() - at);
        if (piece == 0) continue;
        LZWCompress(in.data() + at, piece, sink, state);
        at += piece;
    }
    if (at < in.size()) LZWCompress(in.data() + at, in.size() - at, sink, state);
    // A call with no data ends the code stream; the check after it expects the state to be null
    // again.
    LZWCompress(nullptr, 0, sink, state);
    EXPECT_EQ(state, nullptr);
    return sink.release();
}

TEST(PackBits, WorkedExamples) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    };
    // A header n from 0 to 127 copies the next n + 1 bytes, a header 257 - n (0xFF for 2, 0x81 for
    // 128) repeats the next byte n times, and 0x80 ends the data; three Cs after A B end the
    // literal with one C and leave a run of two, while two Cs before D are split between two
    // literals.
    const Case cases[] = {
        {"one byte", {0x41}, {0x00, 0x41, 0x80}},
        {"two equal", {0x41, 0x41}, {0xFF, 0x41, 0x80}},
        {"two different", {0x41, 0x42}, {0x01, 0x41, 0x42, 0x80}},
        {"literal then run of 3", {0x41, 0x42, 0x43, 0x43, 0x43}, {0x02, 0x41, 0x42, 0x43, 0xFF, 0x43, 0x80}},
        {"pair split", {0x41, 0x42, 0x43, 0x43, 0x44}, {0x02, 0x41, 0x42, 0x43, 0x01, 0x43, 0x44, 0x80}},
        {"130 equal", Repeat(0x41, 130), {0x81, 0x41, 0xFF, 0x41, 0x80}},
        {"130 distinct", Distinct(130), Concat({{0x7F}, Distinct(128), {0x01, 128, 129}, {0x80}})},
        {"empty", {}, {0x80}},
    };
    for (const auto& c : cases) EXPECT_EQ(PackBits(c.in), c.out) << c.name;
}

TEST(ASCII85, WorkedExamples) {
    struct Case {
        const char* name;
        Bytes in;
        std::string out;
        std::int64_t counter;
    };
    Bytes sixty(60), fiftySix(56);
    for (std::size_t i = 0; i < 60; ++i) sixty[i] = static_cast<std::uint8_t>(i + 1);
    std::copy_n(sixty.begin(), 56, fiftySix.begin());
    std::int64_t counter = 0;
    // The first 75 characters of the encoder's own output for 60 bytes are its 15 groups of 5; the
    // case checks what follows them, a line break and then the terminator.
    const std::string sixtyText = std::string(reinterpret_cast<const char*>(ASCII85(sixty).data()), 75);
    // Four zero bytes become z, and a final group of n bytes gives n + 1 characters, so one 0xFF
    // gives 2 and the two bytes after the six zeros' z give 3.
    const Case cases[] = {
        {"four zeros", {0, 0, 0, 0}, "z~>\r\n", 1}, {"00 00 00 01", {0, 0, 0, 1}, "!!!!\"~>\r\n", 5},
        {"single FF", {0xFF}, "rr~>\r\n", 2},       {"six zeros", Bytes(6, 0), "z!!!~>\r\n", 4},
        {"Man ", Text("Man "), "9jqo^~>\r\n", 5},   {"60 bytes: one full line", sixty, sixtyText + "\r\n~>\r\n", 75},
    };
    for (const auto& c : cases) {
        const Bytes out = ASCII85(c.in, &counter);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.name;
        EXPECT_EQ(counter, c.counter) << c.name;
    }
    // 56 bytes are 14 groups, 70 characters, under the 75 that forces a break, so the only newline
    // is the terminator's.
    const Bytes out56 = ASCII85(fiftySix);
    ASSERT_EQ(out56.size(), 74u);
    EXPECT_EQ(std::string(out56.begin() + 70, out56.end()), "~>\r\n");
    EXPECT_EQ(std::count(out56.begin(), out56.end(), '\n'), 1);
}

TEST(ASCII85, ZeroGroupsLengthenALine) {
    // 14 "z" groups then five-character groups: the break comes at >= 75.
    Bytes in(14 * 4, 0);
    for (int i = 0; i < 16; ++i) in.insert(in.end(), {1, 2, 3, 4});
    const Bytes out = ASCII85(in);
    const std::string text(out.begin(), out.end());
    // 14 z characters and 12 groups reach 74, below 75; the 13th group brings the line to 79 and
    // the break follows it.
    EXPECT_EQ(text.find("\r\n"), 14u + 13 * 5);  // 79 characters
}

TEST(LZW, OneByteGivesTheHandDerivedCodes) {
    // 9-bit codes 256, 65, 257: 100000000 001000001 100000001 + 5 zero bits.
    EXPECT_EQ(LZW({0x41}), (Bytes{0x80, 0x10, 0x60, 0x20}));
}

TEST(LZW, DefaultCompressorOfANewRecordIsLZWCompress) { EXPECT_EQ(TImageParams().LZWCompressor, &LZWCompress); }

TEST(PixelOrder, SwapAndCopyReverseEachPixel) {
    Bytes buffer{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes expected{3, 2, 1, 6, 5, 4, 9, 8, 7};
    Bytes copy(9);
    // The count is in pixels of 3 bytes, so 9 bytes reverse as three triples; the copy leaves its
    // source intact for the in-place swap below.
    CopyBGRToRGB(copy.data(), buffer.data(), 3);
    EXPECT_EQ(copy, expected);
    SwapBGRToRGB(buffer.data(), 3);
    EXPECT_EQ(buffer, expected);
}

// ---------------------------------------------------------------------------
// Independent decoders: the encoded bytes become the stream of a minimal PDF
// that qpdf and mutool decode with their own filters.

Bytes MinimalPdf(const std::string& filter, const Bytes& data) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Objects are numbered from 1 in the order written, and each one's byte offset is kept for the
    // cross-reference table.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [] /Count 0 >>");
    // Object 3 holds the encoded bytes; /Length counts only the data, not the newline before
    // endstream.
    object("<< /Length " + std::to_string(data.size()) + " /Filter /" + filter + " >>\nstream\n" +
           std::string(data.begin(), data.end()) + "\nendstream");
    const std::size_t xref = pdf.size();
    // Entry 0 heads the free list; each entry must be exactly 20 bytes, which the %010zu format
    // with its trailing space and newline gives, and /Size 4 covers objects 0 to 3.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Text(pdf);
}

struct Decoded {
    Bytes qpdf;
    Bytes mutool;
};
Decoded DecodeWithPeers(const std::string& filter, const Bytes& encoded) {
    testing::TempFolder dir;
    const auto file = dir / "stream.pdf";
    testing::WriteFile(file, MinimalPdf(filter, encoded));
    bool okQpdf = false, okMutool = false;
    Decoded d;
    // Both decoders print the filtered data of object 3 on standard output; a nonzero exit status
    // fails the test through the ok flags, with the filter named.
    d.qpdf = testing::RunCapture({"qpdf", "--show-object=3", "--filtered-stream-data", file}, &okQpdf);
    d.mutool = testing::RunCapture({"mutool", "show", "-b", file, "3"}, &okMutool);
    EXPECT_TRUE(okQpdf) << filter;
    EXPECT_TRUE(okMutool) << filter;
    return d;
}

// A fixed seed gives the same bytes on each run with the same standard library; values lie in
// 0..alphabet-1, so a small alphabet gives many short repeats.
Bytes RandomBytes(std::size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> draw(0, alphabet - 1);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(draw(engine));
    return v;
}

// Text-like input with long repeats, so that the table grows through every width.
Bytes Compressible(std::size_t n) {
    Bytes v(n);
    // The 16-character pattern is XORed with (i / 997) & 3, so the text moves through four
    // variants, changing every 997 bytes.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>("slide 800 x 600 "[i % 16] ^ ((i / 997) & 3));
    return v;
}

struct PeerCase {
    const char* name;
    Bytes input;
};
// One byte gives the shortest stream; random bytes give the LZW table little to reuse, so it
// fills; the mixed case crosses the 128-byte limits of PackBits runs and literals.
std::vector<PeerCase> PeerCases() {
    return {
        {"one byte", {0x41}},
        {"rows of a page", Compressible(30000)},
        {"random 6000 (clears the LZW table)", RandomBytes(6000, 1)},
        {"runs and literals", Concat({Repeat(0, 300), Distinct(256), Repeat(0xFF, 129), RandomBytes(500, 2, 3)})},
    };
}

TEST(PeerDecoders, PackBitsDecodesBackExactly) {
    for (const auto& c : PeerCases()) {
        // The encoded bytes go through two independent decoders, and each must return the input
        // exactly.
        const Decoded d = DecodeWithPeers("RunLengthDecode", PackBits(c.input));
        EXPECT_EQ(d.qpdf, c.input) << c.name;
        EXPECT_EQ(d.mutool, c.input) << c.name;
    }
}

TEST(PeerDecoders, ASCII85DecodesBackExactly) {
    for (const auto& c : PeerCases()) {
        const Decoded d = DecodeWithPeers("ASCII85Decode", ASCII85(c.input));
        EXPECT_EQ(d.qpdf, c.input) << c.name;
        EXPECT_EQ(d.mutool, c.input) << c.name;
    }
}

TEST(PeerDecoders, LZWDecodesBackExactlyInOneOrManyCalls) {
    for (const auto& c : PeerCases()) {
        // The empty list sends the input in one call; the other splits it into 1, 1, 7, 2400, 1
        // and 3000 bytes plus the rest, so the state is carried across calls; the message counts
        // the list plus one whatever the clipping.
        for (const auto& pieces : {std::initializer_list<std::size_t>{}, {1, 1, 7, 2400, 1, 3000}}) {
            const Decoded d = DecodeWithPeers("LZWDecode", LZW(c.input, pieces));
            EXPECT_EQ(d.qpdf, c.input) << c.name << " in " << pieces.size() + 1 << " calls";
            EXPECT_EQ(d.mutool, c.input) << c.name << " in " << pieces.size() + 1 << " calls";
        }
    }
}

TEST(LZW, PiecesDoNotChangeTheCodeStream) {
    const Bytes input = RandomBytes(9000, 3, 16);
    // Splitting must not change a single output byte: the pieced stream must equal the one-call
    // stream, here over a 16-value alphabet that gives longer matches.
    EXPECT_EQ(LZW(input, {5, 4000, 1, 1, 17}), LZW(input));
}

}  // namespace
}  // namespace pressmark
