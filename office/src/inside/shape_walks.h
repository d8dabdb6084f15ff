#pragma once
// Walks over a slide's shapes, written once for both sides of the office's
// pipe: our component runs them inside the office (slide_scan.cpp), where
// every call is a plain function call; office_core runs the same code over
// the pipe for an office without the component, where every call is a round
// trip. Header-only and UNO-only, as the component links nothing of ours.
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/graphic/GraphicType.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <optional>
#include <vector>

namespace pressmark::office::walks {

// The type name of a slide's title placeholder: its text is the slide's
// title in the outline.
inline constexpr const char* kTitleShapeType = "com.sun.star.presentation.TitleTextShape";

// The shape's type name ("com.sun.star.drawing.GroupShape"): one call for
// what a query of its interfaces and services takes several.
inline ::rtl::OUString shapeType(const css::uno::Reference<css::drawing::XShape>& shape) {
    // XShapeDescriptor is deprecated in favour of XServiceInfo, which takes
    // a call per service asked about; the office still answers it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return shape->getShapeType();
#pragma GCC diagnostic pop
}

// What a slide's rendering is checked against: its embedded pictures that
// could not be decoded, and those of at least `largePixels` pixels (their
// areas as left, top, right, bottom in fractions of the slide, then pixel
// width and height: six numbers each); and its top-level title
// placeholders, met on the way.
struct PictureScan {
    double width = 0, height = 0;  // the slide's, in any one unit
    sal_Int64 largePixels = 0;
    sal_Int32 undecodable = 0;
    std::vector<double> large;
    std::vector<css::uno::Reference<css::drawing::XShape>> titles;
};

inline void collectPictures(const css::uno::Reference<css::container::XIndexAccess>& shapes, PictureScan& found,
                            bool topLevel = true) {
    using css::uno::Reference;
    using css::uno::UNO_QUERY;
    for (sal_Int32 i = 0, count = shapes->getCount(); i < count; ++i) {
        Reference<css::drawing::XShape> shape(shapes->getByIndex(i), UNO_QUERY);
        if (!shape.is()) continue;
        const ::rtl::OUString type = shapeType(shape);
        if (type == "com.sun.star.drawing.GroupShape") {
            if (const Reference<css::container::XIndexAccess> group(shape, UNO_QUERY); group.is())
                collectPictures(group, found, false);
            continue;
        }
        if (topLevel && type.equalsAscii(kTitleShapeType)) found.titles.push_back(shape);
        if (type != "com.sun.star.drawing.GraphicObjectShape" && type != "com.sun.star.presentation.GraphicObjectShape")
            continue;
        const Reference<css::beans::XPropertySet> properties(shape, UNO_QUERY);
        if (!properties.is()) continue;
        Reference<css::graphic::XGraphic> graphic;
        properties->getPropertyValue("Graphic") >>= graphic;
        const Reference<css::beans::XPropertySet> described(graphic, UNO_QUERY);
        if (!described.is()) continue;
        sal_Int8 graphicType = css::graphic::GraphicType::EMPTY;
        bool linked = false;
        ::rtl::OUString origin;
        css::awt::Size pixels;
        described->getPropertyValue("GraphicType") >>= graphicType;
        try {
            described->getPropertyValue("Linked") >>= linked;
            described->getPropertyValue("OriginURL") >>= origin;
            described->getPropertyValue("SizePixel") >>= pixels;
        } catch (const css::beans::UnknownPropertyException&) {
        }
        if (linked || !origin.isEmpty()) continue;
        if (graphicType == css::graphic::GraphicType::EMPTY) {
            ++found.undecodable;
        } else if (static_cast<sal_Int64>(pixels.Width) * pixels.Height >= found.largePixels && found.width > 0 &&
                   found.height > 0) {
            const auto at = shape->getPosition();
            const auto size = shape->getSize();
            found.large.insert(found.large.end(),
                               {at.X / found.width, at.Y / found.height, (at.X + size.Width) / found.width,
                                (at.Y + size.Height) / found.height, double(pixels.Width), double(pixels.Height)});
        }
    }
}

// The text of a title placeholder; nothing while it is still the empty
// placeholder.
inline std::optional<::rtl::OUString> titleText(const css::uno::Reference<css::drawing::XShape>& shape) {
    const css::uno::Reference<css::beans::XPropertySet> properties(shape, css::uno::UNO_QUERY);
    const css::uno::Reference<css::text::XTextRange> text(shape, css::uno::UNO_QUERY);
    bool empty = false;
    if (properties.is()) properties->getPropertyValue("IsEmptyPresentationObject") >>= empty;
    if (empty || !text.is()) return std::nullopt;
    return text->getString();
}

}  // namespace pressmark::office::walks
