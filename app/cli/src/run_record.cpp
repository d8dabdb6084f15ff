#include "run_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "pressmark/base/errors.h"
#include "pressmark/base/shown_text.h"

namespace pressmark::cli {
namespace fs = std::filesystem;
namespace {

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes (UTF-8 in file names) as they are.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// The last `size` bytes of a file (all of it when shorter).
std::string Tail(const fs::path& path, std::uintmax_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    const std::streamoff from = length > static_cast<std::streamoff>(size) ? length - static_cast<std::streamoff>(size)
                                                                           : 0;
    in.seekg(from);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Head(const fs::path& path, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::string_view ReportStatus(TJobState state) {
    switch (state) {
        case TJobState::Completed: return "completed";
        case TJobState::Failed: return "failed";
        case TJobState::Aborted: return "aborted";
        case TJobState::Pending: break;
    }
    return "pending";
}

std::string ReportLine(const TJob& job, std::string_view status) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", job.Seconds);
    std::string codings = "{";
    for (const auto& [name, tally] : job.Codings) {
        if (codings.size() > 1) codings += ",";
        codings += JsonString(name) + ":{\"pages\":" + std::to_string(tally.Pages) +
                   ",\"bytes\":" + std::to_string(tally.Bytes) + "}";
    }
    codings += "}";
    return "{\"input\":" + JsonString(job.Path) + ",\"document\":" + JsonString(job.Document) +
           ",\"status\":" + JsonString(status) + ",\"reason\":" + JsonString(job.Reason) +
           ",\"slides\":" + std::to_string(job.SlideCount) + ",\"pages\":" + std::to_string(job.PageCount) +
           ",\"bytes\":" + std::to_string(job.Bytes) + ",\"seconds\":" + seconds + ",\"codings\":" + codings +
           ",\"words\":" + std::to_string(job.Words) + ",\"links\":" + std::to_string(job.Links) +
           (job.TextProblem.empty() ? std::string() : ",\"text_reason\":" + JsonString(job.TextProblem)) + "}";
}

// Appended to, never truncated: several shards (or a retried run) may write
// one report, and O_APPEND has the kernel put each write at the end of the
// file, so whole lines of different writers never overwrite each other.
TReportFile::TReportFile(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666)) {
    if (!fd_) throw WriteError(path, std::string("cannot create the report: ") + std::strerror(errno));
}

TReportFile::~TReportFile() = default;

void TReportFile::Add(const TJob& job, std::string_view status) {
    std::lock_guard lock(mutex_);
    const std::string line = ReportLine(job, status) + "\n";
    // One write per line: a line is never split between two writes, which
    // another writer's line could come between.
    ssize_t written;
    do {
        written = ::write(fd_.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    // A report that cannot be written must not cost the decks: the summary
    // still says what happened.
    if (written != static_cast<ssize_t>(line.size()))
        std::fprintf(stderr, "slidepress-cli: \"%s\": cannot write the report: %s\n", ShownText(path_).c_str(),
                     written < 0 ? std::strerror(errno) : "the line was cut short (device full?)");
}

void TReportingProgress::deckFinished(std::size_t index, const TJob& job) {
    target_.deckFinished(index, job);
    if (report_ != nullptr) report_->Add(job, ReportStatus(job.State));
}

bool IsCompleteDocument(const fs::path& document, TOutputFormat format) {
    std::error_code error;
    if (!fs::is_regular_file(document, error)) return false;
    if (format == TOutputFormat::PDF) {
        if (!Head(document, 5).starts_with("%PDF-")) return false;
        const std::string tail = Tail(document, 1024);
        // The last line ends with its line end: a file cut after "%%EOF" but
        // before that is not what the writer closed.
        static const std::regex ending(R"(startxref\s+\d+\s+%%EOF(\r\n|\r|\n)$)");
        if (!std::regex_search(tail, ending)) return false;
        // The page tree, which our writer puts last among the objects: its
        // /Count after /Type /Pages.
        const std::string end = Tail(document, 1u << 20);
        for (auto at = end.find("/Pages"); at != std::string::npos; at = end.find("/Pages", at + 1)) {
            const auto count = end.find("/Count", at);
            const auto close = end.find(">>", at);
            if (count == std::string::npos || count > close) continue;
            const auto digit = end.find_first_not_of(" \r\n\t", count + 6);
            if (digit != std::string::npos && end[digit] >= '1' && end[digit] <= '9') return true;
        }
        return false;
    }
    if (!Head(document, 4).starts_with("%!PS")) return false;
    // %%Pages is in the header, filled in when the document is closed.
    static const std::regex ending(R"(%%EOF\r?\n$)");
    static const std::regex pages(R"(\n%%Pages:\s*[1-9])");
    return std::regex_search(Tail(document, 64), ending) && std::regex_search(Head(document, 4096), pages);
}

bool AlreadyConverted(const fs::path& deck, const fs::path& document, TOutputFormat format) {
    std::error_code error;
    const auto made = fs::last_write_time(document, error);
    if (error) return false;
    const auto source = fs::last_write_time(deck, error);
    if (error || made <= source) return false;
    return IsCompleteDocument(document, format);
}

}  // namespace pressmark::cli
