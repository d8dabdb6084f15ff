// Runs inside the office process, loaded by the office as a component of
// its own: the walks over every shape of a slide or a deck that would take
// the office two round trips per shape when asked from our side (about a
// fifth of a millisecond each; a deck of 2,000 shapes spent most of a second
// on them) take one call here.
//
// One service, "org.pressmark.office.SlideScan", through the generic job
// interface, so that no type of our own has to be registered with the
// office. The action is the argument "Action":
//   "pictures"     Slide (XShapes), Width, Height (double, 1/100 mm),
//                  LargePixels (hyper): the slide's pictures, groups
//                  included, and its title placeholders. Answers
//                  [undecodable (long), large (double[6 each]: left, top,
//                  right, bottom as fractions of the slide, pixel width,
//                  pixel height), titles (XShape[])].
//   "text-export-start"  Document: readies the deck for a PDF export read
//                  only for its words and links. Every shape of every master
//                  and slide (groups included) loses its shadow, and every
//                  raster picture without a link is hidden: neither carries
//                  a word, yet the export codes and checksums each picture
//                  and each translucent shadow (as a picture with a mask) on
//                  every page. Page backgrounds of a picture, a gradient or
//                  a hatch are cleared too (a picture background alone took
//                  nine tenths of one deck's export). Answers [shadowed
//                  (XPropertySet[]), hidden (XPropertySet[]), titles
//                  (string[][]: for each slide the texts of its title
//                  placeholders that are not empty placeholders, in their
//                  order), backdropped (the pages, XPropertySet[]),
//                  backgrounds (their backgrounds as they were,
//                  XPropertySet[])].
//   "text-export-end"    Shadowed, Hidden, Backdropped, Backgrounds (as
//                  answered): the deck as it was.
// It must never take the office down: every failure reaches the caller as a
// UNO exception. Arguments it does not know it refuses (an
// IllegalArgumentException), and the caller then walks the shapes itself;
// any other failure is the caller's call failing, as it would over the pipe.
// A deck is left as it was found when readying it fails half-way.
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/FillStyle.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XMasterPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/graphic/GraphicType.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/presentation/ClickAction.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/factory.hxx>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/implementationentry.hxx>
#include <cppuhelper/supportsservice.hxx>

#include <algorithm>
#include <iterator>
#include <vector>

#include "shape_walks.h"

