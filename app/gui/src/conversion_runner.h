#pragma once
// What the desktop program hands to a conversion run and hears back from it.
// The run itself belongs to the conversion core; the program only collects
// the job list and the options from its window, runs the core on a worker
// thread and shows what the run reports. Keeping this seam small lets the
// window tests replace the run with a scripted one.
#include <QString>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "page_options.h"

namespace pressmark::gui {

struct TJobRow {
    QString Name;  // column "Name"
    QString Path;  // column "Path"
};

struct TRunRequest {
    std::vector<TJobRow> Jobs;
    int FormatIndex = 0;       // formateComboBox
    int PaperIndex = 4;        // sizeComboBox
    int CompressionIndex = 0;  // compComboBox
    QString Destination;       // outputEdit
    int LinksIndex = 0;        // linksComboBox: none, beside, all
    TPageOptions Page;         // the page options dialog
    // The main window's hidden control area (an X11 window id), where each
    // run's control lives and hides the slide show; 0 when the window system
    // has no such windows (the control then hides it on its own).
    std::uintptr_t HostWindow = 0;
    // Decks converted at a time; 0: one per processor core.
    unsigned Workers = 0;
};

// Reports of a run, delivered on the worker thread; the worker turns each into
// a queued signal for the windows.
class TRunProgress {
public:
    virtual ~TRunProgress() = default;
    virtual void Line(const QString& text) = 0;         // one progress line
    virtual void DeckStarted(int deck, int decks) = 0;  // deck is 0-based
    // Slide images rendered so far while the office exports the deck; total
    // is 0 when the total is not known. May come from a thread of the run
    // other than the one that calls the rest, never at the same time.
    virtual void SlidesExported(int deck, int slides, int total) { (void)deck, (void)slides, (void)total; }
    virtual void PageDone(int deck, int page, int pages) = 0;  // page is 1-based
    // The deck's document is complete: `pages` pages in `bytes` bytes. Comes
    // just before the deck's DeckFinished.
    virtual void DocumentWritten(int deck, int pages, qint64 bytes) { (void)deck, (void)pages, (void)bytes; }
    // The deck's final state: status "Completed" only for a written
    // document, otherwise "Failed" or "Aborted", with the reason in words.
    virtual void DeckFinished(int deck, bool completed, const QString& status, const QString& reason = {}) = 0;
};

// Runs every job on the calling thread; returns when the run has ended, early
// when stop is requested (at the next page or deck boundary).
using TConversionRunner = std::function<void(const TRunRequest&, TRunProgress&, std::stop_token)>;

}  // namespace pressmark::gui
