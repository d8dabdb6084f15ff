/*
 * Writes a document into a ReplacementFile's temporary and only replaces the target on commit().
 * Small writes collect in buffer_. Every real write goes to an explicit offset, so seek() and
 * read() can move the position freely. bufferStart_ is the file offset of buffer_'s first byte,
 * and position_ equals bufferStart_ plus the buffer's size. Any failure abandons the temporary
 * before throwing, which leaves fd_ at -1, so every later call throws "no longer open". The
 * constructor first clears temporaries that dead writers left beside the target.
 */
#include "pressmark/writers/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pressmark/base/errors.h"
#include "pressmark/base/file_writes.h"

namespace pressmark {
namespace {

// Pages are written as many short lines; a buffer keeps that to a few
// system calls per page.
constexpr std::size_t kBufferSize = 1 << 16;

// Removes the temporary documents that killed writers left in `folder`:
// ".<name>.pdf.XXXXXX" and ".<name>.ps.XXXXXX" files that no live writer
// holds locked.
void RemoveAbandonedDocuments(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Example: ".a.pdf.Ab12Cd" has '.' seven from the end, leaving ".a.pdf" as the document
        // name.
        if (name.size() < 8 || name[0] != '.' || name[name.size() - 7] != '.') continue;
        const std::string document = name.substr(0, name.size() - 7);
        if (!document.ends_with(".pdf") && !document.ends_with(".ps")) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The lock only succeeds when no other process holds one on the file. The file is unlinked
        // while this lock is still held.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
    // Made absolute so that a bare file name yields the current folder, not an empty parent.
    RemoveAbandonedDocuments(std::filesystem::absolute(target_).parent_path());
    // The document gets the usual permissions of a new file.
    file_ = std::make_unique<ReplacementFile>(target_, newFileMode());
    if (const auto& failure = file_->createFailure())
        throw WriteError(target_, std::string("cannot create the file: ") + std::strerror(failure->error));
    fd_ = file_->fd();
    buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() { abandon(); }

const std::string& OutputFile::temporaryPath() const noexcept {
    static const std::string none;
    return file_ ? file_->temporaryPath() : none;
}

void OutputFile::fail(const std::string& what, int error) {
    const std::string reason = what + ": " + std::strerror(error);
    // Abandoning first removes the temporary and closes the object before the error leaves.
    abandon();
    throw WriteError(target_, reason);
}

void OutputFile::writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (const int error = writeAllAt(fd_, bytes, offset); error != 0) fail("cannot write the file", error);
}

void OutputFile::flushBuffer() {
    writeAt(buffer_, bufferStart_);
    bufferStart_ += buffer_.size();
    buffer_.clear();
}

std::size_t OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw WriteError(target_, "the file is no longer open");
    // The buffer always ends at the position: a seek flushes it first.
    if (buffer_.size() + bytes.size() > kBufferSize) flushBuffer();
    // The buffer is empty on this branch, so writing at bufferStart_ puts the bytes at position_.
    if (bytes.size() >= kBufferSize) {
        // An image goes to the file straight from the caller's memory.
        writeAt(bytes, bufferStart_);
        bufferStart_ += bytes.size();
    } else {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
    position_ += bytes.size();
    return bytes.size();
}

void OutputFile::seek(std::uint64_t position) {
    if (fd_ < 0) throw WriteError(target_, "the file is no longer open");
    // Pending bytes land at their old offset before the position moves.
    flushBuffer();
    position_ = position;
    bufferStart_ = position;
}

std::size_t OutputFile::read(std::span<std::uint8_t> bytes) {
    if (fd_ < 0) throw WriteError(target_, "the file is no longer open");
    flushBuffer();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read back the file", errno);
        // Zero means end of file; the short count is returned as it stands.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    position_ += done;
    bufferStart_ = position_;
    return done;
}

void OutputFile::commit() {
    if (fd_ < 0) throw WriteError(target_, "the file is no longer open");
    flushBuffer();
    // Closed before committing, so the object is finished whether or not the commit succeeds.
    fd_ = -1;
    const auto failure = file_->commit();
    if (!failure) return;
    switch (failure->step) {
        // fail() always throws, so no case falls through to the next.
        case ReplacementFile::Step::Sync: fail("cannot write the file to disk", failure->error);
        case ReplacementFile::Step::Close: fail("cannot close the file", failure->error);
        default: fail("cannot replace the file", failure->error);
    }
}

void OutputFile::abandon() noexcept {
    if (file_) file_->abandon();
    fd_ = -1;
    buffer_.clear();
}

}  // namespace pressmark
