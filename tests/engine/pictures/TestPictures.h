// The small picture files beside this header, read for the decoder's and the picture loader's
// tests, and one pixel of a decoded picture.
#pragma once

#include "engine/Picture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vexo::testing {

inline std::string ReadPicture(const std::string& name) {
    const auto file = std::filesystem::path(VEXO_SOURCE_ROOT) / "tests" / "engine" / "pictures" / name;
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << "missing test picture " << file;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rgba {
    int r, g, b, a;
};

inline Rgba PixelAt(const engine::Picture& p, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + x) * 4;
    return {p.rgba.at(at), p.rgba.at(at + 1), p.rgba.at(at + 2), p.rgba.at(at + 3)};
}

} // namespace vexo::testing
