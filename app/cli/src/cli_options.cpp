/*
 * Builds the command line with CLI11 and turns what it parses into one TCliRequest. The default
 * mode converts presentations and the serve and images subcommands fill their own settings;
 * options write into a raw options record while their validators refuse bad names, ranges and
 * boxes during parsing. Finish then looks the checked names up to fill the request, ApplySlideSize
 * adds the slide box once paper and orientation are known, and help, version and usage errors come
 * back as an Exit request with a status and text to print. RunChoicesFor and the helpers after it
 * hand a parsed request to the conversion core's settings.
 */
#include "cli_options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sstream>

#include <CLI/CLI.hpp>

#include "pressmark/app/slide_files.h"
#include "pressmark/base/ascii.h"
#include "pressmark/base/errors.h"
#include "pressmark/base/shown_text.h"

namespace pressmark::cli {
namespace fs = std::filesystem;
namespace {

// Printed by --version, with a line end added.
constexpr const char* Version = "slidepress-cli 2.1";

// Joins any range of names with ", " for help texts and error messages; an empty range gives an
// empty string.
std::string JoinNames(auto const& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// A CLI11 validator from one of the name lookups: it rejects unknown names
// with the list of known ones.
template <typename Find>
CLI::Validator NameCheck(Find find, std::string known) {
    return CLI::Validator(
        [find, known](std::string& value) -> std::string {
            // CLI11 takes an empty string as a pass and any other string as the error it shows;
            // the value is only read, never changed.
            return find(value) ? std::string{} : "unknown name '" + value + "' (choose " + known + ")";
        },
        "NAME");
}

// Each field takes an option's text as given; its initial value is what stands when the option is
// absent, so the string defaults must be names the lookups in Finish know.
struct TRawOptions {
    std::vector<std::string> inputs;
    std::string format, paper = "A4", compression = "flate", output;
    // Starts at TJpegSettings' own default quality.
    int jpegQuality = TJpegSettings{}.Quality;
    std::string jpegChroma = "420";
    bool verbose = false;
    std::string orientation = "portrait", position = "top-left", mono = "off";
    std::string resolution;
    int dpi = 0;
    bool noProgress = false, forceBar = false, quiet = false;
    // "0/1" is the whole list as one shard; it must parse, since Finish dereferences ParseShard
    // even in images mode, which has no --shard.
    std::string list, shard = "0/1";
    std::string jobs = "auto";
    bool dryRun = false;
    std::string allowLinks = "none";
    // The zeros stand for options not given and are passed on as they are; no default from the
    // help texts is filled in here.
    double deckTimeout = 0;
    std::size_t officeMemory = 0;
    // Optionals tell an option not given from an explicit 0, which the help gives as never.
    std::optional<std::size_t> officeRecycle;
    std::optional<std::size_t> officeRecycleMemory;
    std::string report;
    bool skipExisting = false;
    std::string text;  // on, off, or empty for the format's default
};

// Paper orientation, placement and 1-bit pages: the same for both modes.
void AddLayoutOptions(CLI::App& app, TRawOptions& raw) {
    // Each check uses the same lookup Finish later dereferences, so a value that passes here is
    // sure to be found there.
    app.add_option("--orientation", raw.orientation,
                   "Paper orientation: portrait (the paper as listed), landscape (long edge across) or auto "
                   "(landscape for a slide wider than tall; default portrait)")
        ->check(NameCheck(FindOrientation, JoinNames(OrientationNames)));
    app.add_option("--position", raw.position, "Where the page image sits: top-left or centre (default top-left)")
        ->check(NameCheck(FindPosition, JoinNames(PositionNames)));
    app.add_option("--mono", raw.mono,
                   "Turn every page black and white before writing: threshold (luminance cut, for text), dither "
                   "(error diffusion, for pictures) or off (default); g3, g4 and rle then make true fax and "
                   "run-length pages")
        ->check(NameCheck(FindMono, JoinNames(MonoNames)));
}

// "WxH" with two whole numbers; nothing for any other text.
std::optional<TSlideBox> ParseResolution(std::string_view text) {
    // Either case of x splits and only the first one counts, so "12x34x5" fails because "34x5"
    // holds a non-digit.
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    TSlideBox box;
    const auto number = [](std::string_view digits, std::int32_t& value) {
        // At most six digits keep the value below 10^6, so it cannot overflow int32; an empty
        // side, as in "x600", is refused. Zero passes here and is left to SlideBoxProblem in the
        // --resolution validator.
        if (digits.empty() || digits.size() > 6) return false;
        value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    // Example: "1600x1200" gives Width 1600 and Height 1200; "1600x" fails on the empty height.
    if (!number(text.substr(0, x), box.Width) || !number(text.substr(x + 1), box.Height)) return std::nullopt;
    return box;
}

void AddDocumentOptions(CLI::App& app, TRawOptions& raw, const std::string& formatHelp) {
    const std::string papers = JoinNames(PaperNames);
    const std::string compressions = JoinNames(CompressionNames);
    // The known names shown in the error are written out here rather than joined from a list.
    app.add_option("-f,--format", raw.format, formatHelp)->check(NameCheck(FindOutputFormat, "pdf, ps"));
    app.add_option("-p,--paper", raw.paper,
                   "Paper each page is fitted to, at its top-left corner: " + papers + " (tabloid = 11x17; default A4)")
        ->check(NameCheck(FindPaperIndex, papers));
    app.add_option("-c,--compression", raw.compression,
                   "Image compression: flate (lossless, PNG predictors; PostScript LanguageLevel 3), lzw "
                   "(lossless), rle (run-length), g3, g4 (CCITT fax; they compress black-and-white pages only, "
                   "colour pages fall back to the format's plain coding: see --mono), jpeg (see --jpeg-quality), "
                   "auto (per page: 1-bit G4 for two colours, a palette with Flate for up to 256, else Flate or a "
                   "4:4:4 JPEG of quality 85-95 when clearly smaller and visually the same; default flate)")
        ->check(NameCheck(FindCompressionIndex, compressions));
    app.add_option("--jpeg-quality", raw.jpegQuality, "Quality of --compression jpeg pages, 1 to 100 (default 80)")
        ->check(CLI::Range(1, 100));
    app.add_option("--jpeg-chroma", raw.jpegChroma,
                   "Colour resolution of --compression jpeg pages: 420 (half each way, smaller; the default) or "
                   "444 (full, no colour fringes on coloured text)")
        ->check(NameCheck(FindJpegChroma, "420, 444"))
        ->type_name("420|444");
    app.add_flag("-v,--verbose", raw.verbose, "Print a line for each page saying how it was coded, and its bytes");
    AddLayoutOptions(app, raw);
}

// Shared by the convert and images modes and run only after parsing succeeded: each dereferenced
// lookup relies on the validators and on the raw defaults. Options a mode never registers, such as
// --shard in images mode, keep their raw defaults, which parse.
TCliRequest Finish(const TRawOptions& raw, TCliMode mode) {
    TCliRequest request;
    request.Mode = mode;
    request.Inputs = raw.inputs;
    request.PaperIndex = *FindPaperIndex(raw.paper);
    request.CompressionIndex = *FindCompressionIndex(raw.compression);
    request.Layout = {*FindOrientation(raw.orientation), *FindPosition(raw.position), *FindMono(raw.mono)};
    request.Jpeg = {raw.jpegQuality, *FindJpegChroma(raw.jpegChroma)};
    request.Verbose = raw.verbose;
    request.Output = raw.output;
    // An explicit --format wins. In images mode the --output extension chooses, in any case, so
    // "deck.EPS" gives PostScript; in convert mode without --format the request keeps its own
    // default format.
    if (!raw.format.empty()) {
        request.Format = *FindOutputFormat(raw.format);
    } else if (mode == TCliMode::Images) {
        const std::string ext = ascii::lowered(fs::path(raw.output).extension().string());
        request.Format = (ext == ".ps" || ext == ".eps") ? TOutputFormat::PostScript : TOutputFormat::PDF;
    }
    request.ListFile = raw.list;
    request.Shard = *ParseShard(raw.shard);
    // "auto" becomes 0; any other value already passed ParseJobCount in the validator, so the
    // dereference holds.
    request.Jobs = raw.jobs == "auto" ? 0 : *ParseJobCount(raw.jobs);
    request.DryRun = raw.dryRun;
    // Set only when the name is known; otherwise the request keeps its own link policy.
    if (auto links = FindLinkPolicy(raw.allowLinks)) request.AllowLinks = *links;
    request.DeckTimeout = raw.deckTimeout;
    request.OfficeMemory = raw.officeMemory;
    request.OfficeRecycle = raw.officeRecycle;
    request.OfficeRecycleMemory = raw.officeRecycleMemory;
    request.ReportFile = raw.report;
    request.SkipExisting = raw.skipExisting;
    // On for PDF, where it makes the pages searchable; a PostScript document
    // gets its bookmarks and links only when asked.
    request.SearchableText = raw.text.empty() ? request.Format == TOutputFormat::PDF : raw.text == "on";
    // The tests run in this order, so -q wins over --no-progress-bar, which wins over
    // --progress-bar; with none of them the request keeps its default style.
    if (raw.quiet)
        request.Progress = TProgressStyle::Quiet;
    else if (raw.noProgress)
        request.Progress = TProgressStyle::Lines;
    else if (raw.forceBar)
        request.Progress = TProgressStyle::Bar;
    return request;
}

// An Exit request carries only the status and the text to print; every other field stays at its
// default.
TCliRequest ExitWith(int code, std::string message) {
    TCliRequest request;
    request.Mode = TCliMode::Exit;
    request.ExitCode = code;
    request.Message = std::move(message);
    return request;
}

// The box the office renders slides into (presentations only: the images
// mode takes images as they are).
void AddSlideSizeOptions(CLI::App& app, TRawOptions& raw) {
    // The validator checks both the WxH form and, through SlideBoxProblem, whether the box is
    // acceptable, so ApplySlideSize can parse the value again without a check.
    const auto resolution =
        app.add_option("--resolution", raw.resolution,
                       "The box each slide is rendered into, in pixels, e.g. 1600x1200 (default 800x600)")
            ->type_name("WxH")
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    const auto box = ParseResolution(value);
                    if (!box) return "'" + value + "' is not WxH";
                    return SlideBoxProblem(*box).value_or(std::string{});
                },
                ""));
    // excludes makes CLI11 refuse --dpi and --resolution together, so at most one of them reaches
    // ApplySlideSize.
    app.add_option("--dpi", raw.dpi,
                   "Render slides to cover the paper (as turned by --orientation) at N dots per inch, e.g. 200 "
                   "(A4 portrait: 1654 pixels across); instead of --resolution")
        ->check(CLI::Range(MinSlideDpi, MaxSlideDpi))
        ->excludes(resolution);
}

// The slide box the options ask for, or the reason it is refused.
std::optional<std::string> ApplySlideSize(const TRawOptions& raw, TCliRequest& request) {
    // The text already passed ParseResolution in its validator, so the dereference holds.
    if (!raw.resolution.empty()) request.SlideBox = *ParseResolution(raw.resolution);
    // A zero dpi means --dpi was not given, so the box from --resolution, or the request's
    // default, stands.
    if (raw.dpi == 0) return std::nullopt;
    // The box depends on the paper and the orientation, which is why this runs after Finish; the
    // help gives A4 portrait at 200 dpi as 1654 pixels across. The box is checked again because a
    // dpi inside its own range can still give a box SlideBoxProblem refuses.
    request.SlideBox = SlideBoxForDpi(request.PaperIndex, request.Layout.Orientation, raw.dpi);
    if (const auto problem = SlideBoxProblem(request.SlideBox))
        return "--dpi " + std::to_string(raw.dpi) + " on " + raw.paper + ": " + *problem;
    return std::nullopt;
}

}  // namespace

