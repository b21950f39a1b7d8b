// A player's picture from its address, on the fake HTTP client: shown round on every live
// target on success; every failure, and every target or owner gone, leaves things as they were.
#include "shell/LoadProfilePic.h"

#include "../engine/pictures/TestPictures.h"
#include "FakeHttp.h"
#include "engine/Image.h"
#include "engine/Picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace vexo::shell {
namespace {

using engine::Image;
using engine::Node;
using engine::Picture;

using testing::PixelAt;
using testing::Rgba;

// The engine's test pictures: a 16 x 8 JPEG (left half red, right half blue) and a 3 x 2 PNG.
using testing::ReadPicture;

constexpr const char* kUrl = "http://127.0.0.1/pics/7.jpg";
// The sprite each target starts with. The tests read it back after a load to check that a picture
// lies over the sprite and leaves its name alone.
constexpr const char* kAvatar = "common/avatar";

class LoadProfilePicTest : public ::testing::Test {
protected:
    // The root keeps the image, so the returned pointer holds until RemoveChild or DestroyChildren
    // takes the node away.
    Image* AddTarget(const char* name) { return root.Add<Image>(name, kAvatar); }

    Node root{"root"};
    testing::FakeHttp http;
    // Declared last and so destroyed first: the owner's token has ended before the client and the
    // nodes go.
    engine::Lifetime owner;
};

TEST_F(LoadProfilePicTest, APictureIsShownRoundOnEveryTarget) {
    Image* seat = AddTarget("ProfilePic");
    Image* card = AddTarget("profilepic");
    // A nonzero id means that a request went out; 0 means that nothing was sent.
    EXPECT_NE(LoadProfilePic(http, kUrl, {seat, card}, owner.Token()), 0u);
    ASSERT_EQ(http.sent.size(), 1u) << "one download for all the targets";
    EXPECT_EQ(http.sent[0].method, net::HttpMethod::Get);
    EXPECT_EQ(http.sent[0].url, kUrl);
    EXPECT_EQ(seat->GetPicture(), nullptr) << "nothing changes before the answer";

    ASSERT_TRUE(http.Answer(ReadPicture("rgb.jpg")));
    ASSERT_NE(seat->GetPicture(), nullptr);
    EXPECT_EQ(seat->GetPicture(), card->GetPicture()) << "one picture shared";
    // The middle 8 x 8 of the 16 x 8 picture, cut to a circle of radius 4 around (4, 4): the
    // corners are transparent, the inside keeps its colours (red left, blue right).
    const Picture& shown = *seat->GetPicture();
    EXPECT_EQ(shown.width, 8);
    EXPECT_EQ(shown.height, 8);
    // Distances from (4, 4): (7, 7) lies about 4.24 away and (7, 0) lies 5 away. (0, 4) lies
    // exactly 4 away and must be clear too, so the rim itself counts as outside.
    for (const auto& [x, y] : {std::pair{0, 0}, {7, 0}, {0, 7}, {7, 7}, {0, 4}}) {
        EXPECT_EQ(PixelAt(shown, x, y).a, 0) << x << "," << y;
    }
    // The crop keeps source columns 4 to 11, so x = 2 comes from column 6 in the red half and x =
    // 6 from column 10 in the blue half. The colour limits are loose because JPEG is lossy.
    const Rgba left = PixelAt(shown, 2, 4);
    const Rgba right = PixelAt(shown, 6, 4);
    EXPECT_EQ(left.a, 255);
    EXPECT_EQ(right.a, 255);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 60);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.r, 60);
    EXPECT_EQ(seat->Sprite(), kAvatar);
}

