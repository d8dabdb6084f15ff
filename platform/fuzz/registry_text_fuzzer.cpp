// Feeds arbitrary text to the class registry's reader: every program start
// reads the user's classes.reg, which anyone with the user's rights can edit.
// Whatever parses is written back, and what is written must read back to
// exactly itself, or a registration would change on its way through a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pressmark/platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto written = pressmark::platform::normalizedRegistryText(text);
    if (!written) return 0;
    const auto again = pressmark::platform::normalizedRegistryText(*written);
    if (!again || *again != *written) std::abort();
    return 0;
}
