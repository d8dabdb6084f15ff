/*
 * Writes raster pages as a PostScript file with DSC comments. PSBeginDocument writes the header
 * and prolog with a LanguageLevel line and a %%Pages line, and records their offsets in a
 * PSDocumentHandle. PSAddPage encodes a page first, then seeks back to patch those lines in place,
 * then writes the page's drawing lines and ASCII85 data at the handle's append offset.
 * PSEndDocument writes the trailer there. Patching in place works because each replacement line
 * has the same length as the line it overwrites.
 */
#include "pressmark/writers/ps_document.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "coded_images.h"
#include "encoded_runs.h"
#include "pressmark/imaging/jpeg_encoder.h"
#include "pressmark/writers/compression_codes.h"
#include "pressmark/writers/page_fit.h"
#include "pressmark/writers/paper_sizes.h"

#include "ps_marks.h"

namespace pressmark {
namespace {

// The count is padded with spaces to this width, so every rewritten %%Pages line is 15 characters
// before its CR LF and covers the old line exactly: a count of 3 becomes "%%Pages: 3     ".
constexpr std::size_t kPagesFieldWidth = 6;
constexpr std::string_view kPagesPrefix = "%%Pages: ";

std::string PagesLine(std::int64_t count) {
    std::string field = std::to_string(count);
    if (field.size() < kPagesFieldWidth) field.append(kPagesFieldWidth - field.size(), ' ');
    return std::string(kPagesPrefix) + field;
}

// The header promises Clean7Bit data, so the date uses the fixed English
// abbreviations rather than a locale's names, which may not be ASCII.
std::string CreationDateText(const TDocumentClock& clock) {
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_year counts from 1900, hence the added 1900; the modulo keeps non-negative fields inside
    // the tables, and at() throws for any other index.
    const std::tm now = clock();
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays.at(now.tm_wday % 7),
                  kMonths.at(now.tm_mon % 12), now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, now.tm_year + 1900);
    return text;
}

// The page count written in the header's field, read back from the file
// itself; text that does not read as a number counts as 1.
std::int64_t ReadPageCount(RandomAccessSink& stream, std::int64_t pagesLine) {
    // 15 bytes cover the 9-character prefix and the 6-character field; the number is parsed from
    // the 5 characters after the prefix with spaces trimmed, so "%%Pages: 12    " yields 12, and a
    // short read yields 1.
    std::array<std::uint8_t, 15> bytes{};
    stream.seek(static_cast<std::uint64_t>(pagesLine));
    const std::size_t got = stream.read(bytes);
    if (got < bytes.size()) return 1;
    std::string_view field(reinterpret_cast<const char*>(bytes.data()) + 9, 5);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Empty text, an out-of-range value or trailing characters such as "1x" all fall back to 1.
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return 1;
    return value;
}

// A 1-bit page asked for JPEG has no 1-bit JPEG form: it is written as a
// JPEG page of a 24-bit copy. Answers the image the page is written from.
TRasterImage& PageSource(TRasterImage& bitmap, const TImageParams& params, std::unique_ptr<TRasterImage>& copy) {
    // The copy is owned by the caller's unique_ptr, so the returned reference stays valid while
    // the caller holds it; every other page is written from the original bitmap.
    if (bitmap.PixelLayout() != plBW1 || params.PSCompression != psJpeg) return bitmap;
    copy = std::make_unique<TRasterImage>();
    copy->Assign(bitmap);
    copy->ChangeLayout(plRGB24);
    return *copy;
}

// The decoding filter of an LZW or Flate page, behind the ASCII85 filter.
std::string LosslessFilter(const TRasterImage& bitmap, std::uint8_t code) {
    if (code == psLZW) return "/LZWDecode filter";
    // Predictor 15 declares PNG row predictors, and the colours, bits and columns come from the
    // same bitmap the Flate encoder read, so the decoder can undo the row filtering.
    return "<< /Predictor 15 /Colors " + std::to_string(FlateColors(bitmap)) + " /BitsPerComponent " +
           std::to_string(FlateBitsPerComponent(bitmap)) + " /Columns " + std::to_string(bitmap.Width()) +
           " >> /FlateDecode filter";
}

// DSC's orientation: landscape when the paper's long edge is horizontal.
bool IsLandscape(std::int32_t paperWidth, std::int32_t paperHeight) { return paperWidth > paperHeight; }

const char* OrientationOf(std::int32_t paperWidth, std::int32_t paperHeight) {
    return IsLandscape(paperWidth, paperHeight) ? "Landscape" : "Portrait";
}

// One page encoded in memory: data holds its ASCII85 text, and count is the figure the encoder
// returned, which goes into %%BeginData.
struct EncodedPage {
    MemorySink data;
    std::int64_t count = 0;
    // An automatically coded page: how it was coded (its data is in `data`).
    std::optional<TCodedPage> coded;
};

bool IsPalettePage(const EncodedPage& page) {
    // Two-colour G4 and indexed Flate pages are drawn through the indexed image operands instead
    // of the plain width, height and matrix lines.
    return page.coded &&
           (page.coded->Coding == TPageCoding::TwoColourG4 || page.coded->Coding == TPageCoding::IndexedFlate);
}

// FlateDecode is the one LanguageLevel 3 filter the writer uses.
bool UsesFlate(const EncodedPage& page, const TImageParams& params) {
    if (page.coded) return page.coded->Coding == TPageCoding::Flate || page.coded->Coding == TPageCoding::IndexedFlate;
    return params.PSCompression == psFlate;
}

// The code whose page lines an automatically coded page shares: a Flate or
// JPEG page is written as those codes write theirs.
TImageParams LineParams(const TImageParams& params, const EncodedPage& page) {
    TImageParams lines = params;
    // Palette codings also map to psFlate here, but WritePageLines tests IsPalettePage first, so
    // the Flate branch never handles them.
    if (page.coded) lines.PSCompression = page.coded->Coding == TPageCoding::Jpeg ? psJpeg : psFlate;
    return lines;
}

// Writes one page's DSC and drawing lines and then its encoded data; params should come from
// LineParams so the branch matches how the page was coded.
void WritePageLines(RandomAccessSink& stream, const TRasterImage& bitmap, const TImageParams& params,
                    const EncodedPage& page, std::int64_t pageNumber, std::int32_t paperWidth, std::int32_t paperHeight,
                    const TPageText* text = nullptr, std::size_t* links = nullptr) {
    const bool palette = IsPalettePage(page);
    const std::string w = std::to_string(bitmap.Width());
    const std::string h = std::to_string(bitmap.Height());
    const bool oneBit = bitmap.PixelLayout() == plBW1;
    std::int32_t sw = 0, sh = 0;
    // sw and sh receive the image's size on the paper, and PlaceOnPaper then positions that box
    // according to PagePosition.
    FitImageToPaper(bitmap.Width(), bitmap.Height(), paperWidth, paperHeight, sw, sh);

    const TPagePlacement place = PlaceOnPaper(sw, sh, paperWidth, paperHeight, params.PagePosition);

    WriteLine(stream, "%%Page: " + std::to_string(pageNumber) + " " + std::to_string(pageNumber));
    // Only landscape paper with a named medium gets this comment, the same rule PSBeginDocument
    // uses for %%Orientation.
    if (!params.PSMediaName.empty() && IsLandscape(paperWidth, paperHeight))
        WriteLine(stream, std::string("%%PageOrientation: ") + OrientationOf(paperWidth, paperHeight));
    // Marks come before translate and scale, so their coordinates stay in default user space;
    // image is the placed box they map into, and links counts each link written.
    if (text != nullptr && links != nullptr) {
        const TImageRect image{double(place.Left), double(place.Bottom), double(sw), double(sh)};
        for (const auto& line : PSPageMarks(*text, pageNumber, image, *links)) WriteLine(stream, line);
    }
    // Moving the origin to the box's top and scaling y by -sh puts the image's first row at the
    // top of the box under the unit-square matrix below.
    WriteLine(stream, std::to_string(place.Left) + " " + std::to_string(place.Bottom + sh) + " translate");
    WriteLine(stream, std::to_string(sw) + " -" + std::to_string(sh) + " scale");
    if (!palette) {
        // Width, height and bits per component for the image operator: 1 for 1-bit pages, 8
        // otherwise.
        WriteLine(stream, w + " " + h + " " + (oneBit ? "1" : "8"));
        WriteLine(stream, "[ " + w + " 0 0 " + h + " 0 0 ]");
    }

    const std::string dataBegin = "%%BeginData:      " + std::to_string(page.count) + " ASCII Bytes";
    const std::string faxParms = " /BlackIs1 true /Columns " + w + " /Rows " + h +
                                 " /EndOfLine false /Uncompressed true /EncodedByteAlign false"
                                 " /EndOfBlock false >> /CCITTFaxDecode filter";
    std::string_view imageOperator = "image";
    if (palette) {
        WriteLine(stream, PSIndexedImageOperands(*page.coded));
        WriteLine(stream, dataBegin);
    } else if (oneBit && params.PSCompression == psG4) {
        // K -1 selects pure two-dimensional Group 4 coding and K 1 mixed Group 3; BlackIs1 true
        // makes 1 bits decode as black.
        WriteLine(stream, "currentfile /ASCII85Decode filter << /K -1" + faxParms);
        WriteLine(stream, dataBegin);
    } else if (oneBit && params.PSCompression == psG3TwoD) {
        WriteLine(stream, "currentfile /ASCII85Decode filter << /K 1" + faxParms);
        WriteLine(stream, dataBegin);
    } else if (oneBit && (params.PSCompression == psLZW || params.PSCompression == psFlate)) {
        WriteLine(stream, "currentfile /ASCII85Decode filter " + LosslessFilter(bitmap, params.PSCompression));
        WriteLine(stream, dataBegin);
    } else if (oneBit) {
        // A 1-bit page with any other code is run-length coded, as EncodeOneBitRunLength writes
        // it.
        WriteLine(stream, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
        WriteLine(stream, dataBegin);
    } else if (params.PSCompression == psLZW || params.PSCompression == psFlate) {
        // One data source for all three colours: colorimage with false.
        WriteLine(stream, "currentfile /ASCII85Decode filter " + LosslessFilter(bitmap, params.PSCompression));
        WriteLine(stream, "false 3");
        WriteLine(stream, dataBegin);
        imageOperator = "colorimage";
    } else if (params.PSCompression == psJpeg) {
        // JPEG data is decoded by DCTDecode with an empty parameter dictionary and, as in the
        // lossless case, fed as one interleaved RGB source.
        WriteLine(stream, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
        WriteLine(stream, "false 3");
        WriteLine(stream, dataBegin);
        imageOperator = "colorimage";
    } else {
        // Three strings one row wide and three procedures, each reading one channel's row through
        // a new decode filter on currentfile; true 3 has colorimage call them in turn, which is
        // why EncodeColourRunLength writes each row's red, green and blue runs in that order.
        for (const char* channel : {"r", "g", "b"})
            WriteLine(stream, std::string("/") + channel + "str " + w + " string def");
        for (const char* channel : {"r", "g", "b"})
            WriteLine(stream, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + channel +
                                  "str readstring pop}");
        WriteLine(stream, "true 3");
        WriteLine(stream, dataBegin);
        imageOperator = "colorimage";
    }
    WriteLine(stream, imageOperator);
    // The data follows the operator line directly, so the interpreter reads it from currentfile.
    WriteAll(stream, page.data.data());
    WriteLine(stream, "%%EndData");
    WriteLine(stream, "showpage");
}

// psAuto pages are coded by CodePageAutomatically, and the chosen bits and colours are copied into
// params for the caller; coded.Data is cleared once it is in ASCII85, so the raw bytes are not
// kept beside the text.
EncodedPage EncodePage(TRasterImage& bitmap, TImageParams& params, TProgressRecord& progress) {
    EncodedPage page;
    const bool oneBit = bitmap.PixelLayout() == plBW1;
    if (params.PSCompression == psAuto) {
        TCodedPage coded = CodePageAutomatically(bitmap, params);
        params.BitsPerSample = coded.BitsPerComponent;
        params.SamplesPerPixel = coded.Colors;
        RecordPageCoding(params, PageCodingName(coded.Coding), coded.Data.size(), coded.JpegQuality);
        page.count = AppendASCII85Run(page.data, coded.Data);
        coded.Data = {};
        page.coded = std::move(coded);
        return page;
    }
    // Every other code goes through PSEncodePageImage, which also sets the bits and samples in
    // params.
    page.count = PSEncodePageImage(page.data, bitmap, params, progress);
    RecordPageCoding(params, PSCodingName(params.PSCompression, oneBit), static_cast<std::uint64_t>(page.count));
    return page;
}

// 1-bit, run-length: all rows as one PackBits run, reported row by row.
std::int64_t EncodeOneBitRunLength(MemorySink& memory, TRasterImage& bitmap, TProgressRecord& progress) {
    // Rows pack 8 pixels per byte: a 1000-pixel row takes 125 bytes and a 1001-pixel row 126, and
    // only those bytes of each row are copied.
    const std::size_t rowBytes = (static_cast<std::size_t>(bitmap.Width()) + 7) / 8;
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(bitmap.Height()));
    for (std::int32_t r = 0; r < bitmap.Height(); ++r) {
        std::copy_n(bitmap.RowAddress(r), rowBytes, rows.begin() + static_cast<std::ptrdiff_t>(rowBytes * r));
        progress.Report(r);
    }
    // The whole page is one PackBits run and one ASCII85 run, read by a single RunLengthDecode
    // filter.
    return AppendASCII85Run(memory, PackBitsRun(rows.data(), rows.size()));
}

// 24-bit, run-length: each row's red, green and blue samples as three runs
// of their own, matching the three data procedures of the page.
std::int64_t EncodeColourRunLength(MemorySink& memory, TRasterImage& bitmap, TProgressRecord& progress) {
    const auto width = static_cast<std::size_t>(bitmap.Width());
    std::vector<std::uint8_t> channel(width);
    std::int64_t count = 0;
    for (std::int32_t r = 0; r < bitmap.Height(); ++r) {
        const std::uint8_t* row = bitmap.RowAddress(r);
        for (const std::size_t offset : {2u, 1u, 0u}) {  // red, green, blue in a BGR pixel
            for (std::size_t x = 0; x < width; ++x) channel[x] = row[3 * x + offset];
            count += AppendASCII85Run(memory, PackBitsRun(channel.data(), channel.size()));
        }
        progress.Report(r);
    }
    return count;
}

}  // namespace

// Every line ends in CR LF.
void WriteLine(ByteSink& Stream, std::string_view Text) {
    WriteAll(Stream, Text);
    WriteAll(Stream, "\r\n");
}

std::unique_ptr<PSDocumentHandle> PSBeginDocument(RandomAccessSink& Stream, const TImageParams& Params,
                                                  const TDocumentClock& Clock, const TPSDocumentMarks* Marks) {
    auto handle = std::make_unique<PSDocumentHandle>();
    WriteLine(Stream, "%!PS-Adobe-3.0");
    WriteLine(Stream, "%%Creator: Pressmark");
    WriteLine(Stream, "%%Title: " + Params.PSTitle);
    WriteLine(Stream, "%%CreationDate: " + CreationDateText(Clock));
    WriteLine(Stream, "%%DocumentData: Clean7Bit");
    // FlateDecode is a LanguageLevel 3 filter; every other page is Level 2.
    handle->LanguageLevelPosition = static_cast<std::int64_t>(Stream.position());
    handle->LanguageLevel3 = Params.PSCompression == psFlate;
    WriteLine(Stream, handle->LanguageLevel3 ? "%%LanguageLevel: 3" : "%%LanguageLevel: 2");
    // Written with a count of 0; PSAddPage reads the field back and rewrites it for each page.
    handle->PagesLinePosition = static_cast<std::int64_t>(Stream.position());
    WriteLine(Stream, PagesLine(0));
    const std::string width = std::to_string(Params.PSPaperWidth), height = std::to_string(Params.PSPaperHeight);
    // The box is the paper less one point on each axis: 595 by 842 paper gives 0 0 594 841.
    WriteLine(Stream, "%%BoundingBox: 0 0 " + std::to_string(Params.PSPaperWidth - 1) + " " +
                          std::to_string(Params.PSPaperHeight - 1));
    const bool namedMedia = !Params.PSMediaName.empty();
    if (namedMedia) {
        WriteLine(Stream, "%%DocumentMedia: " + Params.PSMediaName + " " + width + " " + height + " 0 () ()");
        // Upright paper needs no orientation comments: it is what readers assume.
        if (IsLandscape(Params.PSPaperWidth, Params.PSPaperHeight))
            WriteLine(Stream,
                      std::string("%%Orientation: ") + OrientationOf(Params.PSPaperWidth, Params.PSPaperHeight));
    }
    WriteLine(Stream, "%%EndComments");
    WriteLine(Stream, "%%BeginProlog");
    WriteLine(Stream, "10 dict begin");
    if (Marks != nullptr) {
        // Recorded so that PSAddPage passes page text through only when the prolog defined
        // pdfmark.
        handle->Marks = true;
        for (const auto& line : PSDocumentMarks(Marks->Title, Marks->Language)) WriteLine(Stream, line);
    }
    WriteLine(Stream, "%%EndProlog");
    if (namedMedia) {
        // Without it a reader lays the page out on its default paper, which
        // cuts short (or leaves blank) any page that is not that paper.
        WriteLine(Stream, "%%BeginSetup");
        WriteLine(Stream, "%%BeginFeature: *PageSize " + Params.PSMediaName);
        WriteLine(Stream, "<< /PageSize [" + width + " " + height + "] >> setpagedevice");
        WriteLine(Stream, "%%EndFeature");
        WriteLine(Stream, "%%EndSetup");
    }
    // Pages start here, and each PSAddPage moves AppendPosition past what it wrote.
    handle->AppendPosition = static_cast<std::int64_t>(Stream.position());
    return handle;
}

std::int64_t PSEncodePageImage(MemorySink& Memory, TRasterImage& Bitmap, TImageParams& Params,
                               TProgressRecord& Progress) {
    const bool oneBit = Bitmap.PixelLayout() == plBW1;
    Params.BitsPerSample = oneBit ? 1 : 8;
    Params.SamplesPerPixel = oneBit ? 1 : 3;
    // A 200-row page advances 0.5 percent per row.
    Progress.PercentPerRow = 100.0 / Bitmap.Height();
    // Unlike EncodePage, this keeps only the coded data, not the coding's bits or colours.
    if (Params.PSCompression == psAuto) return AppendASCII85Run(Memory, CodePageAutomatically(Bitmap, Params).Data);
    if (Params.PSCompression == psFlate) return AppendASCII85Run(Memory, FlatePage(Bitmap));
    if (Params.PSCompression == psLZW) return AppendASCII85Run(Memory, LZWPage(Bitmap, Params.LZWCompressor));
    if (oneBit) {
        if (Params.PSCompression == psG4) return AppendASCII85Run(Memory, FaxPage(Bitmap, FaxCoding::Group4, Progress));
        if (Params.PSCompression == psG3TwoD)
            return AppendASCII85Run(Memory, FaxPage(Bitmap, FaxCoding::Group3TwoD, Progress));
        return EncodeOneBitRunLength(Memory, Bitmap, Progress);
    }
    if (Params.PSCompression == psJpeg) {
        MemorySink jpeg;
        // JPEG data is built in a sink of its own and then converted to ASCII85 as one run.
        EncodeJpegToStream(jpeg, Bitmap, Params, Progress);
        return AppendASCII85Run(Memory, jpeg.data());
    }
    return EncodeColourRunLength(Memory, Bitmap, Progress);
}

void PSWritePage(RandomAccessSink& Stream, TRasterImage& Bitmap, TImageParams& Params, TProgressRecord& Progress,
                 std::int32_t PageNumber, std::int32_t PaperWidth, std::int32_t PaperHeight) {
    // Writes one page at the stream's current position on the given paper, with no
    // PSDocumentHandle, no header patching and no marks.
    std::unique_ptr<TRasterImage> copy;
    TRasterImage& source = PageSource(Bitmap, Params, copy);
    const EncodedPage page = EncodePage(source, Params, Progress);
    WritePageLines(Stream, source, LineParams(Params, page), page, PageNumber, PaperWidth, PaperHeight);
}

void PSAddPage(PSDocumentHandle& Handle, RandomAccessSink& Stream, TRasterImage& Bitmap, TImageParams& Params,
               TProgressRecord& Progress, const TPageText* Text) {
    // The page is encoded before the file is touched, so an encoder error
    // (a JPEG failure, say) leaves the document as it was.
    std::unique_ptr<TRasterImage> copy;
    TRasterImage& source = PageSource(Bitmap, Params, copy);
    const EncodedPage page = EncodePage(source, Params, Progress);

    // Only the first Flate page patches the header; LanguageLevel3 keeps the rewrite from being
    // repeated.
    if (UsesFlate(page, Params) && !Handle.LanguageLevel3) {
        Stream.seek(static_cast<std::uint64_t>(Handle.LanguageLevelPosition));
        WriteLine(Stream, "%%LanguageLevel: 3");
        Handle.LanguageLevel3 = true;
    }
    // The page number is the count already in the file plus one: after two pages the field reads
    // 2, so this page is 3, and an unreadable field counts as 1, making this page 2.
    const std::int64_t pageNumber = ReadPageCount(Stream, Handle.PagesLinePosition) + 1;
    Stream.seek(static_cast<std::uint64_t>(Handle.PagesLinePosition));
    WriteLine(Stream, PagesLine(pageNumber));
    // Each page is written from the end of the previous one, which is also where PSEndDocument
    // puts the trailer.
    Stream.seek(static_cast<std::uint64_t>(Handle.AppendPosition));
    WritePageLines(Stream, source, LineParams(Params, page), page, pageNumber, Params.PSPaperWidth,
                   Params.PSPaperHeight, Handle.Marks ? Text : nullptr, &Handle.Links);
    Handle.AppendPosition = static_cast<std::int64_t>(Stream.position());
}

void PSEndDocument(std::unique_ptr<PSDocumentHandle> Handle, RandomAccessSink& Stream) {
    // Without a handle there is no append offset, so nothing is written.
    if (!Handle) return;
    Stream.seek(static_cast<std::uint64_t>(Handle->AppendPosition));
    WriteLine(Stream, "%%Trailer");
    // Closes the dictionary that the prolog's "10 dict begin" opened.
    WriteLine(Stream, "end");
    WriteLine(Stream, "%%EOF");
}

void PSWriteSinglePageDocument(RandomAccessSink& Stream, TRasterImage& Bitmap, TImageParams& Params,
                               TProgressRecord& Progress, const TDocumentClock& Clock) {
    // No marks are passed, so the document gets no pdfmark lines.
    auto handle = PSBeginDocument(Stream, Params, Clock);
    PSAddPage(*handle, Stream, Bitmap, Params, Progress);
    PSEndDocument(std::move(handle), Stream);
}

}  // namespace pressmark
