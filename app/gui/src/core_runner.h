#pragma once
// The core's conversion entry behind the window's run seam.
#include <cstdint>
#include <functional>
#include <memory>

#include "conversion_runner.h"
#include "pressmark/app/slide_exporter.h"
#include "pressmark/office/host_settings.h"

namespace pressmark::gui {

// Makes an exporter whose control lives on the given host window (0: none)
// and whose offices take the run's settings (its link policy).
using THostedExporterFactory = std::function<
    std::unique_ptr<ISlideExporter>(std::uintptr_t hostWindow, const office::HostOfficeSettings& settings)>;

// Runs the core's conversion; makeExporter is called on the worker thread, the
// thread that then uses the control, with the request's host window.
TConversionRunner CoreConversionRunner(THostedExporterFactory makeExporter);
// The same for exporters that need no window.
TConversionRunner CoreConversionRunner(TSlideExporterFactory makeExporter);

}  // namespace pressmark::gui
