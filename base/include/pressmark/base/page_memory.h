#pragma once
// How the process's allocator treats the buffers of page images (a few MB
// each: the image, its filtered rows, its coded forms, several per page).
namespace pressmark {

// Keeps buffers of up to 32 MiB in the heap instead of mapping each from
// the system, and gives freed memory back past 64 MiB only. glibc maps
// every large buffer afresh by default, and the kernel zeroes its pages
// again for each page image: on 150 slides that took 40% of a document's
// CPU time, whereas reusing the heap keeps the peak memory as it was.
// Called once at the start of each program, before any thread starts.
void KeepPageBuffersInTheHeap() noexcept;

}  // namespace pressmark
