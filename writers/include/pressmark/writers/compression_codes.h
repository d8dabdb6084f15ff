#pragma once
// The compression codes of the document writers: the values of the parameter
// record's PDFCompression and PSCompression. Only the writers read them; the
// record's defaults (Group 4 for both) are set where the record is, and a
// writers test holds them to these names.
#include <cstdint>

namespace pressmark {

// Values of TImageParams::PDFCompression: the codes the PDF writer takes.
enum TPDFCompressionCode : std::uint8_t {
    pdfNone = 0,       // 1-bit uncompressed; 24-bit uncompressed RGB
    pdfRunLength = 1,  // 1-bit PackBits; 24-bit uncompressed RGB
    pdfG4 = 2,         // 1-bit CCITT Group 4; 24-bit uncompressed RGB
    pdfG3TwoD = 3,     // 1-bit CCITT Group 3 2-D; 24-bit uncompressed RGB
    pdfJpeg = 4,       // 1-bit treated as 3; 24-bit JPEG
    pdfLZW = 5,        // LZW for both
    pdfFlate = 6,      // Flate with PNG predictors for both (lossless colour)
    pdfAuto = 7,       // per page: 1-bit G4, indexed Flate, Flate or JPEG (see page_coding.h)
};

// Values of TImageParams::PSCompression: the codes the PostScript writer takes.
enum TPSCompressionCode : std::uint8_t {
    psRunLength = 0,
    psG4 = 1,
    psG3TwoD = 2,
    psJpeg = 3,
    psLZW = 4,    // LZW for both kinds of page
    psFlate = 5,  // Flate with PNG predictors; makes the document LanguageLevel 3
    psAuto = 6,   // per page, as pdfAuto; a page coded with Flate makes the document LanguageLevel 3
};

}  // namespace pressmark