namespace {

namespace walks = pressmark::office::walks;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using ::rtl::OUString;

constexpr char kImplementationName[] = "org.pressmark.office.SlideScan";

template <typename T>
Sequence<T> toSequence(const std::vector<T>& items) {
    return Sequence<T>(items.data(), static_cast<sal_Int32>(items.size()));
}

using walks::shapeType;

// Pictures whose data is a raster image: other graphics (metafiles, SVG,
// PDF) may hold text of their own.
bool isRasterPicture(const Reference<css::beans::XPropertySet>& shape) {
    Reference<css::beans::XPropertySet> graphic;
    OUString mimeType;
    try {
        shape->getPropertyValue("Graphic") >>= graphic;
        if (!graphic.is() || !(graphic->getPropertyValue("MimeType") >>= mimeType)) return false;
    } catch (const css::beans::UnknownPropertyException&) {
        return false;
    }
    return mimeType == "image/png" || mimeType == "image/jpeg" || mimeType == "image/gif" || mimeType == "image/bmp" ||
           mimeType == "image/x-ms-bmp" || mimeType == "image/tiff";
}

// A click action or an image map becomes a link of the export.
bool hasLink(const Reference<css::beans::XPropertySet>& shape) {
    css::presentation::ClickAction click = css::presentation::ClickAction_NONE;
    Reference<css::container::XIndexAccess> imageMap;
    try {
        shape->getPropertyValue("OnClick") >>= click;
        shape->getPropertyValue("ImageMap") >>= imageMap;
    } catch (const css::beans::UnknownPropertyException&) {
        return true;  // not known to be without one
    }
    return click != css::presentation::ClickAction_NONE || (imageMap.is() && imageMap->getCount() > 0);
}

struct QuietDeck {
    std::vector<Reference<css::beans::XPropertySet>> shadowed, hidden;
    std::vector<Reference<css::beans::XPropertySet>> backdropped, backgrounds;  // pages, and theirs as they were
};

using PropertySets = Sequence<Reference<css::beans::XPropertySet>>;

void restore(const PropertySets& shadowed, const PropertySets& hidden, const PropertySets& backdropped,
             const PropertySets& backgrounds) {
    for (const auto& shape : shadowed)
        if (shape.is()) shape->setPropertyValue("Shadow", Any(true));
    for (const auto& shape : hidden)
        if (shape.is()) shape->setPropertyValue("Visible", Any(true));
    for (sal_Int32 i = 0; i < std::min(backdropped.getLength(), backgrounds.getLength()); ++i)
        if (backdropped[i].is()) backdropped[i]->setPropertyValue("Background", Any(backgrounds[i]));
}

void restore(const QuietDeck& deck) {
    restore(toSequence(deck.shadowed), toSequence(deck.hidden), toSequence(deck.backdropped),
            toSequence(deck.backgrounds));
}

// A page's background of a picture, a gradient or a hatch is cleared; a plain
// colour is one rectangle and stays. Each read of the property gives a copy
// of the background, so the first one keeps it as it was.
void clearBackground(const Reference<css::beans::XPropertySet>& page, QuietDeck& deck) {
    Reference<css::beans::XPropertySet> original, cleared;
    css::drawing::FillStyle style = css::drawing::FillStyle_NONE;
    try {
        if (!(page->getPropertyValue("Background") >>= original) || !original.is() ||
            !(original->getPropertyValue("FillStyle") >>= style))
            return;
        if (style != css::drawing::FillStyle_BITMAP && style != css::drawing::FillStyle_GRADIENT &&
            style != css::drawing::FillStyle_HATCH)
            return;
        if (!(page->getPropertyValue("Background") >>= cleared) || !cleared.is()) return;
    } catch (const css::beans::UnknownPropertyException&) {
        return;
    }
    cleared->setPropertyValue("FillStyle", Any(css::drawing::FillStyle_NONE));
    page->setPropertyValue("Background", Any(cleared));
    deck.backdropped.push_back(page);
    deck.backgrounds.push_back(original);
}

void quieten(const Reference<css::container::XIndexAccess>& shapes, QuietDeck& deck) {
    for (sal_Int32 i = 0, count = shapes->getCount(); i < count; ++i) {
        const Any item = shapes->getByIndex(i);
        if (const Reference<css::drawing::XShapes> group(item, UNO_QUERY); group.is()) {
            quieten(Reference<css::container::XIndexAccess>(group, UNO_QUERY), deck);
            continue;
        }
        const Reference<css::beans::XPropertySet> shape(item, UNO_QUERY);
        const Reference<css::drawing::XShape> described(item, UNO_QUERY);
        if (!shape.is() || !described.is()) continue;
        bool shadow = false, visible = false;
        try {
            if ((shape->getPropertyValue("Shadow") >>= shadow) && shadow) {
                shape->setPropertyValue("Shadow", Any(false));
                deck.shadowed.push_back(shape);
            }
        } catch (const css::beans::UnknownPropertyException&) {
        }
        const OUString type = shapeType(described);
        if ((type == "com.sun.star.drawing.GraphicObjectShape" ||
             type == "com.sun.star.presentation.GraphicObjectShape") &&
            (shape->getPropertyValue("Visible") >>= visible) && visible && isRasterPicture(shape) && !hasLink(shape)) {
            shape->setPropertyValue("Visible", Any(false));
            deck.hidden.push_back(shape);
        }
    }
}

void quietenPages(const Reference<css::container::XIndexAccess>& pages, QuietDeck& deck) {
    if (!pages.is()) return;
    for (sal_Int32 p = 0, count = pages->getCount(); p < count; ++p) {
        const Any page = pages->getByIndex(p);
        if (const Reference<css::beans::XPropertySet> properties(page, UNO_QUERY); properties.is())
            clearBackground(properties, deck);
        if (const Reference<css::container::XIndexAccess> shapes(page, UNO_QUERY); shapes.is()) quieten(shapes, deck);
    }
}

Sequence<Sequence<OUString>> slideTitles(const Reference<css::container::XIndexAccess>& slides) {
    std::vector<Sequence<OUString>> titles;
    for (sal_Int32 p = 0, count = slides.is() ? slides->getCount() : 0; p < count; ++p) {
        std::vector<OUString> texts;
        const Reference<css::container::XIndexAccess> shapes(slides->getByIndex(p), UNO_QUERY);
        for (sal_Int32 i = 0, n = shapes.is() ? shapes->getCount() : 0; i < n; ++i) {
            const Reference<css::drawing::XShape> shape(shapes->getByIndex(i), UNO_QUERY);
            if (!shape.is() || !shapeType(shape).equalsAscii(walks::kTitleShapeType)) continue;
            if (auto text = walks::titleText(shape)) texts.push_back(*text);
        }
        titles.push_back(toSequence(texts));
    }
    return toSequence(titles);
}

Sequence<OUString> SAL_CALL serviceNames() {
    const OUString name(kImplementationName);
    return Sequence<OUString>(&name, 1);
}

class SlideScan : public cppu::WeakImplHelper2<css::task::XJob, css::lang::XServiceInfo> {
public:
    Any SAL_CALL execute(const Sequence<css::beans::NamedValue>& arguments) override {
        OUString action;
        Any slide, document;
        PropertySets shadowed, hidden, backdropped, backgrounds;
        walks::PictureScan pictures;
        for (const auto& argument : arguments) {
            if (argument.Name == "Action")
                argument.Value >>= action;
            else if (argument.Name == "Slide")
                slide = argument.Value;
            else if (argument.Name == "Document")
                document = argument.Value;
            else if (argument.Name == "Shadowed")
                argument.Value >>= shadowed;
            else if (argument.Name == "Hidden")
                argument.Value >>= hidden;
            else if (argument.Name == "Backdropped")
                argument.Value >>= backdropped;
            else if (argument.Name == "Backgrounds")
                argument.Value >>= backgrounds;
            else if (argument.Name == "Width")
                argument.Value >>= pictures.width;
            else if (argument.Name == "Height")
                argument.Value >>= pictures.height;
            else if (argument.Name == "LargePixels")
                argument.Value >>= pictures.largePixels;
        }
        if (action == "pictures") {
            const Reference<css::container::XIndexAccess> page(slide, UNO_QUERY);
            if (!page.is()) throw css::lang::IllegalArgumentException("no slide", *this, 0);
            walks::collectPictures(page, pictures);
            const Any answer[] = {Any(pictures.undecodable), Any(toSequence(pictures.large)),
                                  Any(toSequence(pictures.titles))};
            return Any(Sequence<Any>(answer, 3));
        }
        if (action == "text-export-start") {
            QuietDeck deck;
            const Reference<css::drawing::XMasterPagesSupplier> masters(document, UNO_QUERY);
            const Reference<css::drawing::XDrawPagesSupplier> slides(document, UNO_QUERY);
            if (!masters.is() || !slides.is()) throw css::lang::IllegalArgumentException("no document", *this, 0);
            try {
                quietenPages(Reference<css::container::XIndexAccess>(masters->getMasterPages(), UNO_QUERY), deck);
                quietenPages(Reference<css::container::XIndexAccess>(slides->getDrawPages(), UNO_QUERY), deck);
                const Any answer[] = {Any(toSequence(deck.shadowed)), Any(toSequence(deck.hidden)),
                                      Any(slideTitles(
                                          Reference<css::container::XIndexAccess>(slides->getDrawPages(), UNO_QUERY))),
                                      Any(toSequence(deck.backdropped)), Any(toSequence(deck.backgrounds))};
                return Any(Sequence<Any>(answer, std::size(answer)));
            } catch (const css::uno::Exception&) {
                try {
                    restore(deck);
                } catch (const css::uno::Exception&) {
                    // The caller hears of the first failure.
                }
                throw;
            }
        }
        if (action == "text-export-end") {
            restore(shadowed, hidden, backdropped, backgrounds);
            return {};
        }
        throw css::lang::IllegalArgumentException("unknown action \"" + action + "\"", *this, 0);
    }

    OUString SAL_CALL getImplementationName() override { return kImplementationName; }
    sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return serviceNames(); }
};

Reference<css::uno::XInterface> SAL_CALL create(const Reference<css::uno::XComponentContext>&) {
    return static_cast<cppu::OWeakObject*>(new SlideScan);
}
OUString SAL_CALL implementationName() { return kImplementationName; }

const cppu::ImplementationEntry kEntries[] = {{create, implementationName, serviceNames,
                                               cppu::createSingleComponentFactory, nullptr, 0},
                                              {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

}  // namespace

extern "C" SAL_DLLPUBLIC_EXPORT void* component_getFactory(const char* name, void* serviceManager, void* registry) {
    return cppu::component_getFactoryHelper(name, serviceManager, registry, kEntries);
}
