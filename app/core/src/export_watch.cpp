#include "export_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>

#include "pressmark/app/slide_files.h"

namespace pressmark {

TExportWatch::TExportWatch(std::filesystem::path folder, std::function<void(std::size_t)> onCount)
    : folder_(std::move(folder)), onCount_(std::move(onCount)) {
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A finished image arrives by rename (the office) or by a writer closing
    // it (an exporter that writes in place).
    if (inotify_ < 0 || wake_ < 0 ||
        ::inotify_add_watch(inotify_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0)
        return;
    thread_ = std::thread([this] { Watch(); });
}

TExportWatch::~TExportWatch() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
}

void TExportWatch::Watch() {
    std::size_t reported = 0;
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        // Drain the events; the folder listing, not the events, says how
        // many images there are, so a burst of renames is one report.
        while (::read(inotify_, events, sizeof events) > 0) {
        }
        std::size_t images = 0;
        try {
            images = ListSlideImages(folder_).size();
        } catch (const std::exception&) {
            continue;  // the folder is going away with its deck
        }
        if (images > reported) {
            reported = images;
            try {
                onCount_(images);
            } catch (const std::exception&) {
                return;  // a report that fails must not end the program from this thread
            }
        }
    }
}

}  // namespace pressmark
