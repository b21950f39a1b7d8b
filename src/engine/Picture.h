// A picture in memory (RGBA pixels), and the decoding of PNG and JPEG bytes that come from
// outside (a download, a picked file) into one, with size limits and typed errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::engine {

// Rows from the top, four bytes (R, G, B, A) per pixel, colour not premultiplied by alpha.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool Valid() const {
        return width >= 0 && height >= 0 &&
               rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

// Bounds on what a decode accepts; anything beyond them is refused before pixels are made.
struct PictureLimits {
    std::size_t max_bytes = 8u * 1024u * 1024u;
    int max_width = 4096;
    int max_height = 4096;
};

enum class PictureError {
    None,
    NotAPicture,  // neither a PNG nor a JPEG signature (an error page, another format, nothing)
    TooManyBytes, // more bytes than the limit
    TooLarge,     // width or height beyond the limit
    Unsupported,  // a PNG or JPEG of a kind that is not decoded (a CMYK JPEG)
    Corrupt,      // the data breaks off or contradicts itself
};

struct [[nodiscard]] DecodedPicture {
    PictureError error = PictureError::None;
    std::string message; // for the log; empty on success
    Picture picture;     // valid and non-empty only on success

    bool Ok() const { return error == PictureError::None; }
};

// Decodes PNG or JPEG bytes, told apart by their signature, into RGBA. Never throws and never
// aborts on bad data: every failure comes back as an error with its reason.
DecodedPicture DecodePicture(std::string_view bytes, const PictureLimits& limits = {});

} // namespace vexo::engine
