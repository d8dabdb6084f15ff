#include "slide_deck.h"

#include "office_sandbox.h"
#include "office_scan.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/drawing/GraphicExportFilter.hpp>
#include <com/sun/star/drawing/XGraphicExportFilter.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/graphic/GraphicType.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "pressmark/base/ascii.h"
#include "pressmark/base/file_writes.h"
#include "pressmark/base/temporary.h"

namespace pressmark::office {

// What the office may have left out of a slide it drew: embedded pictures
// (in groups too) that it holds no image of (one it could not decode), and
// the places of very large ones, which it draws as nothing when it cannot
// load them for want of memory. Linked pictures are left out: a link not
// followed is empty by design.
namespace {

namespace fs = std::filesystem;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

Sequence<css::beans::PropertyValue> properties(std::initializer_list<css::beans::PropertyValue> list) {
    return Sequence<css::beans::PropertyValue>(list.begin(), static_cast<sal_Int32>(list.size()));
}

// Answers every question the office asks while it loads a file with "no":
// nobody is there to answer, and a load that waits for an answer never
// ends. It remembers whether one of the questions was for a password, so
// that a protected deck can be told from a damaged one.
class DeclineEveryQuestion : public ::cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
        css::task::PasswordRequest password;
        if (request->getRequest() >>= password) askedForPassword_ = true;
        for (const auto& choice : request->getContinuations()) {
            Reference<css::task::XInteractionAbort> abort(choice, UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }
    bool askedForPassword() const { return askedForPassword_; }

private:
    bool askedForPassword_ = false;
};

// What is checked of the file the office wrote before it is kept.
enum class ImageCheck { None, PngSize, OfficeBmp };

struct GraphicFormat {
    std::string_view name;       // the filter name callers pass, upper case
    std::string_view mediaType;  // what the office is asked to write
    ImageCheck check;
};

constexpr std::array kGraphicFormats = {
    GraphicFormat{"BMP", "image/x-MS-bmp", ImageCheck::OfficeBmp},
    GraphicFormat{"PNG", "image/png", ImageCheck::PngSize},
    GraphicFormat{"JPG", "image/jpeg", ImageCheck::None},
    GraphicFormat{"JPEG", "image/jpeg", ImageCheck::None},
    GraphicFormat{"GIF", "image/gif", ImageCheck::None},
    GraphicFormat{"TIF", "image/tiff", ImageCheck::None},
    GraphicFormat{"TIFF", "image/tiff", ImageCheck::None},
};

const GraphicFormat* findGraphicFormat(const std::string& name) {
    for (const auto& format : kGraphicFormats)
        if (ascii::equalsIgnoringCase(format.name, name)) return &format;
    return nullptr;
}

// Pictures of at least this many pixels are checked on the rendered slide:
// only they can fail for want of memory in an office that still renders.
constexpr sal_Int64 kLargePicturePixels = 16'000'000;

// The walk our component in the office makes in one call (office_scan.h),
// made here for an office without it: every call of it is then a round trip
// to the office, two for each shape that is no picture.
PicturesToCheck collectPictures(const Reference<css::drawing::XShapes>& shapes, double pageWidth, double pageHeight) {
    walks::PictureScan scan;
    scan.width = pageWidth;
    scan.height = pageHeight;
    scan.largePixels = kLargePicturePixels;
    walks::collectPictures(Reference<css::container::XIndexAccess>(shapes, UNO_QUERY_THROW), scan);
    return picturesToCheck(scan);
}

// A private folder inside the office's work folder (the one place a
// sandboxed office may write), removed with its contents: the office writes
// each image through a temporary file of its own beside the target, which
// an office that dies mid-write leaves behind.
TemporaryFolder privateFolder(const OfficeProcess& office, const std::string& prefix) {
    TemporaryFolder folder((fs::path(office.workFolder()) / prefix).string(), "a temporary folder");
    office.handOver(folder.path());
    return folder;
}

// Puts a finished file in place: a rename when the office's work folder is
// on the target's file system, otherwise a copy under a hidden name renamed
// when complete, so that the target is whole or absent either way.
void moveInto(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) {
        takeFromOffice(to);
        return;
    }
    const fs::path target(to);
    const fs::path partial = target.parent_path() / ("." + target.filename().string() + ".partial");
    std::error_code ignored;
    const auto needed = fs::file_size(from, ignored);
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, target, ec);
    fs::remove(from, ignored);
    if (ec) {
        // A copy cut short by a full device is reported by the library as
        // an input/output error; the room left tells the two apart (measured
        // before the partial copy gives its room back).
        const auto space = fs::space(target.parent_path(), ignored);
        const bool full = !ignored && needed != static_cast<std::uintmax_t>(-1) && space.available < needed;
        fs::remove(partial, ignored);
        if (full) throw WriteError(target.parent_path().string(), "no space left on the device");
        throw WriteError(to, "the slide image cannot be put in place: " + ec.message());
    }
}

