// JPEG decoding on libjpeg-turbo. As in the encoder, libjpeg leaves through
// error_exit by longjmp to the one frame that called setjmp; the frames it
// can skip hold trivially destructible locals only, and the exception is
// thrown once back in ordinary C++ frames.
#include "pressmark/imaging/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <string>
#include <type_traits>

#include <jpeglib.h>

#include "pressmark/imaging/jpeg_encoder.h"
#include "pressmark/imaging/raster_image.h"

namespace pressmark {
namespace {

struct DecodeErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer is ours
    std::jmp_buf jump;
};
static_assert(std::is_standard_layout_v<DecodeErrorManager>);

[[noreturn]] void DecodeErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<DecodeErrorManager*>(cinfo->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}

struct DecodeJob {
    jpeg_decompress_struct cinfo{};
    DecodeErrorManager err{};
    std::span<const std::uint8_t> data;
    TRasterImage* image = nullptr;
    DecodeJob() = default;
    DecodeJob(const DecodeJob&) = delete;
    DecodeJob& operator=(const DecodeJob&) = delete;
    ~DecodeJob() { jpeg_destroy_decompress(&cinfo); }
};

void Decompress(DecodeJob& job) {
    jpeg_create_decompress(&job.cinfo);
    jpeg_mem_src(&job.cinfo, job.data.data(), static_cast<unsigned long>(job.data.size()));
    jpeg_read_header(&job.cinfo, TRUE);
    job.cinfo.out_color_space = JCS_EXT_BGR;  // the raster's own order
    job.cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&job.cinfo);
    job.image->Allocate(static_cast<std::int32_t>(job.cinfo.output_width),
                        static_cast<std::int32_t>(job.cinfo.output_height), plRGB24);
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        JSAMPROW row = job.image->RowAddress(static_cast<std::int32_t>(job.cinfo.output_scanline));
        jpeg_read_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job.cinfo);
}

bool RunGuarded(DecodeJob& job) {
    if (setjmp(job.err.jump) != 0) return false;
    Decompress(job);
    return true;
}

}  // namespace

void DecodeJpeg(std::span<const std::uint8_t> jpeg, TRasterImage& image) {
    DecodeJob job;
    job.cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = DecodeErrorExit;
    job.err.pub.emit_message = Silent;
    job.data = jpeg;
    job.image = &image;
    if (jpeg.empty()) throw EJpegException("Empty input file");
    if (RunGuarded(job)) return;
    throw EJpegException(detail::JpegErrorText(job.err.pub.msg_code));
}

}  // namespace pressmark