// Copies only the settings the conversion core takes; inputs, list, shard, jobs, progress, report
// and skip-existing stay with the command line.
TRunChoices RunChoicesFor(const TCliRequest& request) {
    TRunChoices choices;
    choices.Format = request.Format;
    choices.PaperIndex = request.PaperIndex;
    choices.CompressionIndex = request.CompressionIndex;
    choices.Destination = request.Output;
    choices.Layout = request.Layout;
    choices.SlideBox = request.SlideBox;
    choices.Jpeg = request.Jpeg;
    choices.SearchableText = request.SearchableText;
    choices.Links = request.AllowLinks;
    choices.DeckTimeout = request.DeckTimeout;
    choices.OfficeMemory = request.OfficeMemory;
    choices.OfficeRecycle = request.OfficeRecycle;
    choices.OfficeRecycleMemory = request.OfficeRecycleMemory;
    return choices;
}

// Both helpers go through RunChoicesFor, so a new request field reaches the office and conversion
// settings only once it is copied there.
office::HostOfficeSettings OfficeSettingsFor(const TCliRequest& request) {
    return OfficeSettingsFor(RunChoicesFor(request));
}

TConversionOptions ConversionOptionsFor(const TCliRequest& request) {
    return ConversionOptionsFor(RunChoicesFor(request));
}