// True when a file in the folder has reached `size` bytes.
bool reachedSize(const std::string& folder, std::uint64_t size) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        const auto bytes = fs::file_size(it->path(), sizeError);
        if (!sizeError && bytes >= size) return true;
    }
    return false;
}

// The bytes of the slide images (Slide<N>.<ext>) in `folder`.
std::uint64_t slideImageBytes(const std::string& folder, const std::string& extension) {
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("Slide") || !ascii::equalsIgnoringCase(it->path().extension().string(), "." + extension))
            continue;
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        if (!sizeError) bytes += size;
    }
    return bytes;
}

// Says in plain words why a file cannot be opened before the office tries.
void requireReadableFile(const std::string& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::exists(status)) throw ReadError(path, "the file does not exist");
    if (fs::is_directory(status)) throw ReadError(path, "this is a folder, not a presentation file");
    if (::access(path.c_str(), R_OK) != 0)
        throw ReadError(path, std::string("the file cannot be read: ") + std::strerror(errno));
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0) throw BadInputError(path, "the file is empty");
}

// The office must render at the size asked for: an image of another size
// would silently change the page.
void requireRenderedSize(const std::string& rendered, const std::string& target, PixelSize size, int slide) {
    const PixelSize got = readPngSize(rendered);
    if (got == size) return;
    throw WriteError(target, "the presentation application rendered slide " + std::to_string(slide) + " at " +
                                 std::to_string(got.width) + " x " + std::to_string(got.height) + " instead of " +
                                 std::to_string(size.width) + " x " + std::to_string(size.height));
}

}  // namespace

OfficeProcess& OfficeSession::require(const std::string& file, const std::string& doing) {
    if (!process_ && startFailure_) std::rethrow_exception(startFailure_);
    if (!process_)
        throw OfficeGoneError(file, "the presentation application has been quit and cannot continue " + doing);
    return *process_;
}

OfficeProcess& OfficeSession::requireForDeck(const std::string& file) {
    OfficeProcess& held = require(file, "opening the presentation");
    if (!held.fitForWork()) {
        // The office ended (or froze) after the last deck, while that deck
        // was closed: the application lives on, and so would its dead
        // office. The new deck is no part of that failure and gets an
        // office of its own; whatever the dead office held is gone with it.
        auto fresh = OfficeProcess::start(held.settings());
        fresh->limitHold(true);
        process_ = std::move(fresh);
    }
    OfficeProcess& o = *process_;
    const OfficeSettings& settings = o.settings();
    if (settings.links != LinkPolicy::Beside || !settings.limitsFiles()) return o;
    std::error_code ec;
    const std::string folder = fs::weakly_canonical(fs::absolute(file, ec), ec).parent_path().string();
    if (settings.deckFolder == folder) return o;
    // Landlock rules are fixed when the office starts: an office for this
    // deck's folder takes the place of the one that had another (or none).
    if (o.documentCount() != 0)
        throw OfficeError(file,
                          "presentations from two folders cannot be open at once in one "
                          "application when links beside the deck are followed");
    OfficeSettings mine = settings;
    mine.deckFolder = folder;
    process_ = OfficeProcess::start(mine);
    return *process_;
}

