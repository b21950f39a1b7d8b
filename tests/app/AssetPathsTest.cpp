// Asset names from scenes and sound players: found in the asset folder, never outside it.
#include "app/vexo/desktop/AssetPaths.h"

#include "app/vexo/desktop/SdlAudioBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexo::app::desktop {
namespace {

TEST(AssetPathsTest, NamesThatLeaveTheFolderAreRefused) {
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"splash/logo", true}, {"click", true},        {"menu/../splash/logo", false},
        {"../secret", false},  {"/etc/passwd", false}, {"", false},
        {"a\\..\\b", false},   {"..", false},          {"dots..in.name", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeAssetName(c.name), c.safe);
    }
    EXPECT_FALSE(SafeAssetName(std::string_view("a\0b", 3)));
}

TEST(AssetPathsTest, FindsTheArtSoundsAndFontOfTheTree) {
    auto logo = SpritePath("splash/logo");
    ASSERT_TRUE(logo) << logo.ErrorMessage();
    EXPECT_EQ(logo->filename(), "logo.svg");
    EXPECT_FALSE(SpritePath("splash/none"));
    EXPECT_FALSE(SpritePath("../assets/art/splash/logo"));
    auto click = SoundPath("click");
    ASSERT_TRUE(click) << click.ErrorMessage();
    EXPECT_EQ(click->extension(), ".ogg");
    EXPECT_FALSE(SoundPath("../../etc/passwd"));
    auto font = FontFile(false);
    ASSERT_TRUE(font) << font.ErrorMessage();
    EXPECT_NE(font->find("DejaVuSans"), std::string::npos);
}

TEST(SdlAudioBackendTest, PlaysClipsFromTheAssetFolderOnADevice) {
    // SDL's dummy driver: a real device as far as the mixer can tell, on any machine.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudioBackend audio;
    // A clip named before the device opens is read when it opens.
    auto early = audio.LoadClip("dice");
    ASSERT_TRUE(early) << early.ErrorMessage();
    EXPECT_FALSE(audio.HasDevice()) << "naming a clip opens no device";
    audio.Open();
    ASSERT_TRUE(audio.HasDevice());
    audio.Play(1, *early, 1.0f, engine::Loop::Yes);
    EXPECT_TRUE(audio.IsPlaying(1));
    audio.Stop(1);
    auto click = audio.LoadClip("click");
    ASSERT_TRUE(click) << click.ErrorMessage();
    EXPECT_FALSE(audio.LoadClip("no-such-sound"));
    EXPECT_FALSE(audio.LoadClip("../sounds/click"));
    audio.Play(20, *click, 0.5f, engine::Loop::Yes); // beyond the first channels: they grow
    EXPECT_TRUE(audio.IsPlaying(20));
    audio.Pause(20);
    audio.Resume(20);
    audio.Stop(20);
    EXPECT_FALSE(audio.IsPlaying(20));
    audio.Play(3, 99, 0.5f, engine::Loop::No); // an unknown clip id is ignored
    EXPECT_FALSE(audio.IsPlaying(3));
    EXPECT_FALSE(audio.IsPlaying(-1));
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
} // namespace vexo::app::desktop
