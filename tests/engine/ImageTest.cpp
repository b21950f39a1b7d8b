// A decoded picture on an image: shown in place of the sprite, shared between images, redrawn
// when it changes, and cleared back to the sprite.
#include "engine/Image.h"

#include "engine/Picture.h"

#include <gtest/gtest.h>

#include <memory>

namespace vexo::engine {
namespace {

// A picture's pixels are held once and shared: the helper builds an opaque white picture behind a
// shared pointer to const, and the test puts that one picture on two images under the same root.
// Root.Revision() tells whether a change asks for a redraw, and a weak pointer tells when the last
// holder lets go.
std::shared_ptr<const Picture> Solid(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.assign(static_cast<std::size_t>(width * height * 4), 0xFF);
    return std::make_shared<const Picture>(std::move(p));
}

TEST(ImageTest, APictureReplacesTheSpriteUntilClearedAndIsShared) {
    Node root("root");
    auto* seat = root.Add<Image>("ProfilePic", "common/avatar");
    auto* card = root.Add<Image>("JoinProfilePic", "common/avatar");
    EXPECT_EQ(seat->GetPicture(), nullptr);

    auto picture = Solid(40, 30);
    // Read after both images are added, so a rise can only come from SetPicture.
    const auto before = root.Revision();
    seat->SetPicture(picture);
    card->SetPicture(picture);
    EXPECT_GT(root.Revision(), before) << "a new picture must be drawn";
    EXPECT_EQ(seat->GetPicture().get(), card->GetPicture().get()) << "one download, one copy of its pixels";
    EXPECT_EQ(seat->GetPicture()->width, 40);
    EXPECT_EQ(seat->GetPicture()->height, 30);
    EXPECT_EQ(seat->Sprite(), "common/avatar") << "the sprite stays for when the picture goes";

    const auto shown = root.Revision();
    seat->SetPicture(picture);
    EXPECT_EQ(root.Revision(), shown) << "the same picture again is no change";

    // The weak pointer keeps nothing alive, and the reset below drops the test's own hold, which
    // leaves seat and card as the two holders.
    std::weak_ptr<const Picture> watch = picture;
    picture.reset();
    seat->ClearPicture();
    EXPECT_GT(root.Revision(), shown);
    EXPECT_EQ(seat->GetPicture(), nullptr);
    EXPECT_FALSE(watch.expired()) << "the card still shows it";
    card->ClearPicture();
    EXPECT_TRUE(watch.expired()) << "no image holds it, so its pixels are freed";
}

} // namespace
} // namespace vexo::engine