SlideDeck::SlideDeck(std::shared_ptr<OfficeSession> session, std::string path)
    : session_(std::move(session)), path_(std::move(path)) {
    if (path_.empty()) throw ReadError(path_, "no presentation file was named");
    requireReadableFile(path_);
    const std::string doing = "opening the presentation";
    OfficeProcess& o = session_->requireForDeck(path_);
    o.countDeck();
    const OfficeSettings& settings = o.settings();
    if (settings.linksFollowed() == LinkPolicy::None && settings.limitsFiles()) {
        // The office may not read outside its own folders: the deck is
        // handed to it there, where its links lead nowhere either. A copy,
        // not a hard link: the office may write in its folders, and must
        // not be able to change the user's file.
        inbox_.path = privateFolder(o, "deck-").release();
        const std::string copy = inbox_.path + "/" + fs::path(path_).filename().string();
        std::error_code ec;
        fs::copy_file(path_, copy, ec);
        if (ec) throw ReadError(path_, "the file cannot be handed to the presentation application: " + ec.message());
        o.handOver(copy);
        loadedFrom_ = copy;
    }
    const auto url = fileUrl(loadedFrom_.empty() ? path_ : loadedFrom_);
    // Hidden: the office shows nothing of its own. Every question is
    // declined: a file that needs a password or a decision fails instead of
    // waiting for an answer nobody can give. Always read-only, whatever the caller
    // asks: nothing is ever saved through this application, and a writable
    // open puts a lock file beside the presentation that a killed office
    // leaves behind, after which no office opens that file without asking.
    // Macros never run, whatever the deck carries, and nobody is asked; its
    // links are not updated unless every link is to be followed.
    const rtl::Reference<DeclineEveryQuestion> questions(new DeclineEveryQuestion);
    auto arguments = properties(
        {property("Hidden", Any(true)), property("ReadOnly", Any(true)), property("Silent", Any(true)),
         property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
         property("InteractionHandler", Any(Reference<css::task::XInteractionHandler>(questions.get())))});
    if (settings.linksFollowed() != LinkPolicy::All) {
        arguments.realloc(arguments.getLength() + 1);
        arguments.getArray()[arguments.getLength() - 1] = property("UpdateDocMode",
                                                                   Any(css::document::UpdateDocMode::NO_UPDATE));
    }
    Reference<css::lang::XComponent> component = o.call(path_, doing, [&] {
        Reference<css::frame::XComponentLoader> loader(o.desktop(), UNO_QUERY_THROW);
        try {
            return loader->loadComponentFromURL(url, "_blank", 0, arguments);
        } catch (const css::io::IOException&) {
        } catch (const css::lang::IllegalArgumentException&) {
        }
        return Reference<css::lang::XComponent>();
    });
    if (!component.is() && questions->askedForPassword())
        throw BadInputError(path_, "the presentation is protected by a password");
    if (!component.is())
        throw BadInputError(path_,
                            "the presentation application cannot open this file: it is "
                            "damaged, protected by a password, or not in a format it reads");
    document_ = component;
    bool isPresentation = o.call(path_, doing, [&] {
        return Reference<css::drawing::XDrawPagesSupplier>(component, UNO_QUERY).is();
    });
    if (!isPresentation) {
        try {
            close();
        } catch (const std::exception&) {
        }
        throw BadInputError(path_, "the file is not a presentation");
    }
}

SlideDeck::~SlideDeck() = default;

void SlideDeck::OwnedFolder::remove() noexcept {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
    path.clear();
}

OfficeProcess& SlideDeck::office(const std::string& doing) { return session_->require(path_, doing); }

