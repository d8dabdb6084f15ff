#pragma once
// DocumentWriter: one document of either format, written through a TPageIO.
// The PDF and the PostScript writer each have their own members on TPageIO
// and their own fields in its parameter record; behind this face a caller
// names the format once, when it picks the writer, and then sets the paper,
// creates, appends and closes alike.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pressmark/writers/page_io.h"

namespace pressmark {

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
    // TPSCompressionCode) for the next page; set before Create as well, since
    // the PostScript header's language level follows it. A writer may change
    // the code in the record for a page it cannot write so (a 1-bit PDF page
    // asked for JPEG), so a caller sets it again before every page.
    virtual void SetCompression(std::uint8_t code) = 0;
    // Opens the document at `fileName`, through the I/O object's file factory.
    virtual void Create(const std::string& fileName) = 0;
    // Appends the I/O object's attached image as the next page.
    virtual void AppendPage() = 0;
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
