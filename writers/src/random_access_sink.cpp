/*
 * An in-memory random-access file, MemoryFile, whose reads and writes start at position_ and
 * advance it, plus WriteAll helpers that turn a short write on any ByteSink into a WriteError.
 */
#include "pressmark/writers/random_access_sink.h"

#include <algorithm>
#include <string>

#include "pressmark/base/errors.h"

namespace pressmark {

std::size_t MemoryFile::write(std::span<const std::uint8_t> bytes) {
    // A write past the end grows the buffer to end first, and a position beyond the old size
    // leaves a gap filled by resize.
    const std::uint64_t end = position_ + bytes.size();
    if (end > data_.size()) data_.resize(end);
    std::copy(bytes.begin(), bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = end;
    return bytes.size();
}

std::size_t MemoryFile::read(std::span<std::uint8_t> bytes) {
    if (position_ >= data_.size()) return 0;
    // Reads stop at the end: with 10 bytes left a 15-byte request returns 10, and at or past the
    // end the read returns 0.
    const std::size_t count = std::min<std::uint64_t>(bytes.size(), data_.size() - position_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(position_), count, bytes.begin());
    position_ += count;
    return count;
}

void WriteAll(ByteSink& sink, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::size_t taken = sink.write(bytes);
    // Any byte count below the request throws, since a partial write would leave the output
    // truncated.
    if (taken != bytes.size())
        throw WriteError("", "the output accepted only " + std::to_string(taken) + " of " +
                                 std::to_string(bytes.size()) + " bytes (disk full?)");
}

void WriteAll(ByteSink& sink, std::string_view text) {
    WriteAll(sink, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace pressmark