bool IsPresentationFile(const std::string& path) { return IsDeckFileName(path); }

// Folders expand to ListDecks' decks, in its order, and a folder with none throws ReadError. Any
// existing regular file is kept whatever its name, and a missing path is kept only when its name
// is a deck's.
std::vector<std::string> ExpandPresentationArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> decks;
    for (const auto& argument : arguments) {
        // The error_code overloads give false instead of throwing when a path cannot be examined,
        // so such a path falls through to the name test.
        std::error_code error;
        if (fs::is_directory(argument, error)) {
            const auto found = ListDecks(argument);
            if (found.empty()) throw ReadError(argument, "the folder holds no presentation");
            for (const auto& deck : found) decks.push_back(deck.string());
        } else if (fs::is_regular_file(argument, error)) {
            decks.push_back(argument);
        } else if (IsPresentationFile(argument)) {
            decks.push_back(argument);
        } else {
            throw ReadError(argument, "no such file or folder");
        }
    }
    return decks;
}

TCliRequest ParseCommandLine(const std::vector<std::string>& arguments) {
    CLI::App app{"Converts presentations (" + DeckKindsText() +
                     ") into PDF or PostScript documents, one document per presentation with one page per slide.",
                 "slidepress-cli"};
    app.set_version_flag("--version", Version);
    app.footer(
        "Each presentation P becomes OUTPUT/<name>.pdf (or .ps), <name> being P's file name up to its "
        "first dot; its slide images are kept in OUTPUT/<name>/. Two presentations with the same name "
        "give \"<name>\" and \"<name> (2)\", in the order of the full list (arguments, then --list), "
        "also when the run is split with --shard or --jobs.\n"
        "A presentation the office cannot finish (it crashes, stops answering for 30 s while using no "
        "processor time, runs out of --office-memory or over --deck-timeout) fails alone; its office is "
        "ended and the next presentation gets a fresh one.\n"
        "Ctrl-C, SIGTERM or SIGHUP stop the run at once: the offices are ended, the presentations not "
        "finished are reported as aborted and leave no document or slide image of this run.\n"
        "A list file may be a frozen plan, the --dry-run output of a whole list (presentation, tab, "
        "document): its presentations are taken as they stand and keep the plan's names.\n"
        "Exit status: 0 when every presentation was converted (or skipped by --skip-existing); 1 when "
        "some failed on their own (damaged, protected, too big: a retry will not help); 75 when the run "
        "was interrupted (Ctrl-C, SIGTERM, SIGHUP) or no office could be started (a retry, with "
        "--skip-existing, may help); 2 for a usage error.");
    // Convert mode's options go to convert and the images subcommand's to images, while serve's go
    // to the locals below; only the record of the mode that was parsed is used.
    TRawOptions convert, images;
    app.add_option("presentations", convert.inputs,
                   "Presentations to convert (" + DeckKindsText() + "); a folder stands for the presentations in it");
    AddDocumentOptions(app, convert, "Output format: pdf or ps (PostScript); default pdf");
    app.add_option("-o,--output", convert.output, "Destination folder, created when missing (default: .)");
    AddSlideSizeOptions(app, convert);
    app.add_flag("--progress-bar", convert.forceBar, "Draw progress bars even when not on a terminal");
    app.add_flag("--no-progress-bar", convert.noProgress, "Print plain progress lines even on a terminal");
    app.add_flag("-q,--quiet", convert.quiet, "Print only the summary and the errors");
    // ExistingFile refuses a list path that is not an existing file at parse time, before any
    // conversion starts.
    app.add_option("-l,--list", convert.list,
                   "File naming more presentations (or folders), one per line; blank lines and lines "
                   "starting with # are skipped. They follow those given as arguments")
        ->check(CLI::ExistingFile);
    // The validator and Finish use the same ParseShard, so the dereference in Finish holds for any
    // accepted value.
    app.add_option("--shard", convert.shard,
                   "Convert only part I of N of all the presentations (0 <= I < N): those at positions "
                   "I, I+N, I+2N, ... of the full list counted from 0. Documents get the names a single run "
                   "of the full list would give them (default 0/1: all)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return ParseShard(value) ? std::string{} : "'" + value + "' is not I/N with 0 <= I < N";
            },
            "I/N"));
    // "auto" is matched exactly, so "AUTO" is refused.
    app.add_option("-j,--jobs", convert.jobs,
                   "Presentations converted at a time, each by its own office process (a few hundred MB "
                   "each): 1 to 64, or auto for one per processor this process may use, as far as the "
                   "available memory allows (512 MiB each); with fewer presentations than that, the "
                   "offices left over render slides of the long ones (default auto)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return value == "auto" || ParseJobCount(value) ? std::string{}
                                                               : "'" + value + "' is not auto or 1 to 64";
            },
            ""))
        ->type_name("N|auto");
    app.add_option("--allow-links", convert.allowLinks,
                   "Links of the presentations (linked pictures, media, OLE and DDE links) the office "
                   "follows: none (default: the deck's own contents only, nothing read from other files "
                   "or the network), beside (files in the deck's own folder and below), all (anything, "
                   "also on the network: only for decks you trust). Macros never run")
        ->check(NameCheck(FindLinkPolicy, "none, beside, all"))
        ->type_name("none|beside|all");
    app.add_option("--deck-timeout", convert.deckTimeout,
                   "Seconds one presentation may take in the office, from its opening to its last slide; "
                   "one that takes longer fails and its office is ended (default: no limit)")
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");
    // The range starts at 256, so a given value is never the 0 that stands for not given.
    app.add_option("--office-memory", convert.officeMemory,
                   "Address space each office process may use, in MB (the office itself takes about 700 MB "
                   "of address space); a presentation that needs more fails alone and the next one gets a fresh "
                   "office (default 4096)")
        ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 20))
        ->type_name("MB");
    app.add_option("--office-recycle", convert.officeRecycle,
                   "Decks one office converts before it is replaced by a fresh one, between two decks and at "
                   "no deck's cost: an office grows with every deck (default: 50; 0: never)")
        ->check(CLI::Range(std::size_t{0}, std::size_t{1} << 20))
        ->type_name("DECKS");
    app.add_option("--office-recycle-memory", convert.officeRecycleMemory,
                   "Resident memory in MB past which an office is replaced by a fresh one after its deck "
                   "(default: 400; 0: never)")
        ->check(CLI::Range(std::size_t{0}, std::size_t{1} << 20))
        ->type_name("MB");
    app.add_option("--report", convert.report,
                   "Append a JSON Lines report to FILE: one object per presentation as it ends, with input, "
                   "document, status (completed, failed, aborted, skipped), reason, slides, pages, bytes, "
                   "seconds, codings, words and links (of the text layer; text_reason says why a presentation "
                   "has none). Whole lines are appended, so shards on one machine may share FILE")
        ->type_name("FILE");
    app.add_option("--text", convert.text,
                   "Take each slide's text, links and title from the office: a PDF gets an invisible text "
                   "layer over every slide image (search, select, copy), working links and an outline of "
                   "the slide titles; a PostScript document gets its title and the links and bookmarks as "
                   "pdfmarks. A presentation whose text cannot be taken still converts, with image-only "
                   "pages (default on for pdf, off for ps)")
        ->check(CLI::IsMember({"on", "off"}))
        ->type_name("on|off");
    app.add_flag("--skip-existing", convert.skipExisting,
                 "Skip a presentation whose document exists, is complete and is newer than the presentation "
                 "(to resume a run); names stay those of the full run");
    app.add_flag("-n,--dry-run", convert.dryRun,
                 "Print each presentation of this run with the document it would become (tab between), "
                 "convert nothing; saved, this is a frozen plan for --list");

    // Serve's options are read into their own locals and TServeSettings, apart from convert's, so
    // -j and --deck-timeout of the two modes do not mix. Its deck timeout starts at 120 seconds,
    // while convert's starts at 0 for no limit.
    TServeSettings serve;
    double serveDeckTimeout = 120;
    std::size_t serveOfficeMemory = 0;
    // "auto" here too becomes 0 below.
    std::string serveOffices = "auto";
    CLI::App* serveMode = app.add_subcommand(
        "serve",
        "Runs the conversion service: POST /convert takes one presentation (multipart field with a file name) "
        "and the command line's options as fields (format, paper, compression, orientation, position, mono, dpi, "
        "resolution) and answers with its document; GET /health, /ready and /metrics (Prometheus text)");
    serveMode->add_option("--listen", serve.Listen, "Address and port to listen on (default 127.0.0.1:8080)")
        ->type_name("HOST:PORT");
    serveMode
        ->add_option("-j,--jobs", serveOffices,
                     "Conversions at a time, each by its own office: 1 to 64 or auto (default auto)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return value == "auto" || ParseJobCount(value) ? std::string{}
                                                               : "'" + value + "' is not auto or 1 to 64";
            },
            ""))
        ->type_name("N|auto");
    serveMode
        ->add_option("--queue", serve.Queue,
                     "Requests that may wait for a free office; further ones are answered 429 with Retry-After "
                     "(default 16)")
        ->check(CLI::Range(0u, 10000u));
    serveMode
        ->add_option("--max-upload", serve.MaxUploadMB,
                     "Largest upload in MB; larger ones are answered 413 (default 100)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 16))
        ->type_name("MB");
    serveMode
        ->add_option("--deck-timeout", serveDeckTimeout,
                     "Seconds one presentation may take in the office; over it the request is answered 504 "
                     "(default 120)")
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");
    serveMode
        ->add_option("--office-memory", serveOfficeMemory,
                     "Address space each office process may use, in MB (default 4096)")
        ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 20))
        ->type_name("MB");
    serveMode
        ->add_option("--token-file", serve.TokenFile,
                     "File holding a token that callers of /convert and /metrics must send as "
                     "\"Authorization: Bearer TOKEN\" (default: none asked)")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    serveMode
        ->add_option("--shutdown-timeout", serve.ShutdownTimeout,
                     "After SIGTERM, seconds the requests in flight may take before their conversions are "
                     "stopped (default 30)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("SECONDS");
    serveMode->footer(
        "Every upload is an untrusted deck: links are never followed and macros never run. Each request "
        "works in a private temporary folder that is removed when it is answered. SIGTERM, SIGINT and "
        "SIGHUP stop accepting, let the requests in flight finish (up to --shutdown-timeout) and exit 0.\n"
        "Exit status: 0 after a stop by signal; 75 when the address cannot be taken or no office can be "
        "started; 2 for a usage error.");

    CLI::App* imageMode =
        app.add_subcommand("images",
                           "Writes BMP images, in the order given (a folder stands for its .bmp files in slide order), "
                           "as the pages of one PDF or PostScript document");
    // Both are required, so CLI11 reports a usage error when either is missing.
    imageMode->add_option("images", images.inputs, "BMP files and folders of BMP files")->required();
    imageMode->add_option("-o,--output", images.output, "The document to write (.pdf or .ps)")->required();
    AddDocumentOptions(*imageMode, images, "Output format: pdf or ps; default from the --output extension, else pdf");
    imageMode->add_flag("-q,--quiet", images.quiet, "Print only errors");
    // Not the presentations' footer, which a subcommand would otherwise inherit.
    imageMode->footer(
        "Exit status: 0 when the document was written, 1 when it was not (a bad image or a failed "
        "write; no partial document is left), 75 when the run was interrupted, 2 for a usage error.");

    try {
        // CLI11's vector overload of parse takes the arguments from the back, so it expects them
        // in reverse order; passed as they are, they would be read last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return ExitWith(0, app.help());
    } catch (const CLI::CallForAllHelp&) {
        return ExitWith(0, app.help("", CLI::AppFormatMode::All));
    } catch (const CLI::CallForVersion&) {
        return ExitWith(0, std::string(Version) + "\n");
    } catch (const CLI::ParseError& e) {
        return ExitWith(2, "slidepress-cli: " + ShownText(e.what()) + "\nRun with --help for more information.\n");
    }
    // CLI11 marks the subcommand that was given as parsed; with neither, the arguments belong to
    // convert mode.
    if (imageMode->parsed()) return Finish(images, TCliMode::Images);
    if (serveMode->parsed()) {
        // Serve skips Finish: only its own settings, the office count, the deck timeout and the
        // office memory are filled.
        TCliRequest request;
        request.Mode = TCliMode::Serve;
        request.Serve = serve;
        request.Serve.Offices = serveOffices == "auto" ? 0 : *ParseJobCount(serveOffices);
        request.DeckTimeout = serveDeckTimeout;
        request.OfficeMemory = serveOfficeMemory;
        return request;
    }
    // No CLI11 rule makes presentations required, since --list alone is enough; both missing is
    // checked here.
    if (convert.inputs.empty() && convert.list.empty())
        return ExitWith(2, "slidepress-cli: no presentation given\nRun with --help for more information.\n");
    for (const auto& input : convert.inputs) {
        std::error_code error;
        // Unlike ExpandPresentationArguments, an argument here must be a folder or carry a deck
        // name, so a regular file of another name is refused; a missing file with a deck name
        // passes.
        if (!fs::is_directory(input, error) && !IsPresentationFile(input))
            return ExitWith(2, "slidepress-cli: \"" + ShownText(input) + "\" is not a presentation (" +
                                   DeckKindsText() + ")\n");
    }
    TCliRequest request = Finish(convert, TCliMode::Convert);
    // A --dpi box that SlideBoxProblem refuses becomes a usage error with status 2.
    if (const auto problem = ApplySlideSize(convert, request))
        return ExitWith(2, "slidepress-cli: " + *problem + "\nRun with --help for more information.\n");
    return request;
}

}  // namespace pressmark::cli
