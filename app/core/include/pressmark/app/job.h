#pragma once
// One row of the job list: a presentation to convert and what became of it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pressmark {

enum class TJobState : std::uint8_t { Pending, Completed, Failed, Aborted };

// What the writer made of one page: the coding's short name ("g4",
// "indexed", "flate", "jpeg", "rle", "lzw", "g3", "none"), the bytes of its
// image data, and the quality of a JPEG page (0 otherwise).
struct TPageReport {
    std::string Coding;
    std::uint64_t Bytes = 0;
    int JpegQuality = 0;
};
// "jpeg q90" for a JPEG page of the automatic compression, else the coding's name.
std::string PageCodingText(const TPageReport& page);

// The pages of one coding in a document, and their image bytes.
struct TCodingTally {
    std::size_t Pages = 0;
    std::uint64_t Bytes = 0;
};

struct TJob {
    std::string Name;  // JobNameFromPath of the presentation (or a name the caller gives)
    std::string Path;  // full path of the presentation
    TJobState State = TJobState::Pending;
    std::string Reason;          // why the deck failed or was aborted; empty otherwise
    std::string Document;        // the document written (or that would have been)
    std::string SlideFolder;     // where the deck's slide images are kept
    std::size_t PageCount = 0;   // pages written into Document
    std::size_t SlideCount = 0;  // slide images the office exported
    std::uintmax_t Bytes = 0;    // size of the document written
    double Seconds = 0;          // time the deck took, from its start to its end
    // Pages and image bytes per coding in Document, by coding name.
    std::map<std::string, TCodingTally> Codings;
    std::size_t Words = 0;    // words in the document's text layer
    std::size_t Links = 0;    // links the document carries
    std::string TextProblem;  // why a deck asked for its text has none; empty otherwise
};

// The job list's status column: "-", "Completed", "Failed", "Aborted".
std::string_view StatusText(TJobState state) noexcept;

// The job name of a presentation path, which names its document and slide
// folder: the file name without its folder, cut before its first dot
// ("/talks/Q3.review.ppt" gives "Q3"). The leading dots of a hidden file are
// part of its name, so it stays hidden and apart from a visible namesake:
// ".Q3.review.ppt" gives ".Q3", ".ppt" gives ".ppt". A path without a usable
// file name ("talks/", "..") gives "presentation", so that no job is nameless
// (an empty name would write "<dest>.pdf" and put its slides into <dest>).
std::string JobNameFromPath(std::string_view path);

// A job row for every path, in order, with the status "-".
std::vector<TJob> MakeJobs(const std::vector<std::string>& paths);

// The names a run writes its documents and slide folders under, in job
// order: the job name, except that a name already taken by an earlier job
// becomes "name (2)", "name (3)", ... Computed over the whole list so that a
// batch split into parts (parallel workers, shards on other machines) writes
// every deck under the name a single run would give it.
std::vector<std::string> UniqueOutputNames(const std::vector<TJob>& jobs);

// One step of that rule: the first of name, "name (2)", ... not in
// `claimed`, which it then joins.
std::string ClaimOutputName(const std::string& name, std::set<std::string>& claimed);

}  // namespace pressmark
