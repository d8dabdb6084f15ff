// Reading the office's text source. Words come from poppler (the reader
// whose word order pdftotext users know), link annotations and their
// targets from qpdf; both are maintained Debian libraries, so nothing here
// parses PDF itself. The office writes one PDF page per slide at the slide's
// own size, so a box divided by its page's size is a box on the slide image.
#include "pressmark/app/text_source.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

// qpdf's headers ask which of its pointer-holder transitions a caller is
// ready for; this file uses no PointerHolder at all.
#define POINTERHOLDER_TRANSITION 4
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace pressmark {
namespace fs = std::filesystem;
namespace {

// The office module's names for the text source and the companion that
// asks for it: the two sides of one agreement between the host and the
// module (like the slide images' names).
constexpr const char* kSourcePdf = "Slides.pdf";
constexpr const char* kSourceList = "Slides.tsv";
constexpr const char* kCompanion = "+TEXT";

struct TPageFrame {
    double left = 0, bottom = 0, width = 0, height = 0;  // the media box, in points
};

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

std::string Utf8(const poppler::ustring& text) {
    const auto bytes = text.to_utf8();
    return {bytes.begin(), bytes.end()};
}

// Poppler reports damaged input on standard error unless told otherwise;
// what it cannot read shows up as missing words instead.
void QuietPoppler() {
    static const bool quiet = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
}

// Hebrew, Syriac, Arabic, Thaana, N'Ko and their presentation forms.
bool HasRightToLeftScript(const poppler::ustring& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned short u) {
        return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
    });
}

// The descent of each font of a page, by the name readers know it by (its
// BaseFont, subset prefix and all), as a fraction of the text size below
// the baseline (negative), the way readers take it from the font's
// descriptor.
using TFontDescents = std::map<std::string, double>;

// Where a word's glyphs stand across its box, as a fraction of the box from
// the edge the glyphs' tops point at; 0 when it cannot be told. Readers make
// the box from the font's ascent and descent times the text size, so the
// baseline lies the descent above the box's foot; a box that does not fit
// that descent (another font of the same name) gives nothing.
double BaselineIn(const poppler::text_box& box, const TFontDescents& descents) {
    // Readers' descent for a font whose descriptor gives none, as the
    // office's own exports leave it (0).
    constexpr double kDefaultDescent = -0.35;
    const auto it = descents.find(box.get_font_name());
    const double size = box.get_font_size();
    const poppler::rectf r = box.bbox();
    const double across = box.rotation() % 2 == 0 ? r.height() : r.width();
    if (size <= 0 || across <= 0) return 0;
    const double baseline = 1 + (it == descents.end() ? kDefaultDescent : it->second) * size / across;
    return baseline > 0.3 && baseline < 1 ? baseline : 0;
}

std::vector<TPageWord> PageWords(const poppler::page& page, const TFontDescents& descents) {
    const poppler::rectf media = page.page_rect(poppler::media_box);
    std::vector<TPageWord> words;
    if (media.width() <= 0 || media.height() <= 0) return words;
    for (const auto& box : page.text_list(poppler::page::text_list_include_font)) {
        TPageWord word;
        word.Text = Utf8(box.text());
        if (word.Text.empty()) continue;
        const poppler::rectf r = box.bbox();
        word.Box = {Clamp01(r.left() / media.width()), Clamp01(r.top() / media.height()),
                    Clamp01(r.right() / media.width()), Clamp01(r.bottom() / media.height())};
        // The office drew the characters of a right-to-left word from the
        // right; the layer repeats that, so readers order them alike.
        word.Rotation = box.rotation();
        word.Size = std::max(0.0, box.get_font_size() / media.height());
        word.Baseline = BaselineIn(box, descents);
        const std::size_t glyphs = box.text().size();
        // Only a word of a right-to-left script counts: a character poppler
        // holds in two code units (past U+FFFF) has no box of its own, and
        // its empty box must not turn a Japanese word around.
        if (glyphs > 1 && word.Rotation == 0 && HasRightToLeftScript(box.text())) {
            const poppler::rectf last = box.char_bbox(glyphs - 1);
            word.RightToLeft = last.width() > 0 && box.char_bbox(0).left() > last.left();
        }
        words.push_back(std::move(word));
    }
    return words;
}

