#pragma once
// What a batch leaves for the pipeline that runs it: a report with one JSON
// line per deck as it ends, and the check that lets a retried run skip the
// decks an earlier attempt already converted.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "pressmark/app/job.h"
#include "pressmark/app/progress.h"
#include "pressmark/app/tables.h"
#include "pressmark/base/unique_fd.h"

namespace pressmark::cli {

// One JSON object (one line, no line break inside) for a deck that ended:
// input, document, status ("completed", "failed", "aborted" or "skipped"),
// reason, slides, pages, bytes, seconds, and codings: for each coding the
// document's pages use, its page count and image bytes
// ({"jpeg":{"pages":3,"bytes":120400},...}; empty when nothing was written).
std::string ReportLine(const TJob& job, std::string_view status);

// The report file: each line is written as its deck ends, so the file is
// complete up to the last finished deck whatever stops the run. Lines are
// appended to what the file holds (O_APPEND, one write each), so shards on
// one machine or a local file system may share a report. Throws WriteError
// when the file cannot be created.
class TReportFile {
public:
    explicit TReportFile(const std::string& path);
    ~TReportFile();
    TReportFile(const TReportFile&) = delete;
    TReportFile& operator=(const TReportFile&) = delete;
    void Add(const TJob& job, std::string_view status);

private:
    std::string path_;
    UniqueFd fd_;
    std::mutex mutex_;
};

// Passes every callback on to `target` and writes each finished deck into
// the report.
class TReportingProgress final : public IProgressSink {
public:
    TReportingProgress(IProgressSink& target, TReportFile* report) : target_(target), report_(report) {}
    void line(const std::string& text) override { target_.line(text); }
    void deckStarted(std::size_t index, std::size_t count, const TJob& job) override {
        target_.deckStarted(index, count, job);
    }
    void slideExported(std::size_t index, std::size_t slide, std::size_t slides) override {
        target_.slideExported(index, slide, slides);
    }
    void slideWritten(std::size_t index, std::size_t slide, std::size_t slides) override {
        target_.slideWritten(index, slide, slides);
    }
    void pageCoded(std::size_t index, std::size_t page, const TPageReport& report) override {
        target_.pageCoded(index, page, report);
    }
    void deckFinished(std::size_t index, const TJob& job) override;

private:
    IProgressSink& target_;
    TReportFile* report_;
};

// The state word of a finished job in the report.
std::string_view ReportStatus(TJobState state);

// True when `document` is a complete document of `format` (a quick check of
// its ending: a PDF's trailer with its cross-reference offset and a page
// count above zero, a PostScript file's %%Pages above zero and %%EOF) and
// newer than the presentation it was made from.
bool IsCompleteDocument(const std::filesystem::path& document, TOutputFormat format);
bool AlreadyConverted(const std::filesystem::path& deck, const std::filesystem::path& document, TOutputFormat format);

}  // namespace pressmark::cli
