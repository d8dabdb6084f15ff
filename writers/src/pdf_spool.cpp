/*
 * Spools bytes into an anonymous file made in a chosen folder, or in the temporary base when the
 * folder is empty, and copies byte ranges of it back out to a ByteSink. Append writes each block
 * at the current end and returns its starting offset. A caller keeps that offset and later hands
 * it to CopyTo to stream the range back. The file's length is kept in size_, which only Append
 * advances, and every failure becomes a WriteError naming the target.
 */
#include "pressmark/writers/pdf_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "pressmark/base/errors.h"
#include "pressmark/base/file_writes.h"
#include "pressmark/base/temporary.h"
#include "pressmark/writers/random_access_sink.h"

namespace pressmark {
namespace {

// Large enough that copying a page back costs a handful of system calls,
// small enough to be nothing beside one page's image.
constexpr std::size_t kCopyChunk = 1 << 18;

}  // namespace

PDFSpool::PDFSpool(std::string folder, std::string target)
    : folder_(folder.empty() ? temporaryBase().string() : std::move(folder)), target_(std::move(target)) {
    fd_ = openAnonymousFile(folder_, ".pressmark-spool-");
    // errno is read right after the failed open, so the message gives that call's error.
    if (!fd_) Fail("cannot create the page spool file", errno);
}

PDFSpool::~PDFSpool() = default;

void PDFSpool::Fail(const std::string& what, int error) const {
    throw WriteError(target_, what + " in \"" + folder_ + "\": " + std::strerror(error));
}

std::uint64_t PDFSpool::Append(std::span<const std::uint8_t> bytes) {
    const std::uint64_t start = size_;
    // The offset is passed explicitly, and size_ grows only after the write succeeds, so a failed
    // Append leaves the next one starting at the same place.
    if (const int error = writeAllAt(fd_.get(), bytes, start); error != 0)
        Fail("cannot write the page spool file", error);
    size_ += bytes.size();
    return start;
}

void PDFSpool::CopyTo(ByteSink& Stream, std::uint64_t offset, std::uint64_t length) const {
    // Tested as length > size_ - offset once offset <= size_ holds, so no sum can overflow: with
    // size 100, offset 90 and length 20 it throws, because 20 > 10.
    if (offset > size_ || length > size_ - offset) throw WriteError(target_, "the page spool file holds no such data");
    const auto chunk = std::make_unique<std::uint8_t[]>(kCopyChunk);
    while (length > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyChunk));
        const ssize_t n = ::pread(fd_.get(), chunk.get(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read back the page spool file", errno);
        // The range was checked against size_, so an end of file here means the data is missing,
        // and it is reported as EIO.
        if (n == 0) Fail("cannot read back the page spool file", EIO);
        WriteAll(Stream, std::span<const std::uint8_t>(chunk.get(), static_cast<std::size_t>(n)));
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
}

}  // namespace pressmark
