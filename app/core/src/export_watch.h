#pragma once
// Slide images appearing in an export folder while the control exports.
//
// The control's Export is one blocking call that answers only when every
// slide is written, and its interface has no way to report steps. The office
// puts each finished slide image into the folder at once (rendered aside,
// then renamed), so the folder itself shows how far the export has come: a
// watcher thread counts the images there whenever the folder changes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>

namespace pressmark {

class TExportWatch {
public:
    // Calls onCount(images) from the watcher thread each time the number of
    // slide images in `folder` grows. Without inotify (no watch can be set)
    // nothing is reported and the export goes on as before.
    TExportWatch(std::filesystem::path folder, std::function<void(std::size_t)> onCount);
    // Stops and joins the watcher: no call of onCount follows.
    ~TExportWatch();
    TExportWatch(const TExportWatch&) = delete;
    TExportWatch& operator=(const TExportWatch&) = delete;

private:
    void Watch();

    std::filesystem::path folder_;
    std::function<void(std::size_t)> onCount_;
    int inotify_ = -1;
    int wake_ = -1;  // eventfd that ends the watcher
    std::thread thread_;
};

}  // namespace pressmark
