#pragma once
// The papers the conversion program offers, in points, and the writers' codes
// each of its compression choices selects, row for row with the program's
// lists (whose item texts are the program's own, in app/core's tables).
#include <array>
#include <cstdint>

#include "pressmark/imaging/image_params.h"
#include "pressmark/writers/compression_codes.h"

namespace pressmark {

struct TPaperSize {
    std::int32_t Width;  // points (1/72 inch)
    std::int32_t Height;
};

// A0, A1, A2, A3, A4, A5, A6, B5, letter, legal, ledger, 11 x 17 in.
inline constexpr std::array<TPaperSize, 12> PaperSizes{{
    {2380, 3368},
    {1684, 2380},
    {1190, 1684},
    {842, 1190},
    {595, 842},
    {421, 595},
    {297, 421},
    {501, 709},
    {612, 792},
    {612, 1008},
    {1224, 792},
    {792, 1224},
}};
inline constexpr std::size_t DefaultPaperIndex = 4;  // A4, the writers' default paper
static_assert(PaperSizes[DefaultPaperIndex].Width == 595 && PaperSizes[DefaultPaperIndex].Height == 842);

// The codes one compression choice selects in each writer (the codes
// themselves are TPDFCompressionCode and TPSCompressionCode).
struct TCompressionChoice {
    std::uint8_t PDFCode;
    std::uint8_t PSCode;
};

// Run-length, G3 fax, G4 fax, JPEG, LZW, Flate, automatic (per page). The
// first four are the original list; later choices are only ever appended, so
// that a stored item index keeps its meaning.
inline constexpr std::array<TCompressionChoice, 7> CompressionChoices{{
    {pdfRunLength, psRunLength},
    {pdfG3TwoD, psG3TwoD},
    {pdfG4, psG4},
    {pdfJpeg, psJpeg},
    {pdfLZW, psLZW},
    {pdfFlate, psFlate},
    {pdfAuto, psAuto},
}};

}  // namespace pressmark
