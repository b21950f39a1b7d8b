// SVG art rasterised by librsvg into plain pixels: the sprites of the renderer and the
// window's icon.
#pragma once

#include "engine/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using RsvgHandle = struct _RsvgHandle;

namespace vexo::app::desktop {

// Converts `height` rows of premultiplied 0xAARRGGBB pixels, `stride` bytes apart (cairo's
// image format), to straight alpha, row by row without gaps.
std::vector<std::uint32_t> StraightAlpha(const unsigned char* rows, int stride, int width, int height);

// Draws the SVG file stretched to `width` x `height` pixels (each 1 to 4096) and returns the
// pixels row by row as straight-alpha 0xAARRGGBB. Fails on a missing or unreadable file.
[[nodiscard]] engine::Result<std::vector<std::uint32_t>> RasteriseSvg(const std::filesystem::path& file,
                                                                      int width, int height);

// The same for an SVG document already loaded (the renderer keeps its documents open);
// `name` only labels the error.
[[nodiscard]] engine::Result<std::vector<std::uint32_t>>
RasteriseSvg(RsvgHandle* handle, const std::string& name, int width, int height);

} // namespace vexo::app::desktop