TPageFrame FrameOf(QPDFPageObjectHelper& page) {
    const auto box = page.getMediaBox().getArrayAsRectangle();
    return {box.llx, box.lly, box.urx - box.llx, box.ury - box.lly};
}

// The page a destination leads to (0-based), or -1.
int DestinationPage(QPDF& pdf, QPDFObjectHandle destination, const std::map<QPDFObjGen, int>& pageIndex) {
    if (destination.isName() || destination.isString()) {
        const std::string name = destination.isName() ? destination.getName().substr(1) : destination.getUTF8Value();
        QPDFObjectHandle found;
        auto root = pdf.getRoot();
        auto names = root.getKey("/Names");
        if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
            QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), pdf);
            if (!tree.findObject(name, found)) return -1;
        } else if (root.getKey("/Dests").isDictionary()) {
            found = root.getKey("/Dests").getKey("/" + name);
        }
        destination = found;
    }
    if (destination.isDictionary()) destination = destination.getKey("/D");
    if (!destination.isArray() || destination.getArrayNItems() < 1) return -1;
    auto target = destination.getArrayItem(0);
    if (target.isNumber()) return static_cast<int>(target.getNumericValue());  // a page number (remote style)
    const auto it = pageIndex.find(target.getObjGen());
    return it == pageIndex.end() ? -1 : it->second;
}

// A descriptor's descent as readers take it: thousandths of the size, a
// positive one turned round, none when 0 or absurd.
void AddDescent(QPDFObjectHandle font, TFontDescents& descents) {
    if (!font.isDictionary() || !font.getKey("/BaseFont").isName()) return;
    const std::string name = font.getKey("/BaseFont").getName().substr(1);
    auto descriptor = font.getKey("/FontDescriptor");
    auto descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0)
        descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
    if (!descriptor.isDictionary() || !descriptor.getKey("/Descent").isNumber()) return;
    const double descent = -std::abs(descriptor.getKey("/Descent").getNumericValue()) / 1000;
    if (descent != 0 && descent > -3) descents.emplace(name, descent);
}

// The fonts of a page's resources and of the forms it draws, each
// resource dictionary once: the office's forms share one another many
// times over, and walking every path through them takes forever.
void CollectDescents(QPDFObjectHandle resources, TFontDescents& descents, std::set<QPDFObjGen>& seen) {
    if (!resources.isDictionary()) return;
    if (resources.isIndirect() && !seen.insert(resources.getObjGen()).second) return;
    auto fonts = resources.getKey("/Font");
    if (fonts.isDictionary())
        for (const auto& key : fonts.getKeys()) AddDescent(fonts.getKey(key), descents);
    auto objects = resources.getKey("/XObject");
    if (!objects.isDictionary()) return;
    for (const auto& key : objects.getKeys()) {
        auto object = objects.getKey(key);
        if (!object.isStream() || (object.isIndirect() && !seen.insert(object.getObjGen()).second)) continue;
        auto dictionary = object.getDict();
        if (dictionary.getKey("/Subtype").isName() && dictionary.getKey("/Subtype").getName() == "/Form")
            CollectDescents(dictionary.getKey("/Resources"), descents, seen);
    }
}

std::vector<TFontDescents> ReadDescents(QPDF& pdf) {
    std::vector<TFontDescents> pages;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        pages.emplace_back();
        std::set<QPDFObjGen> seen;
        CollectDescents(page.getAttribute("/Resources", false), pages.back(), seen);
    }
    return pages;
}

