#include "pressmark/base/page_memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pressmark {

void KeepPageBuffersInTheHeap() noexcept {
#if defined(__GLIBC__)
    // Fixing either threshold also ends glibc's own adjustment of them.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace pressmark
