// Decoding of downloaded pictures: the pixels of small PNG and JPEG files (made by the scripts
// in pictures/), and every kind of bad input refused with its reason, never a crash.
#include "engine/Picture.h"

#include "pictures/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vexo::engine {
namespace {

using testing::PixelAt;
using testing::ReadPicture;
using testing::Rgba;

// JPEG is lossy: a channel is right when it is within this of the colour that was encoded.
constexpr int kJpegTolerance = 12;

// Compares channel by channel, alpha included, and the tolerance is inclusive: 0 demands an exact
// match, 12 accepts 243 for 255.
bool Near(const Rgba& got, const Rgba& want, int tolerance) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}

// A PNG chunk with its CRC, so that tests can make headers no encoder would write.
std::string PngChunk(const std::string& kind, const std::string& data) {
    // PNG stores its integers with the highest byte first; each cast keeps the low eight bits of
    // the shifted value. 4097 becomes the bytes 0, 0, 16, 1.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::uint32_t crc = 0xFFFFFFFFu;
    // The checksum covers the kind and the data but not the length. The loop variable is unsigned
    // so that bytes above 127 are not sign-extended before the exclusive or.
    for (unsigned char c : kind + data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) {
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is applied exactly when the bit shifted out was 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    // The length field counts the data alone, without kind or checksum, and the CRC is inverted
    // once more at the end as the PNG format requires.
    return be32(static_cast<std::uint32_t>(data.size())) + kind + data + be32(crc ^ 0xFFFFFFFFu);
}

// The signature and a valid header of an 8-bit RGBA PNG of that size, with no pixel data.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string ihdr;
    // Width comes before height in a PNG header, the reverse of the order in a JPEG frame header.
    for (std::uint32_t v : {width, height}) {
        ihdr += {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
    }
    // Eight bits a channel, colour type 6 for RGBA, then the standard compression and filter
    // methods and no interlacing. With the two sizes this makes the 13 bytes that a PNG header
    // must have.
    ihdr += std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr);
}

// The JPEG with the size in its frame header replaced.
std::string WithJpegSize(std::string jpeg, int width, int height) {
    // The search starts after the two-byte start marker and moves byte by byte. The bound keeps
    // the last write, at i + 8, inside the string.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        // 0xC0 opens a baseline frame and 0xC2 a progressive one; other frame kinds are not looked
        // for.
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // After the marker come two length bytes and one precision byte, so height is at
            // offset 5 and width at offset 7, high byte first. A height of 480 is written as 1 and
            // 224.
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width);
            return jpeg;
        }
    }
    // Marks the test as failed but still returns the bytes unchanged, since a function with a
    // return value cannot use a fatal assertion.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

void ExpectDecoded(const DecodedPicture& d, int width, int height) {
    // A fatal assertion leaves only this helper, not the calling test. Callers that go on to read
    // pixels therefore have to check Ok() again themselves.
    ASSERT_TRUE(d.Ok()) << d.message;
    EXPECT_TRUE(d.message.empty());
    EXPECT_EQ(d.picture.width, width);
    EXPECT_EQ(d.picture.height, height);
    EXPECT_TRUE(d.picture.Valid());
}

