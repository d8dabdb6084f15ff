#pragma once
// What a user chooses for a run, whichever front end took the choices (the
// command line's options, the window's settings and dialogs), and the one
// mapping of them onto the conversion and its offices, so that the same
// choices give the same run from either.
#include <cstddef>
#include <optional>
#include <string>

#include "pressmark/app/conversion.h"
#include "pressmark/app/tables.h"
#include "pressmark/office/host_settings.h"

namespace pressmark {

struct TRunChoices {
    TOutputFormat Format = TOutputFormat::PDF;
    int PaperIndex = DefaultPaperIndex;
    int CompressionIndex = DefaultCompressionIndex;
    std::string Destination;
    TPageLayout Layout;
    TSlideBox SlideBox;  // the box each slide is rendered into, as SlideBoxForDpi gives it for a resolution
    TJpegSettings Jpeg;
    bool SearchableText = false;
    TLinkPolicy Links = TLinkPolicy::None;           // which links of the decks the offices follow
    double DeckTimeout = 0;                          // seconds one deck may take in the office; 0: no limit
    std::size_t OfficeMemory = 0;                    // MiB each office may use; 0: no limit
    std::optional<std::size_t> OfficeRecycle;        // decks an office converts before a fresh one; 0: no limit
    std::optional<std::size_t> OfficeRecycleMemory;  // resident MiB past which an office is replaced; 0: none
};

// The conversion the choices ask for. Every run writes a deck's document
// while its office exports the next deck.
TConversionOptions ConversionOptionsFor(const TRunChoices& choices);
// What the choices ask of the offices (links and limits), handed to them as
// values; what they leave open the environment's overrides decide.
office::HostOfficeSettings OfficeSettingsFor(const TRunChoices& choices);

}  // namespace pressmark
