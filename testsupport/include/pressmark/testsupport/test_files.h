#pragma once
// Files for tests that convert: BMP files written by hand (so the inputs do
// not come from the code under test), text files, and running programs and
// the independent PDF checkers (poppler, qpdf) on what was written.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pressmark/testsupport/run_program.h"
#include "pressmark/testsupport/temp_folder.h"

namespace pressmark::testing {

// A 24-bit bottom-up BMP whose pixel (x, y), y = 0 the top row, is bgr(x, y).
template <typename Colour>
void WriteBmpPixels(const std::filesystem::path& path, int width, int height, Colour bgr) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<std::uint8_t> file(54 + imageBytes, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, imageBytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 3> c = bgr(x, y);
            for (int k = 0; k < 3; ++k) file[54 + (height - 1 - y) * rowBytes + x * 3 + k] = c[k];
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// A 24-bit bottom-up BMP of width x height filled with one colour (B, G, R).
inline void WriteBmp(const std::filesystem::path& path, int width, int height,
                     std::array<std::uint8_t, 3> bgr = {0x20, 0x80, 0xE0}) {
    WriteBmpPixels(path, width, height, [bgr](int, int) { return bgr; });
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The whole file (empty when it cannot be read).
inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Page count by poppler's pdfinfo, or -1 when it does not read the file.
inline int PdfPageCount(const std::filesystem::path& pdf) {
    const auto info = RunProgram({"pdfinfo", pdf}, Stderr::Discard);
    if (info.status != 0) return -1;
    const auto at = info.output.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.output.substr(at + 6));
}

// qpdf's structural check passes.
inline bool QpdfAccepts(const std::filesystem::path& pdf) {
    return RunProgram({"qpdf", "--check", pdf}, Stderr::Discard).succeeded();
}

}  // namespace pressmark::testing
