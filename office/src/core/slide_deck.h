#pragma once
// A presentation open in the office: count its slides, render them, export
// them as image files, close it.
#include "office_process.h"
#include "slide_image.h"

#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XGraphicExportFilter.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/lang/XComponent.hpp>

#include <exception>
#include <map>
#include <memory>
#include <stop_token>
#include <vector>
#include <string>

namespace pressmark::office {

// The names of the text source exportTextSource writes, and the companion a
// graphic format names to ask for it with the images ("BMP+TEXT").
inline constexpr const char* kTextSourcePdf = "Slides.pdf";
inline constexpr const char* kTextSourceList = "Slides.tsv";
inline constexpr const char* kTextCompanion = "+TEXT";

// The office as long as one application holds it. Documents and shows keep
// the session, not the office: once the application has quit, the session
// is empty and every later call on them fails in words, even when the same
// office process has meanwhile been handed to another application.
class OfficeSession {
public:
    explicit OfficeSession(std::unique_ptr<OfficeProcess> process) : process_(std::move(process)) {}
    // A session whose office could not be started: every call that needs the
    // office throws `failure`, the start's own reason.
    explicit OfficeSession(std::exception_ptr failure) : startFailure_(std::move(failure)) {}
    // The office; throws OfficeGoneError when the application has quit.
    OfficeProcess& require(const std::string& file, const std::string& doing);
    // The office for opening `file`: under LinkPolicy::Beside with the
    // files limited, one allowed to read the deck's folder (a new office
    // when this one was started for another).
    OfficeProcess& requireForDeck(const std::string& file);
    bool active() const noexcept { return process_ != nullptr; }
    std::unique_ptr<OfficeProcess> end() noexcept { return std::move(process_); }

private:
    std::unique_ptr<OfficeProcess> process_;
    std::exception_ptr startFailure_;
};

struct PicturesToCheck;

// Slides `first` to `last` of a deck, counted from 1, both included; `last`
// 0 is the deck's last slide. The default is the whole deck.
struct SlideRange {
    int first = 1;
    int last = 0;
};

class SlideDeck {
public:
    // Loads the presentation hidden and read-only; throws an Error naming
    // the file.
    SlideDeck(std::shared_ptr<OfficeSession> session, std::string path);
    ~SlideDeck();
    SlideDeck(const SlideDeck&) = delete;
    SlideDeck& operator=(const SlideDeck&) = delete;

    const std::string& path() const noexcept { return path_; }
    // The office while the application that opened this deck runs; throws
    // OfficeGoneError (saying what we were `doing`) after it has quit.
    OfficeProcess& requireOffice(const std::string& doing) { return office(doing); }
    bool isOpen() const noexcept { return document_.is(); }

    int slideCount();
    // The slide's own size in 1/100 mm.
    std::pair<double, double> slideSize(int index);
    // Renders slide `index` (0-based) at the largest undistorted size that
    // fits the box.
    BgrImage renderSlide(int index, int boxWidth, int boxHeight);
    // Writes Slide1.<ext>, Slide2.<ext>, ... into `folder` (created when
    // missing) in the graphic format `filterName` ("BMP", "PNG", "JPG", ...),
    // each slide fitted into boxWidth x boxHeight. A stop request is seen
    // between two slides and throws OfficeStoppedError; the slides written
    // before it stay. With a `range`, only its slides are written, under the
    // names and with the bytes a whole export gives them, so that several
    // offices can share one deck's export into one folder; a range outside
    // the deck throws OfficeError.
    void exportSlides(const std::string& folder, const std::string& filterName, int boxWidth, int boxHeight,
                      std::stop_token stop = {}, SlideRange range = {});
    // Writes, beside the slide images, what the office knows of the slides'
    // text: its own PDF export of the whole deck (kTextSourcePdf), one page
    // per slide, hidden slides included, at the slides' own size, so that
    // its words, links and their places can be read back; and a UTF-8 list
    // (kTextSourceList) of the deck's title and language and each slide's
    // title, one "key<TAB>value" line each ("title", "language",
    // "slide<TAB>N"). Throws like exportSlides.
    void exportTextSource(const std::string& folder);
    void close();

private:
    OfficeProcess& office(const std::string& doing);
    // Inside a call into the office only.
    const css::uno::Reference<css::drawing::XDrawPages>& drawPages();
    css::uno::Reference<css::drawing::XDrawPage> page(int index);
    static std::pair<double, double> pageSize(const css::uno::Reference<css::drawing::XDrawPage>& slide);
    css::uno::Reference<css::drawing::XGraphicExportFilter> makeExportFilter();
    // Renders slide `index` into `file`, fitted into the box; answers the
    // size asked of the office. `quick`: a PNG for our own use, compressed
    // as little as possible.
    // `pictures`, when given, gets what to check of the rendering.
    PixelSize renderTo(const css::uno::Reference<css::drawing::XGraphicExportFilter>& filter, int index,
                       const std::string& file, const std::string& mediaType, int boxWidth, int boxHeight, bool quick,
                       PicturesToCheck* pictures = nullptr);
    // Fails the deck when slide `slide`'s rendering lacks a picture.
    void requireSlideWhole(const std::string& rendered, PixelSize size, const PicturesToCheck& pictures, int slide);

    std::shared_ptr<OfficeSession> session_;
    std::string path_;
    // The deck's copy in the office's work folder when the office may not
    // read the deck where it is (removed on close).
    struct OwnedFolder {
        std::string path;
        void remove() noexcept;
        ~OwnedFolder() { remove(); }
    } inbox_;
    std::string loadedFrom_;
    css::uno::Reference<css::lang::XComponent> document_;
    css::uno::Reference<css::drawing::XDrawPages> pages_;  // fetched on first use
    // The title placeholders of each slide whose shapes a rendering went
    // through already, in their order, so that the text source need not
    // ask the office for every shape of the slide once more.
    std::map<int, std::vector<css::uno::Reference<css::drawing::XShape>>> titleShapes_;
    // The slide's title placeholders: the remembered ones, or asked for.
    std::vector<css::uno::Reference<css::drawing::XShape>> titleShapesOf(int index);
};

}  // namespace pressmark::office
