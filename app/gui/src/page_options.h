#pragma once
// The page choices beyond format, paper and compression, as the page options
// dialog shows them and the settings file keeps them. The defaults are the
// program's original pages: portrait paper, the slide at the top-left corner,
// colour kept, slides rendered into 800 x 600, JPEG pages at quality 80
// with 4:2:0 chroma.
namespace pressmark::gui {

struct TPageOptions {
    int Orientation = 0;   // 0 portrait, 1 landscape, 2 automatic (by the slide's shape)
    int Position = 0;      // 0 top-left corner, 1 centred
    int Mono = 0;          // 0 colour, 1 black and white by threshold, 2 by dithering
    int SlideWidth = 800;  // the box each slide is rendered into, in pixels
    int SlideHeight = 600;
    int Dpi = 0;           // when not 0, the box covers the paper at this many dots per inch instead
    int JpegQuality = 80;  // of the Jpeg compression's pages, 1 to 100
    int JpegChroma = 0;    // 0 4:2:0 (half colour resolution), 1 4:4:4 (full)
    // 1: the slides' text, links and titles go into the documents (a PDF's
    // searchable text layer; a PostScript document's pdfmarks); 0: images only.
    int SearchableText = 1;
    friend bool operator==(const TPageOptions&, const TPageOptions&) = default;
};

}  // namespace pressmark::gui
