#pragma once
// DocumentWriter: one document of either format, written through a TPageIO.
// The PDF and the PostScript writer each have their own members on TPageIO
// and their own fields in its parameter record; behind this face a caller
// names the format once, when it picks the writer, and then sets the paper,
// creates, appends and closes alike. Each page comes with its own settings,
// so nothing a caller keeps is rewritten by the writer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pressmark/imaging/raster_image.h"
#include "pressmark/writers/compression_codes.h"
#include "pressmark/writers/page_io.h"
#include "pressmark/writers/page_text.h"

namespace pressmark {

// What one page is written with.
struct TPageSettings {
    // The writer's own compression code (TPDFCompressionCode or
    // TPSCompressionCode).
    std::uint8_t Compression = 0;
    // What the page knows of its slide (its words, links and title), or null
    // for a page that is only its image. Not owned; read during the append.
    const TPageText* Text = nullptr;
    // The image already coded by CodePageAheadForPDF with this compression
    // (a PDF writer takes it instead of coding the image), or null. Not
    // owned; taken during the append.
    TCodedPage* Coded = nullptr;
};

class DocumentWriter {
public:
    // Abandons a document that was created and not closed: the target file
    // stays as it was (the temporary beside it goes).
    virtual ~DocumentWriter() = default;
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // The paper in points for the document, set before Create. A medium name
    // that is not empty is stated in a document that has a place for it (the
    // PostScript header names the medium and its orientation; PDF has none).
    virtual void SetPaper(std::int32_t width, std::int32_t height, std::string_view mediaName = {}) = 0;
    // The writer's own compression code (TPDFCompressionCode or
    // TPSCompressionCode) that the document is made for, set before Create:
    // the PostScript header's language level follows it.
    virtual void SetCompression(std::uint8_t code) = 0;
    // Opens the document at `fileName`, through the I/O object's file factory.
    virtual void Create(const std::string& fileName) = 0;
    // Appends `image` as the next page, written as `settings` say. The image
    // is attached to the I/O object for the append only (the writer may bring
    // it to a layout it takes). The settings are the caller's by value: the
    // I/O object's record may change for a page it cannot write as asked (a
    // 1-bit PDF page asked for JPEG), and the next page is still written with
    // what its caller gives.
    virtual void AppendPage(TRasterImage& image, TPageSettings settings) = 0;
    // Finishes the document and puts it in place of the target.
    virtual void Close() = 0;
    // Drops the open document; the target stays as it was.
    virtual void Abandon() noexcept = 0;

protected:
    DocumentWriter() = default;
};

// The writers for `io`, which must outlive them. One writer of each format at
// a time per I/O object: the I/O object holds one open document per format.
std::unique_ptr<DocumentWriter> MakePDFDocumentWriter(TPageIO& io);
std::unique_ptr<DocumentWriter> MakePSDocumentWriter(TPageIO& io);

}  // namespace pressmark
