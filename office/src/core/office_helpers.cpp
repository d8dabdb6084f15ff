// Text and names passed to and from the office, and durations as messages
// give them.
#include "office_process.h"
#include "office_process_internal.h"

#include <osl/file.hxx>
#include <rtl/ustring.hxx>

#include <cstdio>
#include <filesystem>

namespace pressmark::office {

std::string toUtf8(const ::rtl::OUString& s) { return ::rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr(); }

::rtl::OUString fromUtf8(const std::string& s) {
    return ::rtl::OStringToOUString(::rtl::OString(s.data(), static_cast<sal_Int32>(s.size())), RTL_TEXTENCODING_UTF8);
}

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
    css::beans::PropertyValue p;
    p.Name = ::rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

::rtl::OUString fileUrl(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    ::rtl::OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(fromUtf8(ec ? path : absolute.string()), url) != osl::FileBase::E_None)
        throw OfficeError(path, "the name cannot be passed to the presentation application");
    return url;
}

std::string secondsText(std::chrono::milliseconds d) {
    auto s = std::chrono::duration<double>(d).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", s);
    return buffer;
}

// Seconds as a person reads them: whole from 10 s up, else to a tenth.
std::string readableSeconds(std::chrono::milliseconds d) {
    if (d.count() >= 9500) return std::to_string((d.count() + 500) / 1000);
    char text[16];
    std::snprintf(text, sizeof text, "%g", static_cast<double>((d.count() + 50) / 100) / 10);
    return text;
}

}  // namespace pressmark::office