int SlideDeck::slideCount() {
    const std::string doing = "counting the slides";
    OfficeProcess& o = office(doing);
    if (!document_.is()) throw OfficeError(path_, "the presentation is closed");
    return o.call(path_, doing, [&] { return static_cast<int>(drawPages()->getCount()); });
}

const Reference<css::drawing::XDrawPages>& SlideDeck::drawPages() {
    // The office makes a new collection object on every request; one per
    // deck saves a round trip per slide.
    if (!pages_.is()) {
        Reference<css::drawing::XDrawPagesSupplier> supplier(document_, UNO_QUERY_THROW);
        pages_ = supplier->getDrawPages();
    }
    return pages_;
}

Reference<css::drawing::XDrawPage> SlideDeck::page(int index) {
    Reference<css::drawing::XDrawPage> page;
    drawPages()->getByIndex(index) >>= page;
    if (!page.is()) throw css::uno::RuntimeException("the slide is missing");
    return page;
}

std::pair<double, double> SlideDeck::slideSize(int index) {
    const std::string doing = "reading the slide size";
    OfficeProcess& o = office(doing);
    if (!document_.is()) throw OfficeError(path_, "the presentation is closed");
    return o.call(path_, doing, [&] { return pageSize(page(index)); });
}

std::pair<double, double> SlideDeck::pageSize(const Reference<css::drawing::XDrawPage>& slide) {
    // Both sizes in one round trip to the office; the names in the order of
    // the alphabet, as the interface wants them.
    Reference<css::beans::XMultiPropertySet> pageProperties(slide, UNO_QUERY_THROW);
    const ::rtl::OUString names[] = {"Height", "Width"};
    const auto values = pageProperties->getPropertyValues(Sequence<::rtl::OUString>(names, std::size(names)));
    sal_Int32 width = 0, height = 0;
    if (values.getLength() == 2) {
        values[0] >>= height;
        values[1] >>= width;
    }
    return {width, height};
}

Reference<css::drawing::XGraphicExportFilter> SlideDeck::makeExportFilter() {
    OfficeProcess& o = office("preparing the slide export");
    return o.call(path_, "preparing the slide export",
                  [&] { return css::drawing::GraphicExportFilter::create(o.context()); });
}

PixelSize SlideDeck::renderTo(const Reference<css::drawing::XGraphicExportFilter>& filter, int index,
                              const std::string& file, const std::string& mediaType, int boxWidth, int boxHeight,
                              bool quick, PicturesToCheck* pictures) {
    const std::string doing = "rendering slide " + std::to_string(index + 1);
    OfficeProcess& o = office(doing);
    if (!document_.is()) throw OfficeError(path_, "the presentation is closed");
    const auto url = fileUrl(file);
    PixelSize size;
    // One guarded call per slide: every round trip to the office counts.
    bool written = o.call(path_, doing, [&] {
        const auto slide = page(index);
        const auto [width, height] = pageSize(slide);
        size = fitSlide(width, height, boxWidth, boxHeight);
        filter->setSourceDocument(Reference<css::lang::XComponent>(slide, UNO_QUERY_THROW));
        auto filterData = properties({property("PixelWidth", Any(static_cast<sal_Int32>(size.width))),
                                      property("PixelHeight", Any(static_cast<sal_Int32>(size.height)))});
        if (quick) {
            // The lowest deflate level for a PNG that only carries pixels to
            // us: the default level costs the office a third of its time.
            filterData.realloc(3);
            filterData.getArray()[2] = property("Compression", Any(static_cast<sal_Int32>(1)));
        }
        const auto descriptor = properties({property("URL", Any(url)), property("MediaType", Any(fromUtf8(mediaType))),
                                            property("FilterData", Any(filterData))});
        const bool done = static_cast<bool>(filter->filter(descriptor));
        if (pictures != nullptr) {
            const Reference<css::drawing::XShapes> shapes(slide, UNO_QUERY_THROW);
            if (auto scanned = scanPictures(o.slideScan(), shapes, width, height, kLargePicturePixels))
                *pictures = std::move(*scanned);
            else
                *pictures = collectPictures(shapes, width, height);
            titleShapes_[index] = pictures->titles;
        }
        return done;
    });
    std::error_code ec;
    if (!written || !fs::exists(file, ec)) {
        // The office does not say why a write failed; a full device is the
        // common cause and worth naming.
        const auto folder = fs::path(file).parent_path();
        const auto space = fs::space(folder, ec);
        if (!ec && space.available < static_cast<std::uintmax_t>(size.width) * size.height * 4 + (1u << 20))
            throw WriteError(folder.parent_path().string(), "no space left on the device");
        throw WriteError(file, "the presentation application did not write the image of slide " +
                                   std::to_string(index + 1) + " of \"" + path_ + "\"");
    }
    return size;
}

