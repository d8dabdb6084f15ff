// The text source of a deck: what the office itself laid out, for the
// invisible text layer, the links and the outline of our documents. The
// words and links come from the office's own PDF export of the very document
// the slide images are rendered from, so they carry the same layout and the
// same slide geometry; the slide titles, the deck's title and language come
// straight from the document, since a PDF export keeps no notion of a title
// placeholder.
#include "office_sandbox.h"
#include "office_scan.h"
#include "slide_deck.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/drawing/XMasterPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include <filesystem>
#include <iterator>
#include <optional>
#include <fstream>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pressmark/base/file_writes.h"
#include "pressmark/base/temporary.h"

namespace pressmark::office {
namespace {

namespace fs = std::filesystem;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// One line of the list: tabs and line breaks inside a title become spaces,
// and runs of spaces one.
std::string oneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool space = c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == ' ';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The slide's title: the first of the texts of its title placeholders that
// has more than white space, on one line; empty when there is none.
std::string slideTitle(const std::vector<std::string>& texts) {
    for (const auto& text : texts)
        if (std::string title = oneLine(text); !title.empty()) return title;
    return {};
}

// The texts of the title placeholders that are not still the empty
// placeholder, asked of the office shape by shape.
std::vector<std::string> titleTexts(const std::vector<Reference<css::drawing::XShape>>& titleShapes) {
    std::vector<std::string> texts;
    for (const auto& shape : titleShapes)
        if (auto text = walks::titleText(shape)) texts.push_back(toUtf8(*text));
    return texts;
}

std::string languageTag(const css::lang::Locale& locale) {
    std::string tag = toUtf8(locale.Language);
    if (tag.empty() || tag == "qlt") return toUtf8(locale.Variant);  // a full BCP 47 tag lives in Variant
    if (!locale.Country.isEmpty()) tag += "-" + toUtf8(locale.Country);
    return tag;
}

// What carries no word is left out of the text export while it runs: a
// translucent shadow is drawn as a picture with a mask, and every picture is
// checksummed and coded, on every page it is on. Measured on the corpus: the
// shadows of the slides' shapes took 1.7 of the 1.9 s of one deck's text
// export (the masters' alone, three other decks' half), and raster pictures
// a fifth of all decks' text export. Our component in the office turns off
// every shadow and hides every raster picture without a link in one call; an
// office without it has only the masters' shadows turned off (few shapes,
// each drawn on every slide), as asking for every shape of every slide would
// cost more round trips than it saves.
class QuietForText {
public:
    QuietForText(Reference<css::lang::XComponent> document, Reference<css::task::XJob> scan)
        : document_(std::move(document)), scan_(std::move(scan)) {}
    QuietForText(const QuietForText&) = delete;
    QuietForText& operator=(const QuietForText&) = delete;
    ~QuietForText() {
        try {
            restore();
        } catch (const css::uno::Exception&) {
            // Only when the office is gone, and the document with it.
        }
    }

    void begin() {
        if (auto changes = scanTextExportStart(scan_, document_)) {
            byScan_ = std::move(*changes);
            titles_ = std::move(byScan_.titles);
            changed_ = true;
            return;
        }
        Reference<css::drawing::XMasterPagesSupplier> supplier(document_, UNO_QUERY);
        if (!supplier.is()) return;
        const Reference<css::container::XIndexAccess> masters(supplier->getMasterPages(), UNO_QUERY);
        if (!masters.is()) return;
        for (sal_Int32 m = 0, count = masters->getCount(); m < count; ++m) {
            Reference<css::container::XIndexAccess> shapes(masters->getByIndex(m), UNO_QUERY);
            if (!shapes.is()) continue;
            for (sal_Int32 i = 0, n = shapes->getCount(); i < n; ++i) {
                Reference<css::beans::XPropertySet> shape(shapes->getByIndex(i), UNO_QUERY);
                bool shadow = false;
                try {
                    if (!shape.is() || !(shape->getPropertyValue("Shadow") >>= shadow) || !shadow) continue;
                } catch (const css::beans::UnknownPropertyException&) {
                    continue;
                }
                shape->setPropertyValue("Shadow", Any(false));
                turnedOff_.push_back(shape);
                changed_ = true;
            }
        }
    }

    // The document as it was loaded: the slides of a shared deck that its
    // lead renders after the text must show their shadows and pictures.
    void restore() {
        if (!changed_) return;
        if (!byScan_.shadowed.empty() || !byScan_.hidden.empty() || !byScan_.backdropped.empty()) {
            scanTextExportEnd(scan_, byScan_);
            byScan_ = {};
        }
        while (!turnedOff_.empty()) {
            turnedOff_.back()->setPropertyValue("Shadow", Any(true));
            turnedOff_.pop_back();
        }
        changed_ = false;
        // Unmodified again, so that the office keeps no recovery copy of it.
        if (Reference<css::util::XModifiable> modifiable(document_, UNO_QUERY); modifiable.is())
            modifiable->setModified(false);
    }

