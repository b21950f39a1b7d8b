// The offscreen screenshot: a PNG of the canvas size, different for different moments.
#include "app/vexo/desktop/SdlFrontEnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vexo::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which the tests' size checks then catch.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, highest first: 00 00 04 38 gives 4 * 256 + 56 = 1080. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended into the higher bits.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return v;
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(VEXO_BINARY_ROOT) / "test-output" / "screenshots";
        fs::create_directories(dir);
    }
    fs::path dir;
};

TEST_F(ScreenshotTest, WritesAPngOfTheCanvasSize) {
    const fs::path file = dir / "splash.png";
    // The folder outlives a run, so an old picture could otherwise pass for a new one.
    fs::remove(file);
    ASSERT_TRUE(desktop::RenderScreenshot(file.string(), 0, 1.05));
    const std::string png = ReadAll(file);
    // The signature takes 8 bytes, the first chunk's length and type 4 each, then width at 16 and
    // height at 20: 24 bytes in all.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian(png, 16), 1080u);
    EXPECT_EQ(BigEndian(png, 20), 1920u);
}

TEST_F(ScreenshotTest, WritesThePictureAtTheAskedSize) {
    struct Case {
        int width;
        int height;
        bool ok;
    };
    for (const Case c :
         {Case{540, 960, true}, Case{800, 600, true}, Case{0, 960, false}, Case{540, -1, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path file = dir / "sized.png";
        // The cases share one file name. Without this, a refused size would find the picture of
        // the case before it.
        fs::remove(file);
        ASSERT_EQ(static_cast<bool>(desktop::RenderScreenshot(file.string(), 0, 0.5, c.width, c.height)),
                  c.ok);
        if (!c.ok) {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        const std::string png = ReadAll(file);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(BigEndian(png, 16), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(BigEndian(png, 20), static_cast<std::uint32_t>(c.height));
    }
}

TEST_F(ScreenshotTest, DifferentMomentsGiveDifferentPictures) {
    const fs::path early = dir / "splash_early.png";
    const fs::path menu = dir / "menu.png";
    ASSERT_TRUE(desktop::RenderScreenshot(early.string(), 0, 0.5));
    ASSERT_TRUE(desktop::RenderScreenshot(menu.string(), 0, 3.0));
    // Compared inside EXPECT_TRUE so that a failure does not print the bytes of both files.
    EXPECT_TRUE(ReadAll(early) != ReadAll(menu)) << "the splash and the menu look the same";
    // The same moment renders the same picture: the manual clock makes it repeatable.
    const fs::path again = dir / "splash_early_again.png";
    ASSERT_TRUE(desktop::RenderScreenshot(again.string(), 0, 0.5));
    EXPECT_TRUE(ReadAll(early) == ReadAll(again)) << "the same moment rendered differently";
}

// Each call has one thing wrong: first a scene that is not there in a folder that is, then a valid
// scene in a missing folder.
TEST_F(ScreenshotTest, UnknownSceneAndUnwritableFileFail) {
    EXPECT_FALSE(desktop::RenderScreenshot((dir / "none.png").string(), 9, 0));
    EXPECT_FALSE(desktop::RenderScreenshot((dir / "missing-folder" / "x.png").string(), 0, 0));
}

} // namespace
} // namespace vexo::app