TEST(PictureTest, PngPixelsComeOutAsRgbaRowsFromTheTop) {
    struct Case {
        const char* file;
        int width, height;
        std::vector<Rgba> pixels; // row by row
    };
    const Case cases[] = {
        {"rgba.png",
         3,
         2,
         {{255, 0, 0, 255},
          {0, 255, 0, 255},
          {0, 0, 255, 255},
          {255, 255, 255, 255},
          {128, 128, 128, 128},
          {0, 0, 0, 0}}},
        {"gray.png", 2, 2, {{0, 0, 0, 255}, {255, 255, 255, 255}, {64, 64, 64, 255}, {192, 192, 192, 255}}},
        {"palette.png", 2, 1, {{255, 255, 0, 255}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedPicture d = DecodePicture(ReadPicture(c.file));
        ExpectDecoded(d, c.width, c.height);
        if (!d.Ok()) {
            continue;
        }
        for (int i = 0; i < c.width * c.height; ++i) {
            // The index runs row by row: in the picture 3 wide, pixel 4 is column 1 of row 1.
            const Rgba got = PixelAt(d.picture, i % c.width, i / c.width);
            EXPECT_TRUE(Near(got, c.pixels[static_cast<std::size_t>(i)], 0))
                << "pixel " << i << ": " << got.r << "," << got.g << "," << got.b << "," << got.a;
        }
    }
}

TEST(PictureTest, JpegPixelsComeOutOpaqueInTheirColours) {
    struct Case {
        const char* file;
        int width, height;
        Rgba left, right; // the colour at the middle of each half
    };
    const Case cases[] = {
        {"rgb.jpg", 16, 8, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"progressive.jpg", 16, 16, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"gray.jpg", 8, 8, {200, 200, 200, 255}, {200, 200, 200, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedPicture d = DecodePicture(ReadPicture(c.file));
        ExpectDecoded(d, c.width, c.height);
        if (!d.Ok()) {
            continue;
        }
        // The samples sit at one and three quarters of the width, (4, 4) and (12, 4) in the 16 x 8
        // picture, away from the border between the halves where compression smears the colours.
        const Rgba left = PixelAt(d.picture, c.width / 4, c.height / 2);
        const Rgba right = PixelAt(d.picture, c.width * 3 / 4, c.height / 2);
        EXPECT_TRUE(Near(left, c.left, kJpegTolerance)) << left.r << "," << left.g << "," << left.b;
        EXPECT_TRUE(Near(right, c.right, kJpegTolerance)) << right.r << "," << right.g << "," << right.b;
    }
}

TEST(PictureTest, BadInputIsRefusedWithItsReason) {
    const std::string png = ReadPicture("rgba.png");
    const std::string jpeg = ReadPicture("rgb.jpg");
    std::string bad_crc = png;
    // A PNG's end chunk takes the last 12 bytes and the checksum before it 4 more, so 20 from the
    // end falls in the data of the preceding chunk. The exclusive or with a nonzero value is
    // certain to change the byte.
    bad_crc[bad_crc.size() - 20] ^= 0x55; // inside the IDAT chunk
    std::string broken_scan = jpeg;
    // The last two bytes are left as they were, so the file keeps its ending and only the scan
    // before it is damaged.
    for (std::size_t i = broken_scan.size() - 40; i < broken_scan.size() - 2; ++i) {
        broken_scan[i] = static_cast<char>(0xFF); // markers where the scan data was
    }
    const PictureLimits small{64, 8, 8};
    struct Case {
        const char* name;
        std::string bytes;
        PictureLimits limits;
        PictureError expected;
    };
    // The first group separates unrecognised input from broken pictures: four signature bytes are
    // not yet a PNG, all eight are, and what follows is then corrupt. The 640 x 480 claim stays
    // within the default limits, so it must fail for lack of data instead. 100000 x 100000 would
    // need 40,000,000,000 bytes at four a pixel, more than 32 bits can count, and has to be
    // refused from the header.
    const Case cases[] = {
        {"nothing", "", {}, PictureError::NotAPicture},
        {"an error page", "<html><body>404 Not Found</body></html>", {}, PictureError::NotAPicture},
        {"a GIF", "GIF89a\x01\x00\x01\x00", {}, PictureError::NotAPicture},
        {"half a PNG signature", png.substr(0, 4), {}, PictureError::NotAPicture},
        {"a PNG signature alone", png.substr(0, 8), {}, PictureError::Corrupt},
        {"a PNG cut in its pixel data", png.substr(0, png.size() - 20), {}, PictureError::Corrupt},
        {"a PNG with a damaged chunk", bad_crc, {}, PictureError::Corrupt},
        {"a JPEG start marker alone", jpeg.substr(0, 3), {}, PictureError::Corrupt},
        {"a JPEG cut in its scan", jpeg.substr(0, jpeg.size() - 30), {}, PictureError::Corrupt},
        {"a JPEG whose scan is garbage", broken_scan, {}, PictureError::Corrupt},
        {"a JPEG claiming a larger size than its data",
         WithJpegSize(jpeg, 640, 480),
         {},
         PictureError::Corrupt},
        {"a CMYK JPEG", ReadPicture("cmyk.jpg"), {}, PictureError::Unsupported},
        {"more bytes than the limit", png + std::string(64, '\0'), small, PictureError::TooManyBytes},
        {"a PNG wider than the limit", PngHeaderOnly(4097, 16), {}, PictureError::TooLarge},
        {"a PNG taller than the limit", PngHeaderOnly(16, 4097), {}, PictureError::TooLarge},
        {"a PNG of 100000 x 100000", PngHeaderOnly(100000, 100000), {}, PictureError::TooLarge},
        {"a JPEG wider than the limit", WithJpegSize(jpeg, 4097, 8), {}, PictureError::TooLarge},
        {"a JPEG of 65500 x 65500", WithJpegSize(jpeg, 65500, 65500), {}, PictureError::TooLarge},
        {"a JPEG larger than a tighter limit", jpeg, {1 << 20, 8, 8}, PictureError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture d = DecodePicture(c.bytes, c.limits);
        EXPECT_EQ(d.error, c.expected) << d.message;
        // Each refusal carries a message and no pixels, so a caller cannot pick up a half-decoded
        // picture.
        EXPECT_FALSE(d.message.empty());
        EXPECT_TRUE(d.picture.rgba.empty());
    }
}

TEST(PictureTest, APictureAtTheLimitsIsAccepted) {
    // Width and height limits equal the picture's own 16 x 8, so a limit has to be inclusive. The
    // 292 is a byte count that the file must not exceed; encoding rgb.jpg anew may call for
    // another number.
    ExpectDecoded(DecodePicture(ReadPicture("rgb.jpg"), {292, 16, 8}), 16, 8);
}

// Every prefix of every test picture, as a download that broke off would leave it: refused, or
// (a PNG that lacks only its end chunk) the whole picture; never a part of one, never a crash
// (the sanitizer build checks the memory).
TEST(PictureTest, EveryTruncationIsRefusedOrWhole) {
    for (const char* file :
         {"rgba.png", "gray.png", "palette.png", "rgb.jpg", "gray.jpg", "progressive.jpg", "cmyk.jpg"}) {
        SCOPED_TRACE(file);
        const std::string bytes = ReadPicture(file);
        // The CMYK picture is refused even when complete. Since an accepted prefix requires the
        // whole to be accepted as well, no prefix of that file may decode.
        const DecodedPicture whole = DecodePicture(bytes);
        // Starts with the empty prefix and stops one byte short of the full file.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            SCOPED_TRACE(n);
            const DecodedPicture d = DecodePicture(std::string_view(bytes).substr(0, n));
            if (d.Ok()) {
                EXPECT_TRUE(whole.Ok());
                EXPECT_EQ(d.picture.rgba, whole.picture.rgba);
            } else {
                EXPECT_TRUE(d.picture.rgba.empty());
                EXPECT_FALSE(d.message.empty());
            }
        }
    }
}

} // namespace
} // namespace vexo::engine