    // The slides' title texts, when the component gave them (titleTexts).
    const std::optional<std::vector<std::vector<std::string>>>& titles() const { return titles_; }

private:
    Reference<css::lang::XComponent> document_;
    Reference<css::task::XJob> scan_;
    TextExportChanges byScan_;
    std::optional<std::vector<std::vector<std::string>>> titles_;
    std::vector<Reference<css::beans::XPropertySet>> turnedOff_;
    bool changed_ = false;
};

}  // namespace

std::vector<Reference<css::drawing::XShape>> SlideDeck::titleShapesOf(int index) {
    if (const auto known = titleShapes_.find(index); known != titleShapes_.end()) return known->second;
    std::vector<Reference<css::drawing::XShape>> titles;
    Reference<css::container::XIndexAccess> shapes(page(index), UNO_QUERY);
    if (!shapes.is()) return titles;
    for (sal_Int32 i = 0, count = shapes->getCount(); i < count; ++i) {
        Reference<css::drawing::XShape> shape;
        shapes->getByIndex(i) >>= shape;
        if (shape.is() && walks::shapeType(shape).equalsAscii(walks::kTitleShapeType)) titles.push_back(shape);
    }
    return titles;
}

void SlideDeck::exportTextSource(const std::string& folder) {
    const std::string doing = "exporting the text of the slides";
    OfficeProcess& o = office(doing);
    if (!document_.is()) throw OfficeError(path_, "the presentation is closed");
    const TemporaryFolder staging((fs::path(o.workFolder()) / "text-").string(), "a temporary folder");
    o.handOver(staging.path());
    const std::string pdf = staging.path() + "/" + kTextSourcePdf;
    std::string list;
    o.call(path_, doing, [&] {
        // Only the text of this export is read, so its pictures are coded
        // as cheaply as the filter allows: at the lowest JPEG quality, and
        // at their own resolution. Reducing it resamples every picture and
        // transparency mask of every page, which took 40% of the export's
        // time on the corpus decks.
        const css::beans::PropertyValue filterValues[] = {property("ExportHiddenSlides", Any(true)),
                                                          property("ExportNotesPages", Any(false)),
                                                          property("ExportBookmarks", Any(false)),
                                                          property("ReduceImageResolution", Any(false)),
                                                          property("Quality", Any(sal_Int32(1))),
                                                          property("UseTaggedPDF", Any(false)),
                                                          property("ExportLinksRelativeFsys", Any(false))};
        const Sequence<css::beans::PropertyValue> filterData(filterValues, std::size(filterValues));
        const css::beans::PropertyValue argumentValues[] = {property("FilterName", Any(fromUtf8("impress_pdf_Export"))),
                                                            property("FilterData", Any(filterData))};
        const Sequence<css::beans::PropertyValue> arguments(argumentValues, std::size(argumentValues));
        QuietForText quiet(document_, o.slideScan());
        quiet.begin();
        Reference<css::frame::XStorable>(document_, UNO_QUERY_THROW)->storeToURL(fileUrl(pdf), arguments);
        quiet.restore();

        std::string title, language;
        Reference<css::document::XDocumentPropertiesSupplier> supplier(document_, UNO_QUERY);
        if (supplier.is()) {
            const auto properties = supplier->getDocumentProperties();
            title = oneLine(toUtf8(properties->getTitle()));
            language = languageTag(properties->getLanguage());
        }
        if (language.empty()) {
            // The deck's default language for its text, where the document
            // keeps no language of its own.
            Reference<css::beans::XPropertySet> model(document_, UNO_QUERY);
            css::lang::Locale locale;
            try {
                if (model.is() && (model->getPropertyValue("CharLocale") >>= locale)) language = languageTag(locale);
            } catch (const css::uno::Exception&) {
            }
        }
        list = "title\t" + title + "\nlanguage\t" + oneLine(language) + "\n";
        const auto& scanned = quiet.titles();
        const int count = scanned ? static_cast<int>(scanned->size()) : static_cast<int>(drawPages()->getCount());
        for (int i = 0; i < count; ++i) {
            const std::string title = slideTitle(scanned ? (*scanned)[i] : titleTexts(titleShapesOf(i)));
            list += "slide\t" + std::to_string(i + 1) + "\t" + title + "\n";
        }
    });
    std::error_code ec;
    if (!fs::exists(pdf, ec))
        throw WriteError(folder, "the presentation application did not export the text of \"" + path_ + "\"");
    const std::string listFile = (fs::path(folder) / kTextSourceList).string();
    if (const auto failure = replaceFile(listFile, list, newFileMode()))
        throw WriteError(listFile,
                         std::string("the list of slide titles cannot be written: ") + std::strerror(failure->error));
    fs::rename(pdf, fs::path(folder) / kTextSourcePdf, ec);
    if (!ec) takeFromOffice((fs::path(folder) / kTextSourcePdf).string());
    if (ec) {
        fs::copy_file(pdf, fs::path(folder) / kTextSourcePdf, fs::copy_options::overwrite_existing, ec);
        if (ec) throw WriteError(folder, "the text of the slides cannot be put in place: " + ec.message());
    }
}

}  // namespace pressmark::office
