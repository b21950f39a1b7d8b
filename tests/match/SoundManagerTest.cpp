/*
 * Drives the match's sound player with a recording output and a hand-moved clock, then reads back
 * which source played which clip and how loud. A test triggers a cue and looks at the newest
 * recorded entry; a delayed cue appears only once the loop is advanced. The sound switches and the
 * current instance are static, so they are shared between tests, and a test that turns sound off
 * has to turn it on again. The settings test runs three players one after another, each in its own
 * scope, against preference stores in a temporary directory.
 */
#include "match/SoundManager.h"

#include "MatchTestKit.h"
#include "engine/MainLoop.h"
#include "engine/PreferenceStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using vexo::match::SoundManager;
using vexo::match::testkit::RecordingOutput;

class SoundManagerTest : public ::testing::Test {
protected:
    // The null argument is the preference store, so the tests on this fixture store nothing.
    SoundManagerTest()
        : loop(clock)
        , output(clock)
        , sound(output, loop.Scheduler(), nullptr) {}
    // The order of these members matters: loop and output are built on the clock, and sound on
    // both of them. They are destroyed in reverse, so the player goes first.
    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop;
    RecordingOutput output;
    SoundManager sound;
};

TEST_F(SoundManagerTest, CueTable) {
    struct Row {
        // Pointers to members let one loop call the cue and read the clip name from the same
        // player.
        const char* name;
        void (SoundManager::*cue)();
        const char* source;
        std::string SoundManager::*clip;
        float volume;
    };
    const Row rows[] = {
        {"roll", &SoundManager::PlayDiceSound, "ADSSling", &SoundManager::clipDice, 1},
        {"hop", &SoundManager::PlayPlayerMove, "ADSPlayerMove", &SoundManager::clipMove, 1},
        {"capture", &SoundManager::PlayPlayerKill, "ADSPlayerKill", &SoundManager::clipKill, 1},
        {"local turn", &SoundManager::PlayYourTurn, "ADSExtra", &SoundManager::clipYourTurn, 0.2f},
        {"computer turn", &SoundManager::PlayOtherTurn, "ADSExtra", &SoundManager::clipOtherTurn, 0.7f},
        {"20 s", &SoundManager::PlayBeQuick, "ADSVocal", &SoundManager::clipBeQuick, 1},
        {"24 s", &SoundManager::TimerSoundOn, "ADSClock", &SoundManager::clipclock, 1},
        {"computer capture", &SoundManager::PlayOhNo, "ADSVocal", &SoundManager::clipOhNo, 1},
        {"choose a token", &SoundManager::PlayTokenTurn, "ADSVocal", &SoundManager::clipTokenTurn, 1},
        {"third six", &SoundManager::PlayYouMissIt, "ADSVocal", &SoundManager::clipYouMissit, 1},
        {"tap", &SoundManager::PlayTapSound, "ADSButtons", &SoundManager::ClickSounds, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (sound.*row.cue)();
        ASSERT_FALSE(output.plays.empty());
        EXPECT_EQ(output.plays.back().source, row.source);
        // The clip is compared with the player's own field, not a spelled-out name; the file check
        // below ties that field to a real asset.
        EXPECT_EQ(output.plays.back().clip, sound.*row.clip);
        EXPECT_FLOAT_EQ(output.plays.back().volume, row.volume);
        // Every clip of the table is a file that exists.
        EXPECT_TRUE(
            std::filesystem::exists(std::filesystem::path(VEXO_SOURCE_ROOT) / "assets" / (sound.*row.clip)));
    }
    EXPECT_TRUE(output.plays.back().source == "ADSButtons");
}

TEST_F(SoundManagerTest, MusicStartsAndClockTickLoops) {
    // No cue has been called yet, so this first entry comes from constructing the player.
    ASSERT_FALSE(output.plays.empty());
    EXPECT_EQ(output.plays.front().source, "BG");
    EXPECT_TRUE(output.plays.front().loop);
    sound.TimerSoundOn();
    EXPECT_TRUE(output.plays.back().loop);
    sound.TimerSoundoff();
    ASSERT_EQ(output.pauses.size(), 1u);
    EXPECT_EQ(output.pauses.back(), "ADSClock");
    EXPECT_FALSE(sound.ADSClock.playing);
}

TEST_F(SoundManagerTest, HomePlaysOneTenthOfASecondLater) {
    const std::size_t before = output.plays.size();
    sound.PlayHome();
    // The first step stops at 0.05 s, short of the delay, and the second brings the total to 0.15
    // s, past it.
    loop.Advance(0.05);
    EXPECT_EQ(output.plays.size(), before);
    loop.Advance(0.1);
    ASSERT_EQ(output.plays.size(), before + 1);
    EXPECT_EQ(output.plays.back().source, "ADSSling");
    EXPECT_EQ(output.plays.back().clip, sound.clipHome);
}

TEST_F(SoundManagerTest, SecondInstancePlaysNothing) {
    SoundManager second(output, loop.Scheduler(), nullptr);
    // Counted after the second player is built, so that only its cue is measured.
    const std::size_t before = output.plays.size();
    second.PlayDiceSound();
    EXPECT_EQ(output.plays.size(), before);
    EXPECT_EQ(SoundManager::Instance, &sound);
}

TEST(SoundManagerSettings, SoundOffSilencesEverythingAndIsStored) {
    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop(clock);
    RecordingOutput output(clock);
    // The process id keeps test runs that go on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("vexo_sound_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        auto prefs = vexo::engine::PreferenceStore::Open(dir / "prefs.sqlite");
        // Declared after the store, so the player is destroyed before the store it uses.
        SoundManager sound(output, loop.Scheduler(), prefs.get());
        SoundManager::SetSoundStateMusic(false);
        EXPECT_FLOAT_EQ(output.global, 0);
        EXPECT_FALSE(SoundManager::SoundStateMusic);
        EXPECT_FALSE(sound.StoredSoundState());
        // This switch acts on the music source alone, through its volume, while the one above sets
        // the global volume.
        SoundManager::SetSoundStateBG(false);
        ASSERT_FALSE(output.volumes.empty());
        EXPECT_EQ(output.volumes.back().source, "BG");
        EXPECT_FLOAT_EQ(output.volumes.back().volume, 0);
        SoundManager::SetSoundStateBG(true);
    }
    {
        auto prefs = vexo::engine::PreferenceStore::Open(dir / "prefs.sqlite");
        // The fallback is 1, so a 0 can only have been read from the file written in the previous
        // scope.
        EXPECT_EQ(prefs->GetInt(SoundManager::kSoundStateKey, 1), 0) << "the switch survives a restart";
        SoundManager sound(output, loop.Scheduler(), prefs.get());
        SoundManager::SetSoundStateMusic(true);
        EXPECT_FLOAT_EQ(output.global, 1);
        EXPECT_TRUE(sound.StoredSoundState());
    }
    {
        // A store that opens after the sound player is reached through the source.
        SoundManager sound(output, loop.Scheduler(), nullptr);
        auto prefs = vexo::engine::PreferenceStore::Open(dir / "late.sqlite");
        sound.SetPrefsSource([&prefs] { return prefs.get(); });
        SoundManager::SetSoundStateMusic(false);
        // The player was built without a store, so a 0 here shows that the write went through the
        // source set above.
        EXPECT_EQ(prefs->GetInt(SoundManager::kSoundStateKey, 1), 0);
        SoundManager::SetSoundStateMusic(true);
    }
    // The scopes above have ended, so the stores are closed before their files are removed.
    std::filesystem::remove_all(dir);
}

} // namespace
