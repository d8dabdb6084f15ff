/*
 * Turns the office's slide renderings into sizes and pixels we can use. fitSlide picks the pixel
 * box a slide is rendered into, and readPng and readPngSize read the PNGs rendered for our own
 * use. completeOfficeBmp must run on an office BMP before firstBlankArea reads it. It checks the
 * header layout (pixels from byte 54, 24-bit, bottom-up, rows padded to four bytes) that
 * firstBlankArea relies on without checking it again.
 */
#include "slide_image.h"

#include "office_error.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pressmark::office {

namespace {

// Lets the guard in readPng release libpng's read state on every way out, the throw after a failed
// decode included.
struct PngImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

// BMP header fields are little-endian: the low byte is stored first.
void putLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    putLe16(p, v & 0xFFFF);
    putLe16(p + 2, v >> 16);
}

}  // namespace

// Example: a 28000 x 21000 slide in a 1920 x 1080 box gives 30,240,000 < 40,320,000, so the height
// is kept and the width becomes lround(1080 * 28000 / 21000) = 1440. A non-positive slide side or
// box side yields the box itself, with each side raised to at least 1.
PixelSize fitSlide(double slideWidth, double slideHeight, int boxWidth, int boxHeight) {
    if (!(slideWidth > 0) || !(slideHeight > 0) || boxWidth <= 0 || boxHeight <= 0)
        return {std::max(boxWidth, 1), std::max(boxHeight, 1)};
    // Compare the aspect ratios exactly (cross products) so that a 4:3 slide
    // in a 4:3 box keeps the whole box.
    if (slideWidth * boxHeight >= slideHeight * boxWidth) {
        // The clamp keeps a very wide or very tall slide from rounding to 0 pixels or past the
        // box.
        int h = static_cast<int>(std::lround(boxWidth * slideHeight / slideWidth));
        return {boxWidth, std::clamp(h, 1, boxHeight)};
    }
    int w = static_cast<int>(std::lround(boxHeight * slideWidth / slideHeight));
    return {std::clamp(w, 1, boxWidth), boxHeight};
}

BgrImage readPng(const std::string& path) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&header, path.c_str()))
        throw BadInputError(path, std::string("the slide image cannot be read: ") + header.message);
    std::unique_ptr<png_image, PngImageFree> guard(&header);
    // The format is set after the header is read and before decoding, so libpng converts any PNG
    // to packed BGR. Having no alpha channel, the output gets transparent parts composited on the
    // white background passed below.
    header.format = PNG_FORMAT_BGR;
    BgrImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    // With a row stride of 0 below, rows are packed, so this is width * 3 * height bytes, the
    // layout BgrImage::row expects.
    image.pixels.resize(PNG_IMAGE_SIZE(header));
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&header, &white, image.pixels.data(), 0, nullptr))
        throw BadInputError(path, std::string("the slide image cannot be decoded: ") + header.message);
    return image;
}

PixelSize readPngSize(const std::string& path) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&header, path.c_str()))
        throw BadInputError(path, std::string("the slide image cannot be read: ") + header.message);
    PixelSize size{static_cast<int>(header.width), static_cast<int>(header.height)};
    // Only the header was read, so the state is freed here, since no finish call will free it.
    png_image_free(&header);
    return size;
}

