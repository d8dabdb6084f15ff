#pragma once
// The command line of slidepress-cli: what a person or a script asks for,
// parsed with CLI11 into a plain request that main() carries out.
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "pressmark/app/conversion.h"
#include "pressmark/app/run_choices.h"
#include "pressmark/app/tables.h"
#include "pressmark/office/host_settings.h"

namespace pressmark::cli {

enum class TCliMode { Convert, Images, Serve, Exit };
enum class TProgressStyle { Auto, Bar, Lines, Quiet };

// The conversion service (slidepress-cli serve).
struct TServeSettings {
    std::string Listen = "127.0.0.1:8080";  // HOST:PORT
    unsigned Offices = 0;                   // conversions at a time, each with its own office; 0: automatic
    unsigned Queue = 16;                    // requests that may wait for an office; more are answered 429
    std::size_t MaxUploadMB = 100;          // larger uploads are answered 413
    std::string TokenFile;                  // a bearer token the callers must present; empty: none
    double ShutdownTimeout = 30;            // seconds the requests in flight get after SIGTERM
};

struct TCliRequest {
    TCliMode Mode = TCliMode::Convert;
    std::vector<std::string> Inputs;  // presentations (convert) or BMP files and folders (images)
    TOutputFormat Format = TOutputFormat::PDF;
    int PaperIndex = static_cast<int>(DefaultPaperIndex);
    int CompressionIndex = FlateCompressionIndex;
    TPageLayout Layout;    // orientation, position, 1-bit pages
    TSlideBox SlideBox;    // the box each slide is rendered into (convert)
    TJpegSettings Jpeg;    // quality and chroma of --compression jpeg
    bool Verbose = false;  // a line for each page, saying how it was coded
    std::string Output;    // destination folder (convert) or document file (images)
    TProgressStyle Progress = TProgressStyle::Auto;
    std::string ListFile;                            // more presentations, one per line (convert)
    TShard Shard;                                    // the part of all the presentations this run converts
    unsigned Jobs = 0;                               // decks converted at a time, each by its own office; 0: automatic
    bool DryRun = false;                             // print what would be converted and where, convert nothing
    TLinkPolicy AllowLinks = TLinkPolicy::None;      // which links of the decks are followed
    double DeckTimeout = 0;                          // seconds one deck may take in the office; 0: no limit
    std::size_t OfficeMemory = 0;                    // MiB each office process may use; 0: no limit
    std::optional<std::size_t> OfficeRecycle;        // decks an office converts before a fresh one; 0: no limit
    std::optional<std::size_t> OfficeRecycleMemory;  // resident MiB past which an office is replaced; 0: none
    std::string ReportFile;                          // JSON Lines, one object per deck as it ends
    bool SkipExisting = false;                       // leave out decks whose complete document is newer
    bool SearchableText = true;                      // the slides' text, links and titles go into the documents
    TServeSettings Serve;                            // for TCliMode::Serve
    int ExitCode = 0;                                // for TCliMode::Exit
    std::string Message;                             // text to print for TCliMode::Exit (help, version or usage error)
};

// Parses argv-style arguments without the program name. Never throws for bad
// input and never prints: --help, --version and usage errors come back as
// Mode Exit with the text to show and the exit code (0 for help and version,
// 2 for a usage error).
TCliRequest ParseCommandLine(const std::vector<std::string>& arguments);

// The request's choices for a run, as the core maps them for both front
// ends (run_choices.h).
TRunChoices RunChoicesFor(const TCliRequest& request);
// What the conversion core is asked to do for a request: its page, image
// and slide options, into the request's destination. The batch and the
// service both convert with it.
TConversionOptions ConversionOptionsFor(const TCliRequest& request);
// What the request asks of the offices: its link policy and limits, handed
// to them as values (the environment's, where it gives none).
office::HostOfficeSettings OfficeSettingsFor(const TCliRequest& request);

// The presentation kinds the command line accepts, lower case with the dot.
bool IsPresentationFile(const std::string& path);

// Folders among the inputs stand for the presentations (convert) they hold,
// in slide order; files stand for themselves. A missing file with a
// presentation's extension is kept: it becomes a deck that fails on its own
// while the others are converted. Throws pressmark::ReadError for any other
// input that does not exist.
std::vector<std::string> ExpandPresentationArguments(const std::vector<std::string>& arguments);

}  // namespace pressmark::cli
