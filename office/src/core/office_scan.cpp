/*
 * Puts a component library into an office profile and talks to it through the XJob interface.
 * installSlideScan copies the library that slideScanLibrary finds into the profile. It then writes
 * a registration naming that copy and points the profile's UNO_SERVICES bootstrap entry at the
 * registration, so the office loads it at start. createSlideScan later asks the office's service
 * manager for the service. The scan functions each send one action with named arguments and unpack
 * an answer of fixed shape; an answer of the wrong length or type gives nullopt so that callers
 * walk the shapes themselves.
 */
#include "office_scan.h"

#include "office_error.h"
#include "office_profile.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/DeploymentException.hpp>

#include <dlfcn.h>

namespace pressmark::office {

namespace fs = std::filesystem;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;

namespace {

// The name looked for beside this module, and the name the copy takes in the profile.
constexpr const char* kLibraryName = "PressmarkOfficeScan.so";

css::beans::NamedValue named(const char* name, Any value) {
    return css::beans::NamedValue(::rtl::OUString::createFromAscii(name), std::move(value));
}

// Escapes the four characters that would end or break a double-quoted XML attribute, e.g. "a&b"
// becomes "a&amp;b"; apostrophes pass through unchanged.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A file URL as a value of the office's bootstrap files, where `$` starts a
// macro (a URL has its spaces, which separate list entries, encoded).
std::string bootstrapEscaped(const std::string& url) {
    std::string out;
    for (const char c : url) {
        // Example: "/tmp/$x" becomes "/tmp/\$x", so the office reads a literal dollar sign instead
        // of the start of a macro; a backslash is doubled for the same reason.
        if (c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The component's answer to an action: a sequence; empty when there is no
// component or it refused the arguments.
Sequence<Any> ask(const Reference<css::task::XJob>& scan, std::initializer_list<css::beans::NamedValue> arguments) {
    Sequence<Any> answer;
    // An empty reference gives an empty answer, which every caller's length check then rejects.
    if (!scan.is()) return answer;
    try {
        // The >>= extraction leaves answer empty when the result is not a sequence of Any. An
        // IllegalArgumentException becomes the same empty answer, while any other UNO exception
        // reaches the caller.
        scan->execute(
            Sequence<css::beans::NamedValue>(arguments.begin(), static_cast<sal_Int32>(arguments.size()))) >>= answer;
    } catch (const css::lang::IllegalArgumentException&) {
        answer = {};
    }
    return answer;
}

}  // namespace

std::string slideScanLibrary() {
    std::error_code ec;
    Dl_info self{};
    // dladdr on this function's own address names the file that holds it (the executable or a
    // shared library), so the component is looked for in that file's folder first.
    if (::dladdr(reinterpret_cast<void*>(&slideScanLibrary), &self) != 0 && self.dli_fname != nullptr) {
        const fs::path beside = fs::path(self.dli_fname).parent_path() / kLibraryName;
        if (fs::is_regular_file(beside, ec)) return beside.string();
    }
#ifdef PRESSMARK_OFFICE_SCAN_BUILT
    // The build-tree path is tried only when nothing is beside the module; an error from the check
    // simply falls through to the empty result.
    if (fs::is_regular_file(PRESSMARK_OFFICE_SCAN_BUILT, ec)) return PRESSMARK_OFFICE_SCAN_BUILT;
#endif
    return {};
}

void installSlideScan(const fs::path& user) {
    // Static, so the library is located once per process; when none is found, no profile gets the
    // component and nothing is written.
    static const std::string library = slideScanLibrary();
    if (library.empty()) return;
    // A copy in the profile: the sandboxed office reads its own folder, not
    // wherever we were installed or built.
    const fs::path folder = user / "pressmark";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path copy = folder / kLibraryName;
    // The copy is skipped when making the folder failed, and either error ends in the same throw;
    // overwrite_existing lets a profile be prepared again.
    if (!ec) fs::copy_file(library, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) throw WriteError(folder.string(), "cannot prepare the office's profile: " + ec.message());
    const std::string libraryUrl = toUtf8(fileUrl(copy.string()));
    const fs::path registration = folder / "slide-scan.component";
    // The registration gives the copied library's file URL as the loader's uri, and
    // kSlideScanService as both the implementation name and the service name.
    writeProfileFile(registration,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<components xmlns=\"http://openoffice.org/2010/uno-components\">\n"
                     "  <component loader=\"com.sun.star.loader.SharedLibrary\" uri=\"" +
                         xmlEscaped(libraryUrl) + "\">\n    <implementation name=\"" + kSlideScanService +
                         "\">\n      <service name=\"" + kSlideScanService +
                         "\"/>\n    </implementation>\n  </component>\n</components>\n");
    // The office reads the services of the profile's own components from
    // this file at every start; it is the one place that adds a component
    // without the extension manager's own start-up work.
    const fs::path backend =
        user / "uno_packages/cache/registry/com.sun.star.comp.deployment.component.PackageRegistryBackend";
    fs::create_directories(backend, ec);
    if (ec) throw WriteError(backend.string(), "cannot prepare the office's profile: " + ec.message());
    // The value is the registration's file URL, escaped so that the office's macro expansion
    // leaves it as written.
    writeProfileFile(backend / "unorc",
                     "[Bootstrap]\nUNO_SERVICES=" + bootstrapEscaped(toUtf8(fileUrl(registration.string()))) + "\n");
}

Reference<css::task::XJob> createSlideScan(const Reference<css::uno::XComponentContext>& context) {
    try {
        // UNO_QUERY gives an empty reference when the created object does not offer XJob, which
        // callers treat like an unknown service.
        return Reference<css::task::XJob>(context->getServiceManager()->createInstanceWithContext(
                                              ::rtl::OUString::createFromAscii(kSlideScanService), context),
                                          UNO_QUERY);
    } catch (const css::uno::DeploymentException&) {
        // DeploymentException derives from RuntimeException, so this handler must come before the
        // rethrow below or a library that fails to load would be rethrown.
        return {};  // the component could not be loaded (a folder mounted noexec, say)
    } catch (const css::uno::RuntimeException&) {
        throw;  // the office is gone or failing: the caller's call says so
    } catch (const css::uno::Exception&) {
        return {};  // the same, as the loader reports it
    }
}

PicturesToCheck picturesToCheck(const walks::PictureScan& scan) {
    PicturesToCheck found;
    found.undecodable = scan.undecodable;
    // Six doubles per picture; e.g. 13 values make two PictureArea entries and the trailing value
    // is dropped. The last two of each six are truncated to int.
    for (std::size_t i = 0; i + 6 <= scan.large.size(); i += 6) {
        const double* area = &scan.large[i];
        found.large.push_back(
            {area[0], area[1], area[2], area[3], static_cast<int>(area[4]), static_cast<int>(area[5])});
    }
    found.titles = scan.titles;
    return found;
}

std::optional<PicturesToCheck> scanPictures(const Reference<css::task::XJob>& scan,
                                            const Reference<css::drawing::XShapes>& slide, double width, double height,
                                            sal_Int64 largePixels) {
    const auto answer = ask(scan, {named("Action", Any(::rtl::OUString("pictures"))), named("Slide", Any(slide)),
                                   named("Width", Any(width)), named("Height", Any(height)),
                                   named("LargePixels", Any(largePixels))});
    walks::PictureScan found;
    Sequence<double> large;
    Sequence<Reference<css::drawing::XShape>> titles;
    // Three items are expected: the undecodable count, the flat array of areas and the title
    // shapes. Any other length or type gives nullopt.
    if (answer.getLength() != 3 || !(answer[0] >>= found.undecodable) || !(answer[1] >>= large) ||
        !(answer[2] >>= titles))
        return std::nullopt;
    found.large.assign(large.begin(), large.end());
    found.titles.assign(titles.begin(), titles.end());
    return picturesToCheck(found);
}

std::optional<TextExportChanges> scanTextExportStart(const Reference<css::task::XJob>& scan,
                                                     const Reference<css::lang::XComponent>& document) {
    const auto answer = ask(scan, {named("Action", Any(::rtl::OUString("text-export-start"))),
                                   named("Document", Any(document))});
    Sequence<Reference<css::beans::XPropertySet>> shadowed, hidden, backdropped, backgrounds;
    Sequence<Sequence<::rtl::OUString>> titles;
    // Five items in the component's order: shadowed, hidden, per-slide titles, backdropped,
    // backgrounds. Titles sit in the middle here, unlike in TextExportChanges.
    if (answer.getLength() != 5 || !(answer[0] >>= shadowed) || !(answer[1] >>= hidden) || !(answer[2] >>= titles) ||
        !(answer[3] >>= backdropped) || !(answer[4] >>= backgrounds))
        return std::nullopt;
    TextExportChanges changes;
    changes.shadowed.assign(shadowed.begin(), shadowed.end());
    changes.hidden.assign(hidden.begin(), hidden.end());
    changes.backdropped.assign(backdropped.begin(), backdropped.end());
    changes.backgrounds.assign(backgrounds.begin(), backgrounds.end());
    // One inner vector per slide, kept even when it is empty, so the indices follow the
    // component's slide order.
    for (const auto& slide : titles) {
        auto& texts = changes.titles.emplace_back();
        for (const auto& text : slide) texts.push_back(toUtf8(text));
    }
    return changes;
}

void scanTextExportEnd(const Reference<css::task::XJob>& scan, const TextExportChanges& changes) {
    const auto sequence = [](const std::vector<Reference<css::beans::XPropertySet>>& shapes) {
        return Sequence<Reference<css::beans::XPropertySet>>(shapes.data(), static_cast<sal_Int32>(shapes.size()));
    };
    // Unlike ask, this goes straight to execute. The caller must hold a live component, and any
    // exception, IllegalArgumentException included, reaches it; the answer is ignored.
    const css::beans::NamedValue arguments[] = {named("Action", Any(::rtl::OUString("text-export-end"))),
                                                named("Shadowed", Any(sequence(changes.shadowed))),
                                                named("Hidden", Any(sequence(changes.hidden))),
                                                named("Backdropped", Any(sequence(changes.backdropped))),
                                                named("Backgrounds", Any(sequence(changes.backgrounds)))};
    scan->execute(Sequence<css::beans::NamedValue>(arguments, std::size(arguments)));
}

}  // namespace pressmark::office
