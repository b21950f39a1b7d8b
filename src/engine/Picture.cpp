// PNG through libpng's simplified reader, JPEG through libjpeg(-turbo) with its errors turned
// into a jump back to the decoder instead of an exit.
#include "engine/Picture.h"

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <new>
#include <png.h>

namespace vexo::engine {
namespace {

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};
// A progressive JPEG may carry any number of scans, each a pass over the whole picture; real
// encoders write about ten, so thousands only serve to keep the decoder busy.
constexpr int kMaxJpegScans = 256;
// Working memory libjpeg may take beyond the output (a progressive picture keeps all its
// coefficients, about six bytes a pixel at full colour resolution).
constexpr long kMaxJpegWorkBytes = 160L * 1024 * 1024;

DecodedPicture Failure(PictureError error, std::string message) {
    DecodedPicture result;
    result.error = error;
    result.message = std::move(message);
    return result;
}

bool StartsWith(std::string_view bytes, const unsigned char* signature, std::size_t size) {
    if (bytes.size() < size) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(bytes[i]) != signature[i]) {
            return false;
        }
    }
    return true;
}

bool WithinLimits(std::size_t width, std::size_t height, const PictureLimits& limits) {
    return width > 0 && height > 0 && width <= static_cast<std::size_t>(limits.max_width) &&
           height <= static_cast<std::size_t>(limits.max_height);
}