TEST_F(LoadProfilePicTest, AFailedLoadLeavesTheImageAsItWas) {
    struct Case {
        const char* name;
        std::string url;
        std::optional<net::HttpResponse> answer; // none: no request may be sent
    };
    auto answer = [](long status, std::string body) {
        net::HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    net::HttpResponse refused;
    refused.error = net::TransportError::Connect;
    refused.error_message = "connection refused";
    const std::string png = ReadPicture("rgba.png");
    // The 404 case carries a whole, readable picture, so it passes only if the status is judged as
    // well as the body. The last case has a good status and a real beginning, so it passes only if
    // a failed decode is noticed.
    const Case cases[] = {
        {"no address", "", std::nullopt},
        {"no answer", kUrl, refused},
        {"an HTTP error with a picture as its body", kUrl, answer(404, png)},
        {"a server error page", kUrl, answer(500, "<html>Internal Server Error</html>")},
        {"an empty body", kUrl, answer(200, "")},
        {"text instead of a picture", kUrl, answer(200, "{\"status\":0}")},
        {"a picture cut short", kUrl, answer(200, png.substr(0, png.size() / 2))},
    };
    // Compared by pointer below, so even an equal copy put in its place would fail the test.
    auto earlier = std::make_shared<const Picture>(Picture{1, 1, {1, 2, 3, 4}});
    for (const auto& c : cases) {
        for (const auto& before : {std::shared_ptr<const Picture>(), earlier}) {
            SCOPED_TRACE(std::string(c.name) + (before ? ", over an earlier picture" : ", over the sprite"));
            // A fresh client for each run, so that the count of sent requests starts at zero.
            testing::FakeHttp fake;
            Image* image = AddTarget("ProfilePic");
            image->SetPicture(before);
            const auto id = LoadProfilePic(fake, c.url, *image, owner.Token());
            if (c.answer) {
                ASSERT_EQ(fake.sent.size(), 1u);
                ASSERT_TRUE(fake.Complete(*c.answer));
            } else {
                EXPECT_EQ(id, 0u);
                EXPECT_TRUE(fake.sent.empty());
            }
            EXPECT_EQ(image->GetPicture(), before);
            EXPECT_EQ(image->Sprite(), kAvatar);
            // Nodes would otherwise pile up under the root, which outlives the loop.
            root.RemoveChild(image);
        }
    }
}

TEST_F(LoadProfilePicTest, AnOwnerGoneBeforeTheAnswerChangesNothing) {
    Image* image = AddTarget("ProfilePic");
    {
        // This lifetime ends with the block, after the request is sent but before its answer is
        // delivered.
        engine::Lifetime scene;
        ASSERT_NE(LoadProfilePic(http, kUrl, *image, scene.Token()), 0u);
    }
    ASSERT_TRUE(http.Answer(ReadPicture("rgb.jpg")));
    EXPECT_EQ(image->GetPicture(), nullptr);

    engine::Lifetime ended;
    // Here the lifetime object still exists but has been ended by hand, so its token is dead
    // before the call.
    ended.End();
    EXPECT_EQ(LoadProfilePic(http, kUrl, *image, ended.Token()), 0u) << "a dead owner sends nothing";
    EXPECT_TRUE(http.pending.empty());
}

TEST_F(LoadProfilePicTest, ATargetDestroyedBeforeTheAnswerIsNotTouched) {
    Image* gone = AddTarget("ProfilePic");
    Image* kept = AddTarget("profilepic");
    ASSERT_NE(LoadProfilePic(http, kUrl, {gone, kept}, owner.Token()), 0u);
    // From here on the pointer dangles. The load has to notice by itself that this target is gone
    // and still serve the other one.
    root.RemoveChild(gone);
    ASSERT_TRUE(http.Answer(ReadPicture("rgb.jpg")));
    ASSERT_NE(kept->GetPicture(), nullptr);
    EXPECT_EQ(kept->GetPicture()->width, 8);

    // With every target gone the answer is dropped unread.
    ASSERT_NE(LoadProfilePic(http, kUrl, *kept, owner.Token()), 0u);
    // Both the owner and the request are still alive here; the targets alone are missing.
    root.DestroyChildren();
    EXPECT_TRUE(http.Answer(ReadPicture("rgb.jpg")));
}

} // namespace
} // namespace vexo::shell
