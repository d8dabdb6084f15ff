#pragma once
// Several decks converted at a time, each worker with its own slide control
// and so its own office process; used by the command line and the desktop
// program alike.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "pressmark/app/conversion.h"

namespace pressmark {

// Workers for --jobs auto: one per processor this process may run on (its
// CPU affinity, which container and batch schedulers narrow), no more than
// one per 512 MiB of available memory, at least one. Fewer decks than
// workers do not lower it: the workers without a deck help with the slides
// of the long ones (RunJobs).
unsigned AutomaticWorkerCount();
// The rule itself, from the processors and the available memory in bytes
// (when known). Separate for tests.
unsigned WorkerCountFor(std::size_t processors, std::optional<std::uint64_t> availableMemory);

// The run loop: converts the jobs with `workers` decks at a time, as
// RunConversion says for one. With one worker the exporter is made on the
// calling thread; with more, each worker is a thread with its own exporter
// made by `makeExporter` on that thread (the control is apartment-threaded)
// and takes the next unconverted deck of the list when it is free, and each
// progress line starts with its deck's name. Progress callbacks are
// serialised and carry the deck's position in `jobs`. A stop request lets
// the decks in progress end as a single run would and starts no more. With
// OverlapWriting each worker writes a deck's document while its office
// exports the next deck.
//
// With fewer decks than workers, a worker without a deck renders slides of
// the decks under way with its own office, when their exporters can export
// a part of a deck (ISlideExporter::SplitsSlides) and a deck is long enough
// to be worth it: the slide images, documents and progress are those of a
// run with one worker per deck, only sooner. A part that fails fails its
// deck; a stop ends every part.
TRunSummary RunJobs(std::span<TJob> jobs, const TConversionOptions& options, const TSlideExporterFactory& makeExporter,
                    IProgressSink& progress, unsigned workers, std::stop_token stop = {});

// Wraps an exporter so that a presentation file that is missing or not
// readable fails its deck with a message naming the file, before the office
// is asked to open it.
std::unique_ptr<ISlideExporter> CheckingFiles(std::unique_ptr<ISlideExporter> exporter);

}  // namespace pressmark