BgrImage SlideDeck::renderSlide(int index, int boxWidth, int boxHeight) {
    const TemporaryFolder temporary = privateFolder(office("rendering slide " + std::to_string(index + 1)), "render-");
    const std::string file = temporary.path() + "/slide.png";
    renderTo(makeExportFilter(), index, file, "image/png", boxWidth, boxHeight, true);
    return readPng(file);
}

void SlideDeck::exportSlides(const std::string& folder, const std::string& requested, int boxWidth, int boxHeight,
                             std::stop_token stop, SlideRange range) {
    // "BMP+TEXT": the images, and the text source beside them.
    std::string filterName = requested;
    const bool withText = filterName.size() > std::string_view(kTextCompanion).size() &&
                          ascii::equalsIgnoringCase(filterName.substr(filterName.size() - 5), kTextCompanion);
    if (withText) filterName.resize(filterName.size() - 5);
    const GraphicFormat* format = findGraphicFormat(filterName);
    if (format == nullptr)
        throw OfficeError(path_,
                          "the graphic format \"" + filterName + "\" is not supported (use BMP, PNG, JPG, GIF or TIF)");
    if (boxWidth <= 0 || boxHeight <= 0)
        throw OfficeError(path_, "the image size " + std::to_string(boxWidth) + " x " + std::to_string(boxHeight) +
                                     " is not valid");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        throw WriteError(folder, "the folder for the slide images cannot be created" +
                                     (ec ? ": " + ec.message() : std::string()));
    const int count = slideCount();
    const bool part = range.first != 1 || range.last != 0;
    const int first = range.first;
    const int last = range.last == 0 ? count : range.last;
    if (first < 1 || last > count || first > last)
        throw OfficeError(path_, "the slides " + std::to_string(range.first) + " to " + std::to_string(range.last) +
                                     " are not slides of the presentation, which has " + std::to_string(count));
    const auto filter = makeExportFilter();
    // Rendered into a folder of the office's own and moved when checked: a
    // slide image is complete or absent, and whatever a failed office left
    // goes with the folder.
    const std::uint64_t budget = office("exporting the slides").settings().exportBudget;
    // The budget is the deck's, not one part's: a part counts the images
    // the other parts have put into the folder already.
    std::uint64_t written = part ? slideImageBytes(folder, filterName) : 0;
    TemporaryFolder staging = privateFolder(office("exporting the slides"), "slides-");
    for (int i = first - 1; i < last; ++i) {
        // One slide takes the office a fraction of a second, so a caller
        // that stops a long deck is answered about that fast.
        if (stop.stop_requested())
            throw OfficeStoppedError(path_, "the export was stopped after " + std::to_string(i - first + 1) + " of " +
                                                std::to_string(last - first + 1) + " slides");
        const std::string name = "Slide" + std::to_string(i + 1) + "." + filterName;
        const std::string target = (fs::path(folder) / name).string();
        const std::string rendered = staging.path() + "/" + name;
        try {
            PicturesToCheck pictures;
            const PixelSize size = renderTo(filter, i, rendered, std::string(format->mediaType), boxWidth, boxHeight,
                                            false, &pictures);
            if (format->check == ImageCheck::PngSize) requireRenderedSize(rendered, target, size, i + 1);
            if (format->check == ImageCheck::OfficeBmp) {
                completeOfficeBmp(rendered, size);
                requireSlideWhole(rendered, size, pictures, i + 1);
            }
        } catch (const OfficeGoneError&) {
            // The kernel stops an office writing a file over the budget
            // (the office's own handler then ends it): say so, rather than
            // that it ended for no reason.
            const bool overBudget = reachedSize(staging.path(), budget);
            fs::remove(rendered, ec);
            if (overBudget)
                throw WriteError(folder, "the image of slide " + std::to_string(i + 1) + " of \"" + path_ +
                                             "\" would be larger than the size budget of a presentation (" +
                                             std::to_string(budget >> 20) +
                                             " MB, PRESSMARK_EXPORT_BUDGET_MB); "
                                             "the presentation application was stopped");
            throw;
        } catch (...) {
            fs::remove(rendered, ec);
            throw;
        }
        written += fs::file_size(rendered, ec);
        if (written > budget)
            throw WriteError(folder, "the slide images of \"" + path_ + "\" would take more than " +
                                         std::to_string(budget >> 20) +
                                         " MB, the size budget of a "
                                         "presentation (PRESSMARK_EXPORT_BUDGET_MB); stopped at slide " +
                                         std::to_string(i + 1) + " of " + std::to_string(count));
        moveInto(rendered, target);
    }
    if (withText) {
        if (stop.stop_requested())
            throw OfficeStoppedError(path_, "the export was stopped before the text of the slides");
        // The text never costs a deck its images: a failure is written down
        // for the caller, which then makes pages of the images alone.
        try {
            exportTextSource(folder);
        } catch (const std::exception& failure) {
            std::string reason = failure.what();
            for (char& c : reason)
                if (c == '\n' || c == '\t') c = ' ';
            (void)replaceFile((fs::path(folder) / kTextSourceList).string(), "failed\t" + reason + "\n", newFileMode());
        }
    }
}

