// SVG rasterising with librsvg and cairo.
#include "app/vexo/desktop/SvgRaster.h"

#include <algorithm>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <string>

namespace vexo::app::desktop {

namespace {
// Limit for either side. At 4096 x 4096 the cairo surface and the copied vector take 64 MiB each,
// at four bytes a pixel.
constexpr int kMaxSide = 4096;
} // namespace

std::vector<std::uint32_t> StraightAlpha(const unsigned char* rows, int stride, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, which cairo may make longer than width * 4. The row
        // number is widened first so that the product cannot overflow an int.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            std::uint32_t out = 0;
            // Opaque pixels are the same in both forms. Alpha 0 matches neither branch and stays
            // 0, which also keeps the division below from dividing by zero.
            if (a == 255) {
                out = p;
            } else if (a > 0) {
                // Undoes the multiplication by alpha, with a / 2 added to round to nearest: c = 64
                // at a = 128 gives (16320 + 64) / 128 = 128. A channel above its alpha would pass
                // 255 and spill into its neighbour's bits, hence the cap.
                const auto un = [a](std::uint32_t c) {
                    return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
                };
                out = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
            }
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = out;
        }
    }
    return pixels;
}

engine::Result<std::vector<std::uint32_t>> RasteriseSvg(RsvgHandle* handle, const std::string& name,
                                                        int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return engine::Fail("svg: bad size " + std::to_string(width) + "x" + std::to_string(height));
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // The document is stretched to the whole rectangle, as an image widget stretches its sprite.
    gdouble sw = 0;
    gdouble sh = 0;
    // A document of 100 x 50 drawn at 200 x 200 is scaled by 2 and 4, and its viewport stays in
    // its own units. Without a usable pixel size there is no scaling and the viewport is the
    // target itself.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &sw, &sh) && sw > 0 && sh > 0) {
        cairo_scale(cr, width / sw, height / sh);
    } else {
        sw = width;
        sh = height;
    }
    const RsvgRectangle viewport{0, 0, sw, sh};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    std::string message;
    if (!drawn) {
        // The text is copied here because the error that owns it is freed next.
        message = "svg: cannot draw " + name + ": " + (error ? error->message : "?");
    }
    if (error != nullptr) {
        g_error_free(error);
    }
    cairo_destroy(cr);
    // Cairo may hold back drawing, so it must be flushed before the pixels are read directly. They
    // belong to the surface, so the copy is made before the surface is destroyed.
    cairo_surface_flush(surface);
    std::vector<std::uint32_t> pixels;
    if (drawn) {
        // Cairo stores premultiplied alpha; SDL blends straight alpha.
        pixels = StraightAlpha(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                               width, height);
    }
    cairo_surface_destroy(surface);
    if (!drawn) {
        return engine::Fail(std::move(message));
    }
    return pixels;
}

engine::Result<std::vector<std::uint32_t>> RasteriseSvg(const std::filesystem::path& file, int width,
                                                        int height) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
    if (handle == nullptr) {
        std::string message = "svg: cannot read " + file.string() + ": " + (error ? error->message : "?");
        if (error != nullptr) {
            g_error_free(error);
        }
        return engine::Fail(std::move(message));
    }
    // The other overload only borrows the handle. The reference taken here is dropped after it
    // returns, whether drawing worked or not.
    auto pixels = RasteriseSvg(handle, file.string(), width, height);
    g_object_unref(handle);
    return pixels;
}

} // namespace vexo::app::desktop
