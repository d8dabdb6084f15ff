// Palette pages are written as /Indexed /DeviceRGB images in both formats:
// a G4 page's bit and a Flate page's packed index are the index itself. A
// PostScript palette page needs the image operator's dictionary form, the
// only one that takes an /Indexed colour space.
#include "coded_images.h"

#include <cstdio>

namespace pressmark {
namespace {

// Builds the array [/Indexed /DeviceRGB hival lookup], where hival is the palette's size less one:
// a two-colour palette gives 1, a sixteen-colour palette 15. The lookup string is whatever
// PaletteLookup makes of the palette.
std::unique_ptr<TPDFObject> IndexedColourSpace(const std::vector<TColorTriple>& palette) {
    auto space = std::make_unique<TPDFArrayObject>();
    space->Add(PDFName("Indexed"));
    space->Add(PDFName("DeviceRGB"));
    space->Add(PDFNumber(static_cast<double>(palette.size()) - 1));
    space->Add(PDFString(PaletteLookup(palette)));
    return space;
}

// Predictor 15 tells the Flate decoder that each row starts with a PNG predictor byte chosen per
// row. Colors, BitsPerComponent and Columns must match the coded page, or the decoder splits the
// rows at the wrong widths.
std::unique_ptr<TPDFDictionaryObject> PredictorParms(const TCodedPage& coded) {
    auto parms = std::make_unique<TPDFDictionaryObject>();
    parms->Add("Predictor", PDFNumber(15));
    parms->Add("Colors", PDFNumber(coded.Colors));
    parms->Add("BitsPerComponent", PDFNumber(coded.BitsPerComponent));
    parms->Add("Columns", PDFNumber(coded.Width));
    return parms;
}

// K -1 selects pure two-dimensional (G4) coding. With BlackIs1 true, a 1 bit in the data stays a 1
// when decoded, so each decoded bit is read as the palette index.
std::unique_ptr<TPDFDictionaryObject> FaxParms(const TCodedPage& coded) {
    auto parms = std::make_unique<TPDFDictionaryObject>();
    parms->Add("K", PDFNumber(-1));
    parms->Add("BlackIs1", PDFBoolean(true));
    parms->Add("Columns", PDFNumber(coded.Width));
    parms->Add("Rows", PDFNumber(coded.Height));
    parms->Add("EncodedByteAlign", PDFBoolean(false));
    return parms;
}

// Two uppercase digits per byte, with CR LF after every 36 bytes (72 characters). A six-colour
// palette (18 bytes) therefore fits on one 36-character line, and a 24-byte palette breaks after
// its 12th byte.
std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Short lines: DSC readers take lines of at most 255 characters.
        if (i > 0 && i % 36 == 0) text += "\r\n";
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace

// Takes the page by value so that its data moves into the stream without a copy. Only the JPEG
// case adds no DecodeParms. Every case then gets BitsPerComponent.
std::unique_ptr<TPDFStreamObject> PDFCodedImage(TCodedPage coded) {
    // `c` refers to the parameter itself: once Data is moved out, it still holds the palette,
    // sizes and coding the dictionary needs.
    const TCodedPage& c = coded;
    auto stream = std::make_unique<TPDFStreamObject>(std::move(coded.Data));
    switch (c.Coding) {
        case TPageCoding::TwoColourG4:
            stream->Dictionary.Add("Filter", PDFName("CCITTFaxDecode"));
            stream->Dictionary.Add("DecodeParms", FaxParms(c));
            stream->Dictionary.Add("ColorSpace", IndexedColourSpace(c.Palette));
            break;
        case TPageCoding::IndexedFlate:
            stream->Dictionary.Add("Filter", PDFName("FlateDecode"));
            stream->Dictionary.Add("DecodeParms", PredictorParms(c));
            stream->Dictionary.Add("ColorSpace", IndexedColourSpace(c.Palette));
            break;
        case TPageCoding::Flate:
            stream->Dictionary.Add("Filter", PDFName("FlateDecode"));
            stream->Dictionary.Add("DecodeParms", PredictorParms(c));
            // One colour component means a grey page; any other count is written as RGB.
            stream->Dictionary.Add("ColorSpace", PDFName(c.Colors == 1 ? "DeviceGray" : "DeviceRGB"));
            break;
        case TPageCoding::Jpeg:
            stream->Dictionary.Add("Filter", PDFName("DCTDecode"));
            stream->Dictionary.Add("ColorSpace", PDFName("DeviceRGB"));
            break;
    }
    stream->Dictionary.Add("BitsPerComponent", PDFNumber(c.BitsPerComponent));
    return stream;
}

// Emits setcolorspace first and then the image dictionary, leaving the image operator to the
// caller, whose ASCII85 data follows it.
std::string PSIndexedImageOperands(const TCodedPage& coded) {
    const std::string w = std::to_string(coded.Width), h = std::to_string(coded.Height);
    const std::string bits = std::to_string(coded.BitsPerComponent);
    std::string text = "[/Indexed /DeviceRGB " + std::to_string(coded.Palette.size() - 1) + "\r\n<" +
                       Hex(PaletteLookup(coded.Palette)) + ">] setcolorspace\r\n";
    // Decode [0 2^bits-1] passes each sample through unchanged as a palette index, so 4-bit
    // samples get [0 15] and 1-bit samples [0 1].
    text += "<< /ImageType 1 /Width " + w + " /Height " + h + " /BitsPerComponent " + bits + " /Decode [0 " +
            std::to_string((1 << coded.BitsPerComponent) - 1) + "] /ImageMatrix [ " + w + " 0 0 " + h +
            " 0 0 ]\r\n/DataSource currentfile /ASCII85Decode filter ";
    // A G4 page reuses the fax parameters of the PDF side. Any other page is taken as
    // IndexedFlate, whose single packed index per pixel is why Colors is 1.
    if (coded.Coding == TPageCoding::TwoColourG4)
        text += "<< /K -1 /BlackIs1 true /Columns " + w + " /Rows " + h +
                " /EncodedByteAlign false >> /CCITTFaxDecode filter";
    else
        text += "<< /Predictor 15 /Colors 1 /BitsPerComponent " + bits + " /Columns " + w + " >> /FlateDecode filter";
    return text + " >>";
}

// Overwrites all three fields on each call, so they describe only the latest page added.
void RecordPageCoding(TImageParams& params, std::string_view coding, std::uint64_t bytes, int jpegQuality) {
    params.LastPageCoding = std::string(coding);
    params.LastPageBytes = bytes;
    params.LastPageJpegQuality = jpegQuality;
}

// A one-bit page given the JPEG code is named "g3", the same as the G3 code. A colour page has a
// name only for JPEG, LZW and Flate; every other code reports "none".
std::string_view PDFCodingName(std::uint8_t code, bool oneBit) noexcept {
    if (oneBit) {
        switch (code) {
            case pdfRunLength: return "rle";
            case pdfG4: return "g4";
            case pdfG3TwoD:
            case pdfJpeg: return "g3";
            case pdfLZW: return "lzw";
            case pdfFlate: return "flate";
            default: return "none";
        }
    }
    switch (code) {
        case pdfJpeg: return "jpeg";
        case pdfLZW: return "lzw";
        case pdfFlate: return "flate";
        default: return "none";
    }
}

// On colour pages the fax codes report "rle", and any code not listed also falls back to "rle".
std::string_view PSCodingName(std::uint8_t code, bool oneBit) noexcept {
    switch (code) {
        case psG4: return oneBit ? "g4" : "rle";
        case psG3TwoD: return oneBit ? "g3" : "rle";
        case psJpeg: return "jpeg";
        case psLZW: return "lzw";
        case psFlate: return "flate";
        default: return "rle";
    }
}

}  // namespace pressmark
