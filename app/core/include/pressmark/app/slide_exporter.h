#pragma once
// What the driver needs from the slide-show control: the four members it
// calls per presentation, and the slide count it asks for to show how far an
// export has come. TSlideport implements it over the real control;
// tests use a fake that writes BMP files.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace pressmark {

class ISlideExporter {
public:
    virtual ~ISlideExporter() = default;
    virtual bool InitControl() = 0;
    virtual bool LoadFile(const std::string& strPPTFile) = 0;
    // Writes one image per slide of strInputPPTFile into strOutputDir (which
    // ends with a separator), in the format strOutputType, at iWidth x iHeight.
    virtual bool Export(const std::string& strInputPPTFile, const std::string& strOutputDir,
                        const std::string& strOutputType, std::int16_t iWidth, std::int16_t iHeight) = 0;
    // Export limited to slides first to last (from 1, both included): the
    // same files, with the same bytes, that Export writes for them, so that
    // several exporters (each with its own office) can share one deck's
    // export into one folder. Only where SplitsSlides(); the default throws
    // std::logic_error.
    virtual bool ExportRange(const std::string& strInputPPTFile, const std::string& strOutputDir,
                             const std::string& strOutputType, std::int16_t iWidth, std::int16_t iHeight,
                             std::int16_t first, std::int16_t last);
    virtual bool SplitsSlides() const noexcept { return false; }
    virtual void Quit() = 0;
    // The slides of the presentation opened last; 0 when none is open or
    // the control cannot count them.
    virtual std::int16_t GetSlideCount() { return 0; }
    // The one member that may be called from another thread, while one of
    // the others runs: a running Export ends as soon as the control can (the
    // office looks between two slides), and every later Export ends at once;
    // both throw. A run's stop calls it. The default does nothing: the
    // export then ends in its own time.
    virtual void CancelCalls() noexcept {}
};

inline bool ISlideExporter::ExportRange(const std::string&, const std::string&, const std::string&, std::int16_t,
                                        std::int16_t, std::int16_t, std::int16_t) {
    throw std::logic_error("this slide exporter cannot export a part of a presentation");
}

// The control is apartment-threaded: it must be created on the thread that
// calls it. The driver therefore takes a factory and creates the exporter on
// the thread that runs the conversion.
using TSlideExporterFactory = std::function<std::unique_ptr<ISlideExporter>()>;

}  // namespace pressmark
