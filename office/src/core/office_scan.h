#pragma once
// Our component inside the office (PressmarkOfficeScan, built from
// office/src/inside): the office loads it from its profile, and it walks
// the shapes of a slide or a deck in one call, where asking the office from
// here takes two round trips per shape. Every use has a fallback that asks
// shape by shape: an office that cannot load the component still works.
#include "office_process.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/lang/XComponent.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shape_walks.h"
#include "slide_image.h"

namespace pressmark::office {

inline constexpr const char* kSlideScanService = "org.pressmark.office.SlideScan";

// The component's library: beside the module that holds this code when
// installed, else where the build tree made it; empty when there is none.
std::string slideScanLibrary();

// Installs the component into the new profile's user folder `user` (a copy
// of the library the sandboxed office may read, its registration, and the
// bootstrap entry that makes the office load it). Without the library,
// nothing is installed. Throws WriteError.
void installSlideScan(const std::filesystem::path& user);

// The component, asked for once per office (inside a call into it): empty
// when the office does not know the service.
css::uno::Reference<css::task::XJob> createSlideScan(const css::uno::Reference<css::uno::XComponentContext>& context);

// What a slide's rendering has to be checked for: undecodable pictures and
// those large enough to fail for want of memory; and its title
// placeholders, met on the way.
struct PicturesToCheck {
    int undecodable = 0;
    std::vector<PictureArea> large;
    std::vector<css::uno::Reference<css::drawing::XShape>> titles;
};

// The same from the walk's own record (shape_walks.h).
PicturesToCheck picturesToCheck(const walks::PictureScan& scan);

// The slide's pictures (groups included) of at least `largePixels` pixels
// and its top-level title placeholders, by the component; nothing when the
// component did not answer (the caller then walks the shapes itself).
std::optional<PicturesToCheck> scanPictures(const css::uno::Reference<css::task::XJob>& scan,
                                            const css::uno::Reference<css::drawing::XShapes>& slide, double width,
                                            double height, sal_Int64 largePixels);

// What the component changed in a deck for its text export: the shapes whose
// shadow it turned off, the raster pictures (without links) it hid, and the
// pages whose picture, gradient or hatch background it cleared (with their
// backgrounds as they were). None of them carries a word, yet the export
// codes each on every page.
struct TextExportChanges {
    std::vector<css::uno::Reference<css::beans::XPropertySet>> shadowed, hidden;
    std::vector<css::uno::Reference<css::beans::XPropertySet>> backdropped, backgrounds;
    // Met on the way, for each slide: the texts of its title placeholders
    // that are not empty placeholders, in their order.
    std::vector<std::vector<std::string>> titles;
};

// Readies the deck for its text export, by the component (every master and
// slide, groups included); nothing when the component did not answer.
std::optional<TextExportChanges> scanTextExportStart(const css::uno::Reference<css::task::XJob>& scan,
                                                     const css::uno::Reference<css::lang::XComponent>& document);
// Undoes those changes in one call.
void scanTextExportEnd(const css::uno::Reference<css::task::XJob>& scan, const TextExportChanges& changes);

}  // namespace pressmark::office
