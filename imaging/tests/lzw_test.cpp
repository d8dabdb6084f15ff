// The LZW compressor against a plain, slow transcription of the coder it must
// reproduce bit for bit: the 5003-slot table probed exactly as the classic
// Unix compress does, including its habit of ending a probe chain at the
// stored key 0 (the string "00 00"). The production coder answers most
// lookups from a faster table of its own, so these tests feed both the inputs
// where the two could part: long zero runs, table clears, every chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "pressmark/imaging/byte_sink.h"
#include "pressmark/imaging/lzw.h"

namespace pressmark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Step by step as the coder is defined; no shortcuts, so that it is easy to
// check by reading.
class ReferenceLZW {
public:
    int evictions = 0;

    Bytes Compress(const Bytes& in) {
        keys_.fill(-1);
        codes_.fill(0);
        ent_ = in[0];
        WriteCode(256);
        for (std::size_t i = 1; i < in.size(); ++i) Step(in[i]);
        WriteCode(ent_);
        WriteCode(257);
        return out_;
    }

private:
    void Step(int c) {
        const std::int32_t key = c * 4096 + ent_;
        int index = (c << 4) ^ ent_;
        if (keys_[index] == key) {
            ent_ = codes_[index];
            return;
        }
        if (keys_[index] != -1) {
            const int step = index == 0 ? 1 : 5003 - index;
            do {
                index -= step;
                if (index < 0) index += 5003;
                if (keys_[index] == key) {
                    ent_ = codes_[index];
                    return;
                }
            } while (keys_[index] > 0);
        }
        WriteCode(ent_);
        ent_ = c;
        if (next_ >= 4094) {
            keys_.fill(-1);
            next_ = 258;
            clearPending_ = true;
            WriteCode(256);
        } else {
            if (keys_[index] == 0) ++evictions;  // "00 00" leaves the table
            keys_[index] = key;
            codes_[index] = static_cast<std::uint16_t>(next_++);
        }
    }

    void WriteCode(int code) {
        for (int bit = width_ - 1; bit >= 0; --bit) {
            current_ = static_cast<std::uint8_t>(current_ << 1 | ((code >> bit) & 1));
            if (++used_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                used_ = 0;
            }
        }
        if (clearPending_) {
            width_ = 9;
            maxCode_ = 511;
            clearPending_ = false;
        } else if (next_ > maxCode_ - 1) {
            ++width_;
            maxCode_ = width_ >= 12 ? 4095 : (1 << width_) - 1;
        }
        if (code == 257 && used_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(current_ << (8 - used_)));
            used_ = 0;
        }
    }

    std::array<std::int32_t, 5003> keys_{};
    std::array<std::uint16_t, 5003> codes_{};
    int ent_ = 0;
    int next_ = 258;
    int width_ = 9;
    int maxCode_ = 511;
    bool clearPending_ = false;
    Bytes out_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

// Records every write so that the 254-byte buffering is checked as well.
class RecordingSink : public ByteSink {
public:
    std::size_t write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        sizes.push_back(data.size());
        return data.size();
    }
    std::uint64_t position() const override { return bytes.size(); }
    Bytes bytes;
    std::vector<std::size_t> sizes;
};

// Production coder, fed in chunks drawn from `rng` (one chunk when rng is null).
RecordingSink Production(const Bytes& in, std::mt19937* rng = nullptr, std::size_t maxChunk = 0) {
    RecordingSink sink;
    LZWEncoderState* state = nullptr;
    LZWStateGuard guard(state);
    std::size_t at = 0;
    while (at < in.size()) {
        std::size_t n = in.size() - at;
        if (rng) n = std::min(n, std::uniform_int_distribution<std::size_t>(1, maxChunk)(*rng));
        LZWCompress(in.data() + at, n, sink, state);
        at += n;
    }
    LZWCompress(nullptr, 0, sink, state);
    EXPECT_EQ(state, nullptr);
    return sink;
}

Bytes Random(std::size_t n, std::uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(byte(rng));
    return v;
}

// Runs of random lengths, zero runs among them: the string "00 00" enters the
// table, is pushed out by later strings and enters again.
Bytes Runs(std::size_t n, std::uint32_t seed, int zeroShare) {
    std::mt19937 rng(seed);
    Bytes v;
    while (v.size() < n) {
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
        const std::uint8_t b = pick < zeroShare ? 0 : static_cast<std::uint8_t>(rng());
        const std::size_t len = std::uniform_int_distribution<std::size_t>(1, pick % 3 == 0 ? 300 : 6)(rng);
        v.insert(v.end(), std::min(len, n - v.size()), b);
    }
    return v;
}