std::string SizeText(std::size_t width, std::size_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Makes room for the pixels; false when the memory is not there.
bool Allocate(Picture* picture, std::size_t width, std::size_t height) {
    try {
        picture->rgba.assign(width * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    return true;
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return v;
}

DecodedPicture DecodePng(std::string_view bytes, const PictureLimits& limits) {
    // The size is refused from the header chunk, which must come first, before libpng reads on.
    constexpr std::size_t kIhdrEnd = 24;
    if (bytes.size() >= kIhdrEnd && bytes.substr(12, 4) == "IHDR") {
        const std::uint32_t width = BigEndian32(bytes, 16);
        const std::uint32_t height = BigEndian32(bytes, 20);
        if (width > static_cast<std::uint32_t>(limits.max_width) ||
            height > static_cast<std::uint32_t>(limits.max_height)) {
            return Failure(PictureError::TooLarge, "picture: PNG of " + SizeText(width, height));
        }
    }
    // The simplified reader catches libpng's errors itself and reports them in `message`.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        return Failure(PictureError::Corrupt, std::string("picture: PNG: ") + image.message);
    }
    if (!WithinLimits(image.width, image.height, limits)) {
        png_image_free(&image);
        return Failure(PictureError::TooLarge, "picture: PNG of " + SizeText(image.width, image.height));
    }
    image.format = PNG_FORMAT_RGBA;
    DecodedPicture result;
    if (!Allocate(&result.picture, image.width, image.height)) {
        png_image_free(&image);
        return Failure(PictureError::TooLarge,
                       "picture: no memory for " + SizeText(image.width, image.height));
    }
    // Frees libpng's state whatever the outcome.
    if (png_image_finish_read(&image, nullptr, result.picture.rgba.data(), 0, nullptr) == 0) {
        return Failure(PictureError::Corrupt, std::string("picture: PNG: ") + image.message);
    }
    return result;
}

// Everything a JPEG decode shares with libjpeg's callbacks. It lives in the caller's frame, not
// in the frames that call setjmp, so its members keep their values across the jump.
struct JpegContext {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

JpegContext* ContextOf(j_common_ptr info) {
    return static_cast<JpegContext*>(info->client_data);
}

[[noreturn]] void JpegFail(j_common_ptr info) {
    JpegContext* context = ContextOf(info);
    (*info->err->format_message)(info, context->message);
    std::longjmp(context->jump, 1);
}

// Warnings are dropped (a few stray bytes do not spoil a photo), except data that ends before
// the picture does, at the end of the bytes or at a marker inside a scan: decoding on would
// only paint the rest grey.
void JpegMessage(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        JpegFail(info);
    }
}

void JpegQuiet(j_common_ptr) {}

void JpegProgress(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) {
        JpegContext* context = ContextOf(info);
        std::snprintf(context->message, sizeof context->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(context->jump, 1);
    }
}

// The two steps below hold no object with a destructor and read no local after a jump lands,
// so a longjmp out of libjpeg skips nothing. Each returns false with `message` set on failure.

// Reads the header; the picture's size is then in `info`.
bool JpegReadHeader(JpegContext* context, const unsigned char* data, std::size_t size) {
    if (setjmp(context->jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&context->info);
    context->info.mem->max_memory_to_use = kMaxJpegWorkBytes;
    context->info.progress = &context->progress;
    jpeg_mem_src(&context->info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&context->info, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(context->message, sizeof context->message, "no picture in the data");
        return false;
    }
    return true;
}

// Decodes every row into `pixels`, `width` x `height` x 4 bytes.
bool JpegReadRows(JpegContext* context, unsigned char* pixels, JDIMENSION width, JDIMENSION height) {
    if (setjmp(context->jump) != 0) {
        return false;
    }
    context->info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&context->info);
    if (context->info.output_width != width || context->info.output_height != height ||
        context->info.output_components != 4) {
        std::snprintf(context->message, sizeof context->message, "unexpected output shape");
        return false;
    }
    while (context->info.output_scanline < height) {
        JSAMPROW row = pixels + static_cast<std::size_t>(context->info.output_scanline) * width * 4;
        jpeg_read_scanlines(&context->info, &row, 1);
    }
    jpeg_finish_decompress(&context->info);
    return true;
}

DecodedPicture DecodeJpeg(std::string_view bytes, const PictureLimits& limits) {
    JpegContext context{};
    context.info.err = jpeg_std_error(&context.errors);
    context.errors.error_exit = JpegFail;
    context.errors.emit_message = JpegMessage;
    context.errors.output_message = JpegQuiet;
    context.progress.progress_monitor = JpegProgress;
    context.info.client_data = &context;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    if (!JpegReadHeader(&context, data, bytes.size())) {
        jpeg_destroy_decompress(&context.info);
        return Failure(PictureError::Corrupt, std::string("picture: JPEG: ") + context.message);
    }
    const JDIMENSION width = context.info.image_width;
    const JDIMENSION height = context.info.image_height;
    if (!WithinLimits(width, height, limits)) {
        jpeg_destroy_decompress(&context.info);
        return Failure(PictureError::TooLarge, "picture: JPEG of " + SizeText(width, height));
    }
    if (context.info.jpeg_color_space == JCS_CMYK || context.info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&context.info);
        return Failure(PictureError::Unsupported, "picture: CMYK JPEG");
    }
    DecodedPicture result;
    if (!Allocate(&result.picture, width, height)) {
        jpeg_destroy_decompress(&context.info);
        return Failure(PictureError::TooLarge, "picture: no memory for " + SizeText(width, height));
    }
    const bool read = JpegReadRows(&context, result.picture.rgba.data(), width, height);
    jpeg_destroy_decompress(&context.info);
    if (!read) {
        return Failure(PictureError::Corrupt, std::string("picture: JPEG: ") + context.message);
    }
    return result;
}

} // namespace

DecodedPicture DecodePicture(std::string_view bytes, const PictureLimits& limits) {
    if (bytes.size() > limits.max_bytes) {
        return Failure(PictureError::TooManyBytes, "picture: " + std::to_string(bytes.size()) + " bytes");
    }
    if (StartsWith(bytes, kPngSignature, sizeof kPngSignature)) {
        return DecodePng(bytes, limits);
    }
    if (StartsWith(bytes, kJpegSignature, sizeof kJpegSignature)) {
        return DecodeJpeg(bytes, limits);
    }
    return Failure(PictureError::NotAPicture, "picture: neither PNG nor JPEG");
}

} // namespace vexo::engine
