// Defaults of the parameter record and the progress report.
#include "pressmark/imaging/image_params.h"

#include <cmath>

#include "pressmark/imaging/lzw.h"

namespace pressmark {

// Reset copies this into each record's LZWCompressor, so assigning another function here changes
// what every later Reset installs.
TLZWCompressor DefaultLZWCompressor = LZWCompress;

void TProgressRecord::Report(std::int32_t rows) const {
    // Does nothing without a callback; the percentage is truncated toward zero, so 3 rows at 33.3
    // per row report 99, not 100.
    if (OnProgress) OnProgress(Sender, static_cast<int>(std::trunc(rows * PercentPerRow)));
}

void TImageParams::Reset() {
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    LZWCompressor = DefaultLZWCompressor;
    JpegColorSpace = jpegYCbCr;
    JpegQuality = 80;
    PSPaperWidth = 595;  // A4 in points
    PSPaperHeight = 842;
    PSCompression = 1;  // Group 4 (psG4 in the writers)
    PSTitle = "No Title";
    PDFPaperWidth = 595;
    PDFPaperHeight = 842;
    PDFCompression = 2;  // Group 4 (pdfG4 in the writers)
    PDFTitle.clear();
    PDFAuthor.clear();
    PDFSubject.clear();
    PDFKeywords.clear();
    PDFCreator.clear();
    PDFProducer.clear();
    PagePosition = kPlaceTopLeft;
    PSMediaName.clear();

    // The JPEG encoder maps 0 to libjpeg's accurate integer DCT; values outside 0 to 2 keep
    // libjpeg's default method.
    JpegDctMethod = 0;
    JpegOptimalHuffman = 0;
    JpegSmoothing = 0;
    JpegProgressive = 0;
    JpegMarkers.clear();
    // The JPEG encoder also writes 300 for a dpi of 0, and keeps only the low 16 bits of any other
    // value.
    HorizontalDpi = 300;
    VerticalDpi = 300;
    JpegChroma = jpegChroma420;
    LastPageCoding.clear();
    LastPageBytes = 0;
    LastPageJpegQuality = 0;

    ImageWidth = 0;
    ImageHeight = 0;
    ColorMap.clear();
    ColorMapCount = 0;
    BmpHeaderKind = 0;
    BmpRunLength = false;
    LastFileName.clear();
    LastFileType = 0;
    NativePixelFormat = false;
    LastReadError.clear();
}

}  // namespace pressmark