// A slide-like 24-bit page: flat bands, black text-like specks, a gradient.
Bytes Page(int width, int height, std::uint8_t background) {
    Bytes v;
    std::uint32_t noise = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            std::uint8_t px[3] = {background, background, background};
            if (y < height / 8)
                px[0] = 140, px[1] = 60, px[2] = 20;
            else if (x > width / 2)
                px[0] = static_cast<std::uint8_t>(x), px[1] = static_cast<std::uint8_t>(y / 3), px[2] = 0;
            else if ((noise >> 16) % 5 < 2)
                px[0] = px[1] = px[2] = 0;
            v.insert(v.end(), px, px + 3);
        }
    return v;
}

Bytes WithZeroRuns(Bytes v, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (std::size_t at = 0; at < v.size(); at += std::uniform_int_distribution<std::size_t>(50, 3000)(rng)) {
        const std::size_t len = std::uniform_int_distribution<std::size_t>(2, 40)(rng);
        std::fill_n(v.begin() + static_cast<long>(at), std::min(len, v.size() - at), 0);
    }
    return v;
}

struct Case {
    std::string name;
    Bytes input;
};

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"one byte 00", {0x00}},
        {"two bytes 00 00", {0x00, 0x00}},
        {"zeros 100000", Bytes(100000, 0)},
        {"ones 70000", Bytes(70000, 0xFF)},
        {"random 6000 (one clear)", Random(6000, 1)},
        {"random 200000 (many clears)", Random(200000, 2)},
        {"binary alphabet 150000", Random(150000, 3, 2)},
        {"alphabet of 4 150000", Random(150000, 4, 4)},
        {"page on white", Page(800, 60, 255)},
        {"page on black", Page(800, 60, 0)},
    };
    for (std::uint32_t seed = 10; seed < 16; ++seed) {
        cases.push_back({"runs, zero share 30%, seed " + std::to_string(seed), Runs(120000, seed, 30)});
        cases.push_back(
            {"random with zero runs, seed " + std::to_string(seed), WithZeroRuns(Random(80000, seed), seed)});
        cases.push_back({"alphabet of 3 with zero runs, seed " + std::to_string(seed),
                         WithZeroRuns(Random(60000, seed, 3), seed + 100)});
    }
    std::mt19937 sizes(99);
    for (int i = 0; i < 40; ++i) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 200000)(sizes);
        const auto seed = static_cast<std::uint32_t>(1000 + i);
        cases.push_back(
            {"random " + std::to_string(n) + " bytes, seed " + std::to_string(seed), Random(n, seed, 1 + i * 6)});
    }
    return cases;
}

TEST(LZWDifferential, SameBytesAsTheReferenceCoder) {
    int evictingCases = 0;
    for (const auto& c : Cases()) {
        ReferenceLZW reference;
        const Bytes expected = reference.Compress(c.input);
        evictingCases += reference.evictions > 0;
        const RecordingSink whole = Production(c.input);
        ASSERT_EQ(whole.bytes, expected) << c.name;
        // Full 254-byte writes, then what is left at the end.
        for (std::size_t i = 0; i + 1 < whole.sizes.size(); ++i) ASSERT_EQ(whole.sizes[i], 254u) << c.name;
    }
    // The comparison only proves the stop at key 0 if "00 00" was really
    // pushed out of the table somewhere.
    EXPECT_GE(evictingCases, 5);
}

TEST(LZWDifferential, ChunkingDoesNotChangeTheBytes) {
    std::mt19937 rng(5);
    for (const auto& c : Cases()) {
        const Bytes expected = ReferenceLZW().Compress(c.input);
        for (std::size_t maxChunk : {std::size_t{1}, std::size_t{7}, std::size_t{2400}}) {
            if (maxChunk == 1 && c.input.size() > 20000) continue;  // byte by byte only on the short ones
            ASSERT_EQ(Production(c.input, &rng, maxChunk).bytes, expected) << c.name << ", chunks up to " << maxChunk;
        }
    }
}

// The reference itself, on hand-derived codes: 00 00 00 00 gives the codes
// 256, 0, 258 (the string "00 00" stored as code 258), 0, 257 in 9 bits.
TEST(LZWDifferential, ReferenceMatchesHandDerivedZeroRun) {
    // 100000000 000000000 100000010 000000000 100000001, then zero padding.
    const Bytes expected = {0x80, 0x00, 0x20, 0x40, 0x08, 0x08};
    EXPECT_EQ(ReferenceLZW().Compress({0, 0, 0, 0}), expected);
    EXPECT_EQ(Production({0, 0, 0, 0}).bytes, expected);
}

}  // namespace
}  // namespace pressmark
