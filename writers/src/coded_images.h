#pragma once
// The automatic compression's pages in each format, and the names the
// writers report for the coding of every page they add.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pressmark/imaging/image_params.h"
#include "pressmark/writers/page_coding.h"
#include "pressmark/writers/pdf_objects.h"

namespace pressmark {

// The image XObject's stream of an automatically coded page: its data, filter
// and decode parameters, colour space and bits per component (the caller
// adds type, subtype and size, as for every page).
std::unique_ptr<TPDFStreamObject> PDFCodedImage(TCodedPage coded);

// The PostScript operands of a palette page (TwoColourG4 or IndexedFlate):
// the /Indexed colour space and the image dictionary, whose data source is
// the ASCII85 data that follows the image operator. CR LF line ends.
std::string PSIndexedImageOperands(const TCodedPage& coded);

// Records in `params` what became of the page: coding name, image bytes and
// JPEG quality (0 when not JPEG).
void RecordPageCoding(TImageParams& params, std::string_view coding, std::uint64_t bytes, int jpegQuality = 0);

// The coding a fixed compression code gives a page of either kind.
std::string_view PDFCodingName(std::uint8_t code, bool oneBit) noexcept;
std::string_view PSCodingName(std::uint8_t code, bool oneBit) noexcept;

}  // namespace pressmark
