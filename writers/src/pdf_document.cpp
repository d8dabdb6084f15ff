/*
 * Turns raster pages into a PDF held as a list of numbered objects. PDFBeginDocument registers the
 * catalog and a resources dictionary. PDFAddPage encodes one bitmap into an image stream, builds
 * the content stream that draws it and any text layer, and registers the image, the content and
 * the page. PDFEndDocument adds the pages tree, outline, language and info dictionary, then writes
 * everything out. Calls run in that order: begin, any number of adds, then one end, which consumes
 * the document; when a spool is set, page streams past the memory budget leave memory before
 * registration.
 */
#include "pressmark/writers/pdf_document.h"

#include <cstdio>
#include <string>

#include "pressmark/imaging/flate.h"
#include "pressmark/imaging/jpeg_encoder.h"
#include "pressmark/imaging/pixel_order.h"
#include "pressmark/writers/compression_codes.h"
#include "pressmark/writers/page_fit.h"
#include "pressmark/writers/paper_sizes.h"
#include "coded_images.h"
#include "encoded_runs.h"
#include "text_layer.h"

namespace pressmark {
namespace {

// Bytes per row of a packed 1-bit image, rounded up: a width of 10 needs (10 + 7) / 8 = 2 bytes.
std::size_t PackedRowBytes(const TRasterImage& bitmap) { return (static_cast<std::size_t>(bitmap.Width()) + 7) / 8; }

// All rows of the image, top row first, each `rowBytes` long.
std::vector<std::uint8_t> CopyRows(TRasterImage& bitmap, std::size_t rowBytes) {
    // Only the first `rowBytes` of each source row are copied, so the result is tightly packed;
    // callers pass the packed 1-bit width or three bytes per pixel.
    std::vector<std::uint8_t> data(rowBytes * static_cast<std::size_t>(bitmap.Height()));
    for (std::int32_t r = 0; r < bitmap.Height(); ++r) {
        const std::uint8_t* row = bitmap.RowAddress(r);
        std::copy_n(row, rowBytes, data.begin() + static_cast<std::ptrdiff_t>(rowBytes * r));
    }
    return data;
}

// K of -1 means Group 4 and 1 means mixed one- and two-dimensional Group 3 coding; BlackIs1 says
// coded 1 bits are black, and the flag values must agree with how FaxPage lays out its output.
std::unique_ptr<TPDFDictionaryObject> CCITTDecodeParms(int k, const TRasterImage& bitmap) {
    auto parms = std::make_unique<TPDFDictionaryObject>();
    parms->Add("K", PDFNumber(k));
    parms->Add("BlackIs1", PDFBoolean(true));
    parms->Add("Columns", PDFNumber(bitmap.Width()));
    parms->Add("Rows", PDFNumber(bitmap.Height()));
    parms->Add("EndOfLine", PDFBoolean(false));
    parms->Add("Uncompressed", PDFBoolean(true));
    parms->Add("EncodedByteAlign", PDFBoolean(false));
    parms->Add("EndOfBlock", PDFBoolean(false));
    return parms;
}

std::unique_ptr<TPDFStreamObject> FaxStream(TRasterImage& bitmap, FaxCoding coding, TProgressRecord& progress) {
    auto stream = std::make_unique<TPDFStreamObject>(FaxPage(bitmap, coding, progress));
    stream->Dictionary.Add("Filter", PDFName("CCITTFaxDecode"));
    stream->Dictionary.Add("DecodeParms", CCITTDecodeParms(coding == FaxCoding::Group4 ? -1 : 1, bitmap));
    return stream;
}

// Flate with PNG predictors: the filter and the parameters that undo the
// per-row filters.
std::unique_ptr<TPDFStreamObject> FlateStream(TRasterImage& bitmap) {
    auto stream = std::make_unique<TPDFStreamObject>(FlatePage(bitmap));
    auto parms = std::make_unique<TPDFDictionaryObject>();
    // Predictor 15 says each row begins with its own PNG filter byte; Colors and BitsPerComponent
    // come from the same bitmap FlatePage coded, so they match its rows.
    parms->Add("Predictor", PDFNumber(15));
    parms->Add("Colors", PDFNumber(FlateColors(bitmap)));
    parms->Add("BitsPerComponent", PDFNumber(FlateBitsPerComponent(bitmap)));
    parms->Add("Columns", PDFNumber(bitmap.Width()));
    stream->Dictionary.Add("Filter", PDFName("FlateDecode"));
    stream->Dictionary.Add("DecodeParms", std::move(parms));
    return stream;
}

std::unique_ptr<TPDFStreamObject> OneBitImage(TRasterImage& bitmap, TImageParams& params, TProgressRecord& progress) {
    const std::size_t rowBytes = PackedRowBytes(bitmap);
    // A 1-bit image is never JPEG-coded; the record keeps the Group 3 code.
    if (params.PDFCompression == pdfJpeg) params.PDFCompression = pdfG3TwoD;
    std::unique_ptr<TPDFStreamObject> stream;
    switch (params.PDFCompression) {
        case pdfNone:
        default:
            // Codes above 5 have no 1-bit form of their own; like a 24-bit
            // page with such a code, the image goes in uncompressed.
            stream = std::make_unique<TPDFStreamObject>(CopyRows(bitmap, rowBytes));
            break;
        case pdfRunLength: {
            const auto rows = CopyRows(bitmap, rowBytes);
            // The rows are coded as one buffer rather than row by row, and the filter is given as
            // a one-name array.
            stream = std::make_unique<TPDFStreamObject>(PackBitsRun(rows.data(), rows.size()));
            auto filter = std::make_unique<TPDFArrayObject>();
            filter->Add(PDFName("RunLengthDecode"));
            stream->Dictionary.Add("Filter", std::move(filter));
            break;
        }
        case pdfG4:
        case pdfG3TwoD:
            // Group 4 and Group 3 two-dimensional share FaxStream, which picks K from the coding.
            stream = FaxStream(bitmap, params.PDFCompression == pdfG4 ? FaxCoding::Group4 : FaxCoding::Group3TwoD,
                               progress);
            break;
        case pdfLZW:
            stream = std::make_unique<TPDFStreamObject>(LZWPage(bitmap, params.LZWCompressor));
            stream->Dictionary.Add("Filter", PDFName("LZWDecode"));
            break;
        case pdfFlate: stream = FlateStream(bitmap); break;
    }
    // Every branch stores one gray component of one bit per pixel.
    stream->Dictionary.Add("ColorSpace", PDFName("DeviceGray"));
    stream->Dictionary.Add("BitsPerComponent", PDFNumber(1));
    return stream;
}

// Only LZW and JPEG compress here; any other code reaching this function, run length and the fax
// codes included, stores raw samples. Flate and automatic coding never arrive, since PDFAddPage
// routes them through the coded-page path.
std::unique_ptr<TPDFStreamObject> ColourImage(TRasterImage& bitmap, TImageParams& params, TProgressRecord& progress) {
    const auto width = static_cast<std::size_t>(bitmap.Width());
    std::unique_ptr<TPDFStreamObject> stream;
    if (params.PDFCompression == pdfLZW) {
        stream = std::make_unique<TPDFStreamObject>(LZWPage(bitmap, params.LZWCompressor));
        stream->Dictionary.Add("Filter", PDFName("LZWDecode"));
        stream->Dictionary.Add("ColorSpace", PDFName("DeviceRGB"));
    } else if (params.PDFCompression == pdfJpeg) {
        MemorySink memory;
        EncodeJpegToStream(memory, bitmap, params, progress);
        stream = std::make_unique<TPDFStreamObject>(memory.release());
        stream->Dictionary.Add("Filter", PDFName("DCTDecode"));
        // A JPEG coded in grey is declared DeviceGray; any other JPEG colour space is declared
        // DeviceRGB.
        stream->Dictionary.Add("ColorSpace", PDFName(params.JpegColorSpace == jpegGrey ? "DeviceGray" : "DeviceRGB"));
    } else {
        auto data = CopyRows(bitmap, width * 3);
        // The count is in pixels, not bytes: a 100 by 50 page passes 5000 three-byte pixels held
        // in 15000 bytes.
        SwapBGRToRGB(data.data(), width * static_cast<std::size_t>(bitmap.Height()));
        stream = std::make_unique<TPDFStreamObject>(std::move(data));
        stream->Dictionary.Add("ColorSpace", PDFName("DeviceRGB"));
    }
    stream->Dictionary.Add("BitsPerComponent", PDFNumber(8));
    return stream;
}

// The cm matrix scales the image's unit square to dw by dh and moves it to the placement corner,
// inside q and Q so the text layer appended after Q draws in page space. For dw 600, dh 800, Left
// 6, Bottom 0 and n 1 the lines are "q", "600 0 0 800 6 0 cm", "/lm1 Do", "Q".
std::vector<std::uint8_t> ContentText(std::int32_t dw, std::int32_t dh, const TPagePlacement& place, std::size_t n,
                                      const std::string& textLayer) {
    const std::string text = "q\n" + std::to_string(dw) + " 0 0 " + std::to_string(dh) + " " +
                             std::to_string(place.Left) + " " + std::to_string(place.Bottom) + " cm\n/lm" +
                             std::to_string(n) + " Do\nQ" + textLayer;
    return {text.begin(), text.end()};
}

std::unique_ptr<TPDFArrayObject> ProcSet(bool withText) {
    auto procSet = std::make_unique<TPDFArrayObject>();
    procSet->Add(PDFName("PDF"));
    if (withText) procSet->Add(PDFName("Text"));
    procSet->Add(PDFName("ImageB"));
    return procSet;
}

// A page's resources: its image and, when it has words, the text layer's font.
void FillResources(TPDFDictionaryObject& resources, std::size_t n, std::int32_t image, std::int32_t font) {
    // A font number of 0 means the page has no words; replacing ProcSet in place keeps its key
    // position.
    if (font != 0) {
        resources.Replace(static_cast<std::size_t>(resources.IndexOf("ProcSet")), ProcSet(true));
        auto fonts = std::make_unique<TPDFDictionaryObject>();
        fonts->Add("F1", PDFRef(font));
        resources.Add("Font", std::move(fonts));
    }
    // Both lookups expect a dictionary from EmptyResources, where ProcSet and XObject exist; the
    // image is added as lm<n>, the name ContentText draws.
    auto& xobjects = static_cast<TPDFDictionaryObject&>(
        resources.ObjectAt(static_cast<std::size_t>(resources.IndexOf("XObject"))));
    xobjects.Add("lm" + std::to_string(n), PDFRef(image));
}

std::unique_ptr<TPDFDictionaryObject> EmptyResources() {
    auto resources = std::make_unique<TPDFDictionaryObject>();
    resources->Add("ProcSet", ProcSet(false));
    resources->Add("XObject", std::make_unique<TPDFDictionaryObject>());
    return resources;
}

// The entries every page has after its resources, and its place in the list.
TPDFDictionaryObject& FinishPage(TPDFObjectList& Objects, std::vector<TPDFDictionaryObject*>& PageList,
                                 std::unique_ptr<TPDFDictionaryObject> page, std::int32_t ContentNumber,
                                 std::unique_ptr<TPDFArrayObject> MediaBox) {
    // MediaBox and Contents follow Type and Resources; Parent is added later by CreatePagesTree,
    // once the pages object has a number.
    page->Add("MediaBox", std::move(MediaBox));
    page->Add("Contents", PDFRef(ContentNumber));
    auto& registered = RegisterObject(Objects, std::move(page));
    PageList.push_back(&registered);
    return registered;
}

std::string CreationDate(const TDocumentClock& clock) {
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections; the text carries no
    // time-zone offset.
    const std::tm now = clock();
    char text[64];
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                  now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

}  // namespace

// PDFBeginDocument calls this on an empty list before any other object, and the trailer names
// object 1 as the root.
TPDFDictionaryObject& CreateCatalog(TPDFObjectList& Objects) {
    auto catalog = std::make_unique<TPDFDictionaryObject>();
    catalog->Add("Type", PDFName("Catalog"));
    return RegisterObject(Objects, std::move(catalog));
}

TPDFDictionaryObject& CreatePage(TPDFObjectList& Objects, std::vector<TPDFDictionaryObject*>& PageList,
                                 const TPDFDictionaryObject* Resources, std::int32_t ContentNumber,
                                 std::unique_ptr<TPDFArrayObject> MediaBox) {
    auto page = std::make_unique<TPDFDictionaryObject>();
    page->Add("Type", PDFName("Page"));
    // A null Resources leaves the page without a Resources entry; otherwise it refers to the
    // shared dictionary by number.
    if (Resources) page->Add("Resources", PDFRef(Resources->ObjectNumber));
    return FinishPage(Objects, PageList, std::move(page), ContentNumber, std::move(MediaBox));
}

TPDFDictionaryObject& CreatePageWithResources(TPDFObjectList& Objects, std::vector<TPDFDictionaryObject*>& PageList,
                                              std::unique_ptr<TPDFDictionaryObject> Resources,
                                              std::int32_t ContentNumber, std::unique_ptr<TPDFArrayObject> MediaBox) {
    auto page = std::make_unique<TPDFDictionaryObject>();
    page->Add("Type", PDFName("Page"));
    // The page holds its resources as a direct dictionary instead of referring to a registered
    // one.
    page->Add("Resources", std::move(Resources));
    return FinishPage(Objects, PageList, std::move(page), ContentNumber, std::move(MediaBox));
}

TPDFDictionaryObject& CreatePagesTree(TPDFObjectList& Objects, const std::vector<TPDFDictionaryObject*>& PageList) {
    // The pages object is registered before its Kids are filled so that its number exists for each
    // page's Parent entry; call this once, after the last page.
    auto& pages = RegisterObject(Objects, std::make_unique<TPDFDictionaryObject>());
    pages.Add("Type", PDFName("Pages"));
    auto kids = std::make_unique<TPDFArrayObject>();
    for (auto* page : PageList) {
        kids->Add(PDFRef(page->ObjectNumber));
        page->Add("Parent", PDFRef(pages.ObjectNumber));
    }
    pages.Add("Kids", std::move(kids));
    pages.Add("Count", PDFNumber(static_cast<double>(PageList.size())));
    return pages;
}

std::unique_ptr<PDFDocument> PDFBeginDocument(std::shared_ptr<PDFSpool> Spool, std::uint64_t MemoryBudget) {
    auto document = std::make_unique<PDFDocument>();
    document->Spool = std::move(Spool);
    document->MemoryBudget = MemoryBudget;
    // The catalog is registered first; the resources dictionary follows and is filled later by the
    // first page.
    document->Catalog = &CreateCatalog(document->Objects);
    auto resources = EmptyResources();
    resources->ExternallyOwned = true;  // held by the document, never by a container
    document->Resources = &RegisterObject(document->Objects, std::move(resources));
    return document;
}

void PDFAddPage(PDFDocument& Document, TRasterImage& Bitmap, TImageParams& Params, TProgressRecord& Progress,
                const TPageText* Text, TCodedPage* Coded) {
    // Only plBW1 bitmaps take the 1-bit path; any other layout gets three eight-bit samples unless
    // the coded path below overrides the counts.
    const bool oneBit = Bitmap.PixelLayout() == plBW1;
    Params.BitsPerSample = oneBit ? 1 : 8;
    Params.SamplesPerPixel = oneBit ? 1 : 3;
    // Encoding may throw; nothing is registered until the image is complete.
    std::unique_ptr<TPDFStreamObject> image;
    // Automatic coding, and Flate for pages that are not 1-bit, go through a TCodedPage; a 1-bit
    // Flate page is coded by OneBitImage instead.
    if (Params.PDFCompression == pdfAuto || (Params.PDFCompression == pdfFlate && !oneBit)) {
        const bool automatic = Params.PDFCompression == pdfAuto;
        // Inside this branch a page coded in advance is moved out of `Coded`, consuming it,
        // instead of coding the bitmap.
        TCodedPage coded = Coded != nullptr ? std::move(*Coded)
                           : automatic      ? CodePageAutomatically(Bitmap, Params)
                                            : CodePageFlate(Bitmap);
        // The coded page, not the bitmap layout, decides the sample counts recorded in Params.
        Params.BitsPerSample = coded.BitsPerComponent;
        Params.SamplesPerPixel = coded.Colors;
        RecordPageCoding(Params, automatic ? PageCodingName(coded.Coding) : PDFCodingName(pdfFlate, false),
                         coded.Data.size(), coded.JpegQuality);
        image = PDFCodedImage(std::move(coded));
    } else {
        image = oneBit ? OneBitImage(Bitmap, Params, Progress) : ColourImage(Bitmap, Params, Progress);
        // Recorded after OneBitImage, so a JPEG request on a 1-bit page is named by the Group 3
        // code it was changed to.
        RecordPageCoding(Params, PDFCodingName(Params.PDFCompression, oneBit), image->Data.size());
    }
    // Type and Subtype go before the entries already there, such as the Length every stream
    // constructor adds first, so they print first.
    image->Dictionary.Insert(0, "Type", PDFName("XObject"));
    image->Dictionary.Insert(1, "Subtype", PDFName("Image"));
    image->Dictionary.Add("Width", PDFNumber(Bitmap.Width()));
    image->Dictionary.Add("Height", PDFNumber(Bitmap.Height()));

    // Build everything the page needs before registering any of it, so an
    // allocation failure cannot leave half a page in the document.
    std::int32_t dw = 0, dh = 0;
    FitImageToPaper(Bitmap.Width(), Bitmap.Height(), Params.PDFPaperWidth, Params.PDFPaperHeight, dw, dh);
    const TPagePlacement place = PlaceOnPaper(dw, dh, Params.PDFPaperWidth, Params.PDFPaperHeight, Params.PagePosition);
    // Pages count from 1; n names the image lm<n> in both the content stream and the resources.
    const std::size_t n = Document.ImageList.size() + 1;
    const bool firstPage = n == 1;
    // The first page fills the document's shared resources; each later page gets a dictionary of
    // its own.
    auto ownResources = firstPage ? nullptr : EmptyResources();
    if (Text && !Document.TextAndLinks) Document.TextAndLinks = std::make_shared<PDFTextAndLinks>();
    auto mediaBox = std::make_unique<TPDFArrayObject>();
    for (const double v : {0.0, 0.0, double(Params.PDFPaperWidth), double(Params.PDFPaperHeight)})
        mediaBox->Add(PDFNumber(v));
    // Reserving room for this page lets the push_backs after registration proceed without
    // allocating; three objects are reserved, for the image, the content and the page.
    Document.ImageList.reserve(n);
    Document.ContentList.reserve(n);
    Document.PageList.reserve(n);
    Document.Objects.reserve(Document.Objects.size() + 3);

    // The text layer's operators; the font is registered with the first
    // page that has words (before this page's image, which keeps the
    // numbering of a document without words as it always was).
    const std::string textLayer = Document.TextAndLinks
                                      ? Document.TextAndLinks->AddPage(Document.Objects, Text,
                                                                       {double(place.Left), double(place.Bottom),
                                                                        double(dw), double(dh)})
                                      : std::string();
    const std::int32_t font = textLayer.empty() ? 0 : Document.TextAndLinks->FontNumber();
    auto content = std::make_unique<TPDFStreamObject>(ContentText(dw, dh, place, n, textLayer));
    if (!textLayer.empty()) {
        // A page of words is mostly repeated operators: deflated, the text
        // layer costs a few per cent of a page instead of a fifth. A page
        // without words keeps its plain content stream.
        content = std::make_unique<TPDFStreamObject>(FlateCompressSmallest(content->Data));
        content->Dictionary.Add("Filter", PDFName("FlateDecode"));
    }
    // A page past the memory budget leaves memory before it is registered,
    // so a spool that cannot take it leaves the document as it was.
    if (Document.Spool &&
        PDFHeldStreamBytes(Document) + image->Data.capacity() + content->Data.capacity() > Document.MemoryBudget) {
        try {
            image->MoveDataTo(Document.Spool);
            content->MoveDataTo(Document.Spool);
        } catch (...) {
            // The text layer already took this page's words, so they are taken back before the
            // error goes on.
            if (Document.TextAndLinks) Document.TextAndLinks->DropLastPage();
            throw;
        }
    }

    // The image, the content and the page are registered in that order, after any font the text
    // layer added.
    auto& registeredImage = RegisterObject(Document.Objects, std::move(image));
    Document.ImageList.push_back(&registeredImage);
    auto& registeredContent = RegisterObject(Document.Objects, std::move(content));
    Document.ContentList.push_back(&registeredContent);
    if (firstPage) {
        FillResources(*Document.Resources, n, registeredImage.ObjectNumber, font);
        CreatePage(Document.Objects, Document.PageList, Document.Resources, registeredContent.ObjectNumber,
                   std::move(mediaBox));
    } else {
        FillResources(*ownResources, n, registeredImage.ObjectNumber, font);
        CreatePageWithResources(Document.Objects, Document.PageList, std::move(ownResources),
                                registeredContent.ObjectNumber, std::move(mediaBox));
    }
}

std::uint64_t PDFHeldStreamBytes(const PDFDocument& Document) {
    // Only image and content streams count; a spooled stream has given up its buffer and adds
    // nothing.
    std::uint64_t held = 0;
    for (const auto* list : {&Document.ImageList, &Document.ContentList})
        for (const auto* stream : *list) held += stream->Data.capacity();
    return held;
}

TTextLayerCounts PDFEndDocument(std::unique_ptr<PDFDocument> Document, ByteSink& Stream, const TImageParams& Params,
                                const TDocumentClock& Clock) {
    // A null document writes nothing and reports no words or links.
    if (!Document) return {};
    // The pages tree comes after the last page, since it gives each page its Parent.
    auto& pages = CreatePagesTree(Document->Objects, Document->PageList);
    Document->Catalog->Add("Pages", PDFRef(pages.ObjectNumber));
    TTextLayerCounts counts;
    if (Document->TextAndLinks) {
        // The outline is linked from the catalog only when Finish returns one.
        if (const auto* outline = Document->TextAndLinks->Finish(Document->Objects, Document->PageList))
            Document->Catalog->Add("Outlines", PDFRef(outline->ObjectNumber));
        counts = {Document->TextAndLinks->WordCount(), Document->TextAndLinks->LinkCount()};
    }
    // Lang goes through the same text-string coding as the info strings, so a tag outside
    // printable ASCII is written as UTF-16.
    if (!Document->Language.empty()) Document->Catalog->Add("Lang", PDFString(PDFTextStringBytes(Document->Language)));

    auto info = std::make_unique<TPDFDictionaryObject>();
    const std::pair<const char*, const std::string*> strings[] = {
        {"Title", &Params.PDFTitle},       {"Author", &Params.PDFAuthor},   {"Subject", &Params.PDFSubject},
        {"Keywords", &Params.PDFKeywords}, {"Creator", &Params.PDFCreator}, {"Producer", &Params.PDFProducer},
    };
    // Empty strings are left out of the info dictionary; the creation date is always present.
    for (const auto& [key, value] : strings)
        if (!value->empty()) info->Add(key, PDFString(PDFTextStringBytes(*value)));
    info->Add("CreationDate", PDFString(CreationDate(Clock)));
    // Info is registered last, after every page object, and the trailer refers to it by its
    // number.
    const auto& registeredInfo = RegisterObject(Document->Objects, std::move(info));

    WritePDFHeader(Stream);
    WritePDFObjects(Stream, Document->Objects);
    WriteXRefAndTrailer(Stream, Document->Objects, registeredInfo);
    // The document and all its objects go with `Document`.
    return counts;
}

void PDFWriteSinglePageDocument(ByteSink& Stream, TRasterImage& Bitmap, TImageParams& Params, TProgressRecord& Progress,
                                const TDocumentClock& Clock) {
    // The calls pass no spool and no text, so the page has no text layer, and the word and link
    // counts are dropped.
    auto document = PDFBeginDocument();
    PDFAddPage(*document, Bitmap, Params, Progress);
    PDFEndDocument(std::move(document), Stream, Params, Clock);
}

}  // namespace pressmark