void ReadLinks(QPDF& pdf, std::vector<TPageText>& pages) {
    auto all = QPDFPageDocumentHelper(pdf).getAllPages();
    std::map<QPDFObjGen, int> pageIndex;
    for (std::size_t i = 0; i < all.size(); ++i) pageIndex[all[i].getObjectHandle().getObjGen()] = static_cast<int>(i);
    for (std::size_t i = 0; i < all.size() && i < pages.size(); ++i) {
        const TPageFrame frame = FrameOf(all[i]);
        if (frame.width <= 0 || frame.height <= 0) continue;
        for (auto& annotation : all[i].getAnnotations("/Link")) {
            const auto rect = annotation.getRect();
            TPageLink link;
            link.Box = {Clamp01((rect.llx - frame.left) / frame.width),
                        Clamp01(1 - (rect.ury - frame.bottom) / frame.height),
                        Clamp01((rect.urx - frame.left) / frame.width),
                        Clamp01(1 - (rect.lly - frame.bottom) / frame.height)};
            auto object = annotation.getObjectHandle();
            auto action = object.getKey("/A");
            int target = -1;
            if (action.isDictionary() && action.getKey("/S").isName()) {
                const std::string kind = action.getKey("/S").getName();
                if (kind == "/URI" && action.getKey("/URI").isString())
                    link.URI = action.getKey("/URI").getStringValue();
                else if (kind == "/GoTo")
                    target = DestinationPage(pdf, action.getKey("/D"), pageIndex);
            } else if (object.hasKey("/Dest")) {
                target = DestinationPage(pdf, object.getKey("/Dest"), pageIndex);
            }
            if (target >= 0 && static_cast<std::size_t>(target) < pages.size()) link.TargetPage = target + 1;
            if (link.TargetPage > 0 || AllowedLinkAddress(link.URI)) pages[i].Links.push_back(std::move(link));
        }
    }
}

}  // namespace

std::string WithTextSource(const std::string& imageType) { return imageType + kCompanion; }

TDeckText ReadDeckText(const fs::path& folder, std::size_t slides) {
    TDeckText deck;
    std::vector<std::string> titles(slides);
    {
        std::ifstream list(folder / kSourceList);
        if (!list) {
            deck.Problem = "the presentation application wrote no text of the slides";
            return deck;
        }
        std::string line;
        while (std::getline(list, line)) {
            const auto tab = line.find('\t');
            const std::string key = line.substr(0, tab);
            const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            if (key == "failed") {
                deck.Problem = "the presentation application could not export the text of the slides: " + value;
                return deck;
            }
            if (key == "title") deck.Title = value;
            if (key == "language") deck.Language = value;
            if (key == "slide") {
                const auto second = value.find('\t');
                std::size_t n = 0;
                try {
                    n = std::stoul(value.substr(0, second));
                } catch (const std::exception&) {
                    continue;
                }
                if (n >= 1 && n <= slides && second != std::string::npos) titles[n - 1] = value.substr(second + 1);
            }
        }
    }

    const fs::path pdf = folder / kSourcePdf;
    std::vector<TPageText> pages(slides);
    try {
        QuietPoppler();
        const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdf.string()));
        if (!document) {
            deck.Problem = "the text the presentation application exported cannot be read";
            return deck;
        }
        if (static_cast<std::size_t>(document->pages()) != slides) {
            deck.Problem = "the presentation application exported the text of " + std::to_string(document->pages()) +
                           " pages for " + std::to_string(slides) + " slides";
            return deck;
        }
        QPDF objects;
        objects.setSuppressWarnings(true);
        objects.processFile(pdf.c_str());
        const std::vector<TFontDescents> descents = ReadDescents(objects);
        for (std::size_t i = 0; i < slides; ++i) {
            const std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(i)));
            if (page) pages[i].Words = PageWords(*page, i < descents.size() ? descents[i] : TFontDescents());
        }
        ReadLinks(objects, pages);
    } catch (const std::exception& e) {
        deck.Problem = std::string("the text the presentation application exported cannot be read: ") + e.what();
        return deck;
    }
    for (std::size_t i = 0; i < slides; ++i)
        pages[i].OutlineTitle = titles[i].empty() ? "Slide " + std::to_string(i + 1) : titles[i];
    deck.Pages = std::move(pages);
    return deck;
}

void RemoveTextSource(const fs::path& folder) noexcept {
    std::error_code ignored;
    fs::remove(folder / kSourcePdf, ignored);
    fs::remove(folder / kSourceList, ignored);
}

}  // namespace pressmark
