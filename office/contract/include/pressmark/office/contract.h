// What the control and the hosts know of the presentation application: the ProgIDs they find it
// by and the DISPIDs of the members the control calls. The application module answers exactly
// these; its callers use these numbers only, so they never change.
#pragma once

#include <array>

#include "pressmark/platform/types.h"

namespace pressmark::office {

// The ProgID the hosts create the application by.
inline constexpr const char* kApplicationProgId = "PowerPoint.Application";
// The spelling the control looks the application up by. Key names compare without case, so both
// name one registry key; the module registers under both, each caller finding its own.
inline constexpr const char* kControlApplicationProgId = "Powerpoint.Application";
// Both spellings, the hosts' first (the one the class's own ProgID key names).
inline constexpr std::array<const char*, 2> kApplicationProgIds = {kApplicationProgId, kControlApplicationProgId};

// Members of the application's objects that the control calls, each unique across the objects.
enum ApplicationDispid : platform::DISPID {
    kDispSlidesCount = 11,            // Slides.Count
    kDispPresentations = 2001,        // Application.Presentations
    kDispView = 2003,                 // SlideShowWindow.View
    kDispOpen = 2005,                 // Presentations.Open
    kDispRun = 2008,                  // SlideShowSettings.Run
    kDispShowType = 2010,             // SlideShowSettings.ShowType
    kDispSlides = 2011,               // Presentation.Slides
    kDispSlideShowSettings = 2015,    // Presentation.SlideShowSettings
    kDispNext = 2019,                 // SlideShowView.Next
    kDispPrevious = 2020,             // SlideShowView.Previous
    kDispQuit = 2021,                 // Application.Quit
    kDispCurrentShowPosition = 2027,  // SlideShowView.CurrentShowPosition
    kDispExport = 2038,               // Presentation.Export
    kDispClose = 2039,                // Presentation.Close
    // Ours, beyond the numbers above. Application.OfficeSettings: the host's
    // settings for the offices of this application (VT_BSTR, a record of
    // host_settings.h), put before the first call that needs an office.
    kDispOfficeSettings = 2101,
    // Presentation.ExportRange(Path, FilterName, ScaleWidth, ScaleHeight, FirstSlide, LastSlide)
    // writes only slides FirstSlide to LastSlide (from 1, both included; LastSlide 0: the last
    // slide), under the names and with the bytes Export gives them, so that several applications
    // can share the export of one long deck.
    kDispExportRange = 0x50530101,
};

// SlideShowSettings.ShowType: the full-screen show that the control sets before Run.
inline constexpr platform::LONG kShowTypeSpeaker = 1;

}  // namespace pressmark::office
