// Sources, the global volume and the recording backend.
#include "engine/Audio.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

using Action = RecordingAudioBackend::Action;

// Drives an audio mixer through its sources and checks what reaches the backend, so the assertions
// concern recorded plays and events and need no sound device. The fixture hands the recording
// backend to the mixer and keeps a plain pointer to it for inspection. That pointer is valid only
// while the mixer lives. Sources are locals of each test, so they are destroyed before the
// fixture's mixer.
class AudioTest : public ::testing::Test {
protected:
    AudioTest() {
        auto backend = std::make_unique<RecordingAudioBackend>();
        // The pointer has to be taken before the move below, which leaves the local unique_ptr
        // null.
        recorder = backend.get();
        mixer = std::make_unique<AudioMixer>(std::move(backend));
    }
    RecordingAudioBackend* recorder;
    std::unique_ptr<AudioMixer> mixer;
};

TEST_F(AudioTest, PlaysAreRecordedWithSourceAndEffectiveVolume) {
    auto extra = mixer->CreateSource("ADSExtra");
    auto music = mixer->CreateSource("BG");
    EXPECT_NE(extra->Channel(), music->Channel());

    music->SetClip("bg");
    music->SetLoop(Loop::Yes);
    ASSERT_TRUE(music->Play());
    // Set between the two plays on purpose: the first record must still hold 1.0, the volume at
    // the moment it started, while the second is scaled.
    mixer->SetGlobalVolume(0.5f);
    extra->SetClip("clipYourTurn");
    extra->SetVolume(0.2f);
    ASSERT_TRUE(extra->Play());

    const auto plays = recorder->Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].clip, "bg");
    EXPECT_EQ(plays[0].channel, music->Channel());
    EXPECT_FLOAT_EQ(plays[0].volume, 1.0f);
    EXPECT_EQ(plays[0].loop, Loop::Yes);
    EXPECT_EQ(plays[1].clip, "clipYourTurn");
    EXPECT_EQ(plays[1].channel, extra->Channel());
    EXPECT_FLOAT_EQ(plays[1].volume, 0.1f) << "0.2 at a global volume of 0.5";
    EXPECT_EQ(plays[1].loop, Loop::No);
}

TEST_F(AudioTest, GlobalVolumeReachesEveryPlayingSourceAtOnce) {
    auto music = mixer->CreateSource("BG");
    auto idle = mixer->CreateSource("idle");
    music->SetClip("bg");
    music->SetVolume(0.8f);
    ASSERT_TRUE(music->Play());
    // Drops the Play event, so the count of one below covers the volume change alone.
    recorder->ClearEvents();

    mixer->SetGlobalVolume(0.0f); // sound off in the settings
    ASSERT_EQ(recorder->Events().size(), 1u) << "a silent source is not touched";
    EXPECT_EQ(recorder->Events()[0].action, Action::SetVolume);
    EXPECT_EQ(recorder->Events()[0].channel, music->Channel());
    EXPECT_FLOAT_EQ(recorder->Events()[0].volume, 0.0f);

    mixer->SetGlobalVolume(1.0f);
    // The source's own 0.8 survives the mute, because the global volume multiplies it and does not
    // overwrite it: 0.8 x 0 = 0, then 0.8 x 1 = 0.8.
    EXPECT_FLOAT_EQ(recorder->Events().back().volume, 0.8f);
    // A value above the range is clamped to 1.
    mixer->SetGlobalVolume(7.0f);
    EXPECT_FLOAT_EQ(mixer->GlobalVolume(), 1.0f);
}

TEST_F(AudioTest, OneShotScalesTheVolumeAndKeepsTheSourceClip) {
    auto sling = mixer->CreateSource("ADSSling");
    sling->SetClip("loop");
    sling->SetLoop(Loop::Yes);
    sling->SetVolume(0.5f);
    ASSERT_TRUE(sling->PlayOneShot("clipHome", 0.5f));
    EXPECT_EQ(sling->Clip(), "loop");
    const auto plays = recorder->Plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].clip, "clipHome");
    // Source volume 0.5 x one-shot scale 0.5 x global volume 1 = 0.25. The source's loop flag is
    // not applied to the one-shot either.
    EXPECT_FLOAT_EQ(plays[0].volume, 0.25f);
    EXPECT_EQ(plays[0].loop, Loop::No);
    sling->SetVolume(1.0f); // keeps the one-shot's scale while it plays
    EXPECT_FLOAT_EQ(recorder->Events().back().volume, 0.5f);
}

TEST_F(AudioTest, PauseResumeStopAndNaturalEnd) {
    auto source = mixer->CreateSource("ADSClock");
    source->SetClip("clipclock");
    ASSERT_TRUE(source->Play());
    EXPECT_TRUE(source->IsPlaying());
    source->Pause();
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(source->Paused());
    source->UnPause();
    EXPECT_TRUE(source->IsPlaying());
    // Stands for the clip running out by itself, so no Stop event is expected in the list below.
    recorder->FinishChannel(source->Channel());
    EXPECT_FALSE(source->IsPlaying());
    source->Pause(); // nothing plays: nothing to pause
    EXPECT_FALSE(source->Paused());

    std::vector<Action> actions;
    for (const auto& event : recorder->Events()) {
        actions.push_back(event.action);
    }
    // One Pause for three calls: the repeated one and the one after the end must not reach the
    // backend.
    EXPECT_EQ(actions, (std::vector<Action>{Action::Play, Action::Pause, Action::Resume}));
}

TEST_F(AudioTest, FailuresAreReportedAndNotCached) {
    auto source = mixer->CreateSource("ADSButtons");
    auto no_clip = source->Play();
    EXPECT_FALSE(no_clip);
    EXPECT_NE(no_clip.ErrorMessage().find("no clip"), std::string::npos);

    recorder->RefuseClip("missing");
    source->SetClip("missing");
    auto refused = source->Play();
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.ErrorMessage().find("missing"), std::string::npos);
    EXPECT_TRUE(recorder->Plays().empty());
}

TEST_F(AudioTest, ADestroyedSourceStopsAndFreesItsChannel) {
    auto first = mixer->CreateSource("first");
    const ChannelId channel = first->Channel();
    first->SetClip("a");
    ASSERT_TRUE(first->Play());
    first.reset();
    EXPECT_FALSE(recorder->IsPlaying(channel));
    auto second = mixer->CreateSource("second");
    // The freed channel is handed out again, so a stale link to the first source would act on the
    // second one's channel.
    EXPECT_EQ(second->Channel(), channel);
    // The second source is idle, so a volume change should add no event and Stop should remain the
    // last one.
    const std::size_t events = recorder->Events().size();
    mixer->SetGlobalVolume(0.3f); // must not reach the destroyed source
    EXPECT_EQ(recorder->Events().size(), events);
    EXPECT_EQ(recorder->Events().back().action, Action::Stop);
}

} // namespace
} // namespace vexo::engine
