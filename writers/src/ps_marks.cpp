// pdfmark operators: a PostScript document's title, language, links and
// bookmarks in the form distillers (Acrobat Distiller, ghostscript's
// ps2pdf) turn into a PDF's /Title, /Lang, link annotations and outline.
// A printer has no pdfmark operator; the prolog then defines it to drop its
// arguments, so the same file prints as it always did. Strings stay 7-bit
// (the header promises Clean7Bit): anything else goes as a UTF-16BE hex
// string, which distillers take for Unicode.
#include "ps_marks.h"

#include <algorithm>

#include "text_layer.h"

namespace pressmark {
namespace {

std::string PSString(const std::string& utf8) {
    const std::string bytes = PDFTextStringBytes(utf8);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string hex = "<";
        for (const char c : bytes) {
            hex += kHex[static_cast<unsigned char>(c) >> 4];
            hex += kHex[static_cast<unsigned char>(c) & 0xF];
        }
        return hex + ">";
    }
    std::string out = "(";
    for (const char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

}  // namespace

std::vector<std::string> PSDocumentMarks(const std::string& title, const std::string& language) {
    std::vector<std::string> lines = {"/pdfmark where {pop} {userdict /pdfmark /cleartomark load put} ifelse"};
    if (!title.empty()) lines.push_back("[ /Title " + PSString(title) + " /DOCINFO pdfmark");
    if (!language.empty()) lines.push_back("[ {Catalog} << /Lang " + PSString(language) + " >> /PUT pdfmark");
    return lines;
}

std::vector<std::string> PSPageMarks(const TPageText& text, std::int64_t pageNumber, const TImageRect& image,
                                     std::size_t& links) {
    std::vector<std::string> lines;
    if (!text.OutlineTitle.empty())
        lines.push_back("[ /Title " + PSString(text.OutlineTitle) + " /Page " + std::to_string(pageNumber) +
                        " /View [/Fit] /OUT pdfmark");
    const auto x = [&](double f) { return ShortNumber(image.Left + f * image.Width); };
    const auto y = [&](double f) { return ShortNumber(image.Bottom + (1 - f) * image.Height); };
    for (const auto& link : text.Links) {
        if (link.TargetPage <= 0 && !AllowedLinkAddress(link.URI)) continue;
        if (link.Box.Right <= link.Box.Left || link.Box.Bottom <= link.Box.Top) continue;
        const std::string rect = "/Rect [" + x(link.Box.Left) + " " + y(link.Box.Bottom) + " " + x(link.Box.Right) +
                                 " " + y(link.Box.Top) + "] /Border [0 0 0]";
        const std::string target = link.TargetPage > 0 ? "/Page " + std::to_string(link.TargetPage) + " /View [/Fit]"
                                                       : "/Action << /Subtype /URI /URI " + PSString(link.URI) + " >>";
        lines.push_back("[ " + rect + " " + target + " /Subtype /Link /ANN pdfmark");
        ++links;
    }
    return lines;
}

}  // namespace pressmark