void completeOfficeBmp(const std::string& path, PixelSize size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw WriteError(path, std::string("the slide image cannot be opened: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    std::array<std::uint8_t, 54> head{};
    if (::fstat(fd, &status) != 0 || ::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        throw WriteError(path, "the slide image is too short to be a BMP file");
    const auto le16 = [&](std::size_t at) { return static_cast<std::uint32_t>(head[at] | head[at + 1] << 8); };
    const auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    // BMP rows are padded to a multiple of four bytes. For example, width 1441 gives 4323 bytes,
    // rounded up to 4324.
    const std::uint64_t stride = (static_cast<std::uint64_t>(size.width) * 3 + 3) & ~std::uint64_t{3};
    const std::uint64_t pixels = stride * static_cast<std::uint64_t>(size.height);
    // The file must start with the signature, put its pixels at byte 54 after a 40-byte info
    // header, and match the width and positive (bottom-up) height. It must have one plane, 24 bits
    // per pixel and no compression, and hold at least the whole pixel block.
    const bool expected = head[0] == 'B' && head[1] == 'M' && le32(10) == 54 && le32(14) == 40 &&
                          static_cast<std::int32_t>(le32(18)) == size.width &&
                          static_cast<std::int32_t>(le32(22)) == size.height && le16(26) == 1 && le16(28) == 24 &&
                          le32(30) == 0 && static_cast<std::uint64_t>(status.st_size) >= 54 + pixels;
    if (!expected)
        throw WriteError(path, "the presentation application did not write an uncompressed 24-bit BMP of " +
                                   std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels");
    putLe32(&head[2], static_cast<std::uint32_t>(status.st_size));  // the file's real size
    // 96 dpi is 96 / 0.0254, about 3779.5 pixels per metre, written rounded as 3780.
    putLe32(&head[38], 3780);                                       // 96 dpi in pixels per metre
    putLe32(&head[42], 3780);
    if (::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        throw WriteError(path, std::string("the slide image's header cannot be written: ") + std::strerror(errno));
}

int firstBlankArea(const std::string& path, PixelSize size, const std::vector<PictureArea>& areas) {
    if (areas.empty() || size.width <= 0 || size.height <= 0) return -1;
    const std::size_t stride = (static_cast<std::size_t>(size.width) * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(size.height));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw WriteError(path, std::string("the slide image cannot be opened: ") + std::strerror(errno));
    // Reads just the pixel block from byte 54 onward. A short file throws rather than leaving
    // pixels zeroed.
    const bool whole = ::pread(fd, pixels.data(), pixels.size(), 54) == static_cast<ssize_t>(pixels.size());
    ::close(fd);
    if (!whole) throw WriteError(path, "the slide image is shorter than its size");
    // Rows are stored bottom-up.
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &pixels[static_cast<std::size_t>(size.height - 1 - y) * stride + 3 * x];
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    };
    const auto toPixels = [](double fraction, int extent) {
        return std::clamp(static_cast<int>(fraction * extent), 0, extent - 1);
    };
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const PictureArea& a = areas[i];
        const double w = a.right - a.left, h = a.bottom - a.top;
        // The middle half each way: left 0.2 and right 0.6 on a 1000-pixel width give x0 = 300 and
        // x1 = 500.
        const int x0 = toPixels(a.left + w / 4, size.width), x1 = toPixels(a.right - w / 4, size.width);
        const int y0 = toPixels(a.top + h / 4, size.height), y1 = toPixels(a.bottom - h / 4, size.height);
        // An area too small to keep a middle after rounding is skipped.
        if (x0 > x1 || y0 > y1) continue;
        const std::uint32_t colour = at(x0, y0);
        bool flat = true;
        for (int y = y0; flat && y <= y1; ++y)
            for (int x = x0; flat && x <= x1; ++x) flat = at(x, y) == colour;
        if (!flat) continue;
        // Flat, and the same as what lies around the picture's frame: the
        // slide shows through where the picture should be.
        const int left = static_cast<int>(a.left * size.width) - 2, right = static_cast<int>(a.right * size.width) + 2;
        const int top = static_cast<int>(a.top * size.height) - 2,
                  bottom = static_cast<int>(a.bottom * size.height) + 2;
        const int midX = (x0 + x1) / 2, midY = (y0 + y1) / 2;
        const std::pair<int, int> around[] = {{left, midY}, {right, midY}, {midX, top}, {midX, bottom}};
        for (const auto& [x, y] : around)
            if (x >= 0 && x < size.width && y >= 0 && y < size.height && at(x, y) == colour) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace pressmark::office
