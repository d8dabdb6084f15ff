// Which deflate library makes Flate pages: zlib and libdeflate at several
// levels on the PNG-filtered rows of real slide images (24-bit BMPs given as
// arguments, e.g. the slide folders a conversion leaves). Prints, per
// library and level, the total compressed bytes, the ratio to the raw RGB
// data and the encoding time (best of three runs over all images), plus the
// time of the row filtering itself; then, at level 6, one filter for every
// row against the per-row choice.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "pressmark/imaging/bmp_reader.h"
#include "pressmark/imaging/flate.h"
#include "pressmark/imaging/pixel_order.h"

namespace {
using namespace pressmark;
using Clock = std::chrono::steady_clock;

struct Page {
    std::size_t raw = 0;
    std::vector<std::uint8_t> filtered;
};

Page Filter(TRasterImage& image) {
    const auto width = static_cast<std::size_t>(image.Width());
    Page page;
    page.raw = width * 3 * static_cast<std::size_t>(image.Height());
    std::vector<std::uint8_t> rgb(width * 3), previous, scratch;
    page.filtered.resize((width * 3 + 1) * static_cast<std::size_t>(image.Height()));
    for (std::int32_t r = 0; r < image.Height(); ++r) {
        CopyBGRToRGB(rgb.data(), image.RowAddress(r), width);
        PNGFilterRowAdaptive(rgb, previous, 3, page.filtered.data() + (width * 3 + 1) * r, scratch);
        previous = rgb;
    }
    return page;
}

// Every row through one filter.
std::vector<std::uint8_t> FilterAll(TRasterImage& image, PNGFilter filter) {
    const auto width = static_cast<std::size_t>(image.Width());
    std::vector<std::uint8_t> rgb(width * 3), previous, out((width * 3 + 1) * static_cast<std::size_t>(image.Height()));
    for (std::int32_t r = 0; r < image.Height(); ++r) {
        CopyBGRToRGB(rgb.data(), image.RowAddress(r), width);
        PNGFilterRow(filter, rgb, previous, 3, out.data() + (width * 3 + 1) * r);
        previous = rgb;
    }
    return out;
}

std::size_t Zlib(const std::vector<std::uint8_t>& data, int level) {
    uLongf size = compressBound(data.size());
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, data.data(), data.size(), level);
    return size;
}

std::size_t Libdeflate(const std::vector<std::uint8_t>& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    const std::size_t size = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return size;
}

template <typename Body>
double BestSeconds(Body&& body) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Page> pages;
    std::size_t raw = 0;
    std::vector<TRasterImage> images(static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
    for (int i = 1; i < argc; ++i) {
        TImageParams params;
        std::uint8_t abort = 0;
        TProgressRecord progress;
        progress.AbortFlag = &abort;
        TRasterImage& image = images[static_cast<std::size_t>(i - 1)];
        LoadBmpFile(argv[i], image, params, progress);
        if (abort != 0 || image.Width() < 1) {
            std::fprintf(stderr, "%s: not read\n", argv[i]);
            return 1;
        }
        if (image.PixelLayout() != plRGB24) image.ChangeLayout(plRGB24);
    }
    if (images.empty()) {
        std::fprintf(stderr, "usage: flate_choice slide.bmp...\n");
        return 2;
    }
    const double filterSeconds = BestSeconds([&] {
        pages.clear();
        for (auto& image : images) pages.push_back(Filter(image));
    });
    for (const auto& page : pages) raw += page.raw;
    std::printf("%zu images, %zu raw RGB bytes; PNG row filtering %.3f s (%.2f ms/page)\n", pages.size(), raw,
                filterSeconds, 1000 * filterSeconds / pages.size());
    std::printf("%-12s %5s %12s %8s %9s %10s\n", "library", "level", "bytes", "raw/out", "seconds", "ms/page");
    const auto row = [&](const char* name, int level, auto compress) {
        std::size_t total = 0;
        const double seconds = BestSeconds([&] {
            total = 0;
            for (const auto& page : pages) total += compress(page.filtered, level);
        });
        std::printf("%-12s %5d %12zu %8.1f %9.3f %10.2f\n", name, level, total, double(raw) / double(total), seconds,
                    1000 * seconds / pages.size());
    };
    for (int level : {1, 6, 9}) row("zlib", level, Zlib);
    for (int level : {1, 6, 9, 12}) row("libdeflate", level, Libdeflate);

    // Filter rules at level 6: the per-row choice above against one filter
    // for every row, and the smaller of the per-row choice and each fixed
    // filter, image by image (what trying two rules per page would give).
    std::printf("\n%-22s %12s %8s\n", "filter rule (level 6)", "bytes", "raw/out");
    std::vector<std::size_t> adaptive;
    for (const auto& page : pages) adaptive.push_back(Libdeflate(page.filtered, 6));
    std::size_t adaptiveTotal = 0;
    for (const std::size_t size : adaptive) adaptiveTotal += size;
    std::printf("%-22s %12zu %8.1f\n", "per row (signed sum)", adaptiveTotal, double(raw) / double(adaptiveTotal));
    const char* names[] = {"None", "Sub", "Up", "Average", "Paeth"};
    for (int f = 0; f < 5; ++f) {
        std::size_t fixed = 0, smaller = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const auto size = Libdeflate(FilterAll(images[i], static_cast<PNGFilter>(f)), 6);
            fixed += size;
            smaller += std::min(size, adaptive[i]);
        }
        std::printf("all %-18s %12zu %8.1f   smaller of the two: %zu (%.2f%%)\n", names[f], fixed,
                    double(raw) / double(fixed), smaller, 100.0 * (double(smaller) / double(adaptiveTotal) - 1));
    }
    return 0;
}
