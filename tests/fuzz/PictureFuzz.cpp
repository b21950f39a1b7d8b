// Fuzzes the decoding of downloaded pictures: any bytes give either a valid picture within the
// limits or an error without pixels, and libpng's and libjpeg's errors never escape.
#include "engine/Picture.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vexo::engine;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Tighter than the game's limits so that each run stays quick; the code paths are the same.
    const PictureLimits limits{1u << 20, 1024, 1024};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DecodedPicture decoded = DecodePicture(bytes, limits);
    if (decoded.Ok()) {
        Require(decoded.picture.Valid());
        Require(decoded.picture.width > 0 && decoded.picture.width <= limits.max_width);
        Require(decoded.picture.height > 0 && decoded.picture.height <= limits.max_height);
        Require(decoded.message.empty());
    } else {
        Require(decoded.picture.rgba.empty());
        Require(!decoded.message.empty());
    }
    return 0;
}
