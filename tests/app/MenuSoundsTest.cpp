// The overlays' sounds as the menu installs them: the live sound player's tap and tick stop.
#include "app/vexo/MenuScene.h"
#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "match/SoundManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexo::testing {
namespace {

struct RecordingOutput final : match::SoundOutput {
    void Play(const match::AudioSource& source) override {
        calls.push_back("play " + source.name + " " + source.clip);
    }
    void Pause(const match::AudioSource& source) override { calls.push_back("pause " + source.name); }
    void SetVolume(const match::AudioSource&) override {}
    void SetGlobalVolume(float) override {}
    std::vector<std::string> calls;
};

TEST(MenuSounds, TapAndTickStopReachTheLiveSoundPlayer) {
    const shell::OverlaySounds sounds = app::MenuScene::Sounds();
    // No sound player yet (a program without audio): nothing happens, nothing breaks.
    sounds.Tap();
    sounds.StopTick();

    engine::ManualClock clock;
    engine::MainLoop loop{clock};
    RecordingOutput output;
    {
        match::SoundManager sound(output, loop.Scheduler(), nullptr);
        output.calls.clear(); // the music it starts with
        sound.TimerSoundOn();
        sounds.Tap();
        sounds.StopTick();
        EXPECT_EQ(output.calls,
                  (std::vector<std::string>{"play ADSClock " + sound.clipclock,
                                            "play ADSButtons " + sound.ClickSounds, "pause ADSClock"}));
        EXPECT_FALSE(sound.ADSClock.playing);
    }
    output.calls.clear();
    sounds.Tap();
    EXPECT_TRUE(output.calls.empty()) << "a sound player that is gone is not called";
}

} // namespace
} // namespace vexo::testing