void SlideDeck::requireSlideWhole(const std::string& rendered, PixelSize size, const PicturesToCheck& pictures,
                                  int slide) {
    // A slide with a picture missing is no slide of the deck: the deck
    // fails rather than showing a blank in its place.
    const auto memory = office("checking slide " + std::to_string(slide)).settings().memoryLimitMiB;
    const std::string limit = memory != 0 ? " (its memory limit is " + std::to_string(memory) + " MB, --office-memory)"
                                          : std::string();
    if (pictures.undecodable > 0)
        throw OfficeError(path_, "slide " + std::to_string(slide) +
                                     " cannot be shown whole: the presentation application could not read a "
                                     "picture on it");
    if (const int blank = firstBlankArea(rendered, size, pictures.large); blank >= 0) {
        const PictureArea& area = pictures.large[static_cast<std::size_t>(blank)];
        throw OfficeError(path_, "slide " + std::to_string(slide) +
                                     " cannot be shown whole: the presentation application ran out of memory "
                                     "for a picture of " +
                                     std::to_string(area.pixelWidth) + " x " + std::to_string(area.pixelHeight) +
                                     " pixels on it" + limit);
    }
}

void SlideDeck::close() {
    if (!document_.is()) return;
    const std::string doing = "closing the presentation";
    OfficeProcess& o = office(doing);
    if (!o.alive()) {
        // The document ended with its office: there is nothing left to
        // close, and saying so lets the application quit and the next
        // presentation get a fresh office.
        pages_.clear();
        titleShapes_.clear();
        document_.clear();
        return;
    }
    o.call(path_, doing, [&] {
        Reference<css::util::XCloseable> closeable(document_, UNO_QUERY);
        if (closeable.is()) {
            try {
                closeable->close(true);
            } catch (const css::util::CloseVetoException&) {
                document_->dispose();
            }
        } else {
            document_->dispose();
        }
    });
    pages_.clear();
    titleShapes_.clear();
    document_.clear();
    inbox_.remove();
}

}  // namespace pressmark::office
