#include "console_progress.h"

#include <algorithm>

#include "pressmark/app/wording.h"
#include "pressmark/base/shown_text.h"

namespace pressmark::cli {

namespace {

// The status line stays within a classic 80-column terminal however many
// decks are in progress: the bars share the width.
constexpr std::size_t StatusWidth = 79;

// Terminal columns of UTF-8 text, taking every character as one column.
std::size_t Columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// "label [####------] 3/12" while pages are written, "label [##--------]
// exporting 37/105" while the office renders (just the count when the total
// is not known); the label is shortened (between characters of its UTF-8)
// when the whole would be wider than `width` columns.
std::string DeckStatus(std::string label, std::size_t slide, std::size_t slides, bool writing, std::size_t barWidth,
                       std::size_t width, const std::string& coding = {}) {
    const std::string count = slides != 0 ? std::to_string(slide) + "/" + std::to_string(slides)
                                          : std::to_string(slide);
    const std::string note = writing          ? (coding.empty() || barWidth < 30 ? count : count + " " + coding)
                             : slide != 0     ? "exporting " + count
                             : barWidth >= 30 ? "exporting slides..."
                                              : "exporting";
    const std::string tail = " " + ProgressBar(slide, slides, barWidth) + " " + note;
    const std::size_t room = width > tail.size() + 1 ? width - tail.size() : 1;
    if (Columns(label) > room) {
        std::size_t cut = 0;
        for (std::size_t kept = 0; cut < label.size(); ++cut) {
            if ((static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) continue;
            if (kept++ == room - 1) break;
        }
        label = label.substr(0, cut) + "~";
    }
    return label + tail;
}

}  // namespace

std::string PageLine(std::size_t page, const TPageReport& report) {
    char size[32];
    std::snprintf(size, sizeof size, "%.1f KB", static_cast<double>(report.Bytes) / 1000.0);
    return "page " + std::to_string(page) + ": " + PageCodingText(report) + ", " + size;
}

std::string ProgressBar(std::size_t done, std::size_t all, std::size_t width) {
    const std::size_t filled = all == 0 ? 0 : std::min(width, done * width / all);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

// Every name and reason goes out through ShownText: a deck's name is chosen
// by whoever named its file, and must neither drive the terminal nor forge
// a line of its own.
void TConsoleProgress::line(const std::string& text) {
    // On a terminal the bar says the same; the lines are for logs.
    if (style_ == Style::Lines) std::fprintf(out_, "%s\n", ShownText(text).c_str());
}

void TConsoleProgress::deckStarted(std::size_t index, std::size_t count, const TJob& job) {
    active_[index] = {
        "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + ShownText(job.Name), 0, 0, false, {}};
    if (style_ == Style::Bar) DrawStatus();
}

void TConsoleProgress::slideExported(std::size_t index, std::size_t slide, std::size_t slides) {
    auto deck = active_.find(index);
    if (deck == active_.end() || deck->second.writing) return;
    deck->second.slide = slide;
    deck->second.slides = slides;
    if (style_ == Style::Bar) DrawStatus();
}

void TConsoleProgress::slideWritten(std::size_t index, std::size_t slide, std::size_t slides) {
    auto deck = active_.find(index);
    if (deck == active_.end()) return;
    deck->second.slide = slide;
    deck->second.slides = slides;
    deck->second.writing = true;
    if (style_ == Style::Bar) DrawStatus();
}

void TConsoleProgress::pageCoded(std::size_t index, std::size_t page, const TPageReport& report) {
    auto deck = active_.find(index);
    if (deck == active_.end()) return;
    deck->second.coding = PageCodingText(report);
    if (!verbose_ || style_ == Style::Quiet) return;
    const std::string text = deck->second.label + " " + PageLine(page, report);
    // On a terminal the line goes above the status line, which slideWritten draws again.
    std::fprintf(out_, style_ == Style::Bar ? "\r\033[K%s\n" : "%s\n", text.c_str());
}

void TConsoleProgress::deckFinished(std::size_t index, const TJob& job) {
    std::string label = ShownText(job.Name);
    if (auto deck = active_.find(index); deck != active_.end()) {
        label = deck->second.label;
        active_.erase(deck);
    }
    std::string outcome;
    switch (job.State) {
        case TJobState::Completed:
            outcome = "done, " + Counted(job.PageCount, "page") + " -> " + ShownText(job.Document);
            break;
        // As lines, the reason is already on the deck's "Failed" line.
        case TJobState::Failed: outcome = style_ == Style::Lines ? "FAILED" : "FAILED: " + ShownText(job.Reason); break;
        case TJobState::Aborted: outcome = "aborted"; break;
        case TJobState::Pending: outcome = "not converted"; break;
    }
    if (style_ == Style::Bar) {
        // The finished deck's line goes above the status line, which is
        // drawn again for the decks still in progress.
        std::fprintf(out_, "\r\033[K%s  %s\n", label.c_str(), outcome.c_str());
        if (!active_.empty()) DrawStatus();
    } else if (style_ == Style::Lines) {
        std::fprintf(out_, "%s: %s\n", ShownText(job.Name).c_str(), outcome.c_str());
    }
    std::fflush(out_);
}

void TConsoleProgress::DrawStatus() {
    std::string status;
    if (active_.size() == 1) {
        const auto& deck = active_.begin()->second;
        status = DeckStatus(deck.label, deck.slide, deck.slides, deck.writing, 30, StatusWidth, deck.coding);
    } else {
        // Several decks: a short bar each, sharing the width.
        const std::size_t share = StatusWidth / active_.size();
        for (const auto& [index, deck] : active_) {
            if (!status.empty()) status += "  ";
            status += DeckStatus(deck.label, deck.slide, deck.slides, deck.writing, 8, share > 2 ? share - 2 : 1);
        }
    }
    std::fprintf(out_, "\r\033[K%s", status.c_str());
    std::fflush(out_);
}

}  // namespace pressmark::cli
