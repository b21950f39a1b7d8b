#pragma once
// The app-wide sound player: one source per kind of cue, each cue setting its clip on its
// source and playing it (replacing what that source played), the looping clock tick, the
// background music and the sound settings. Playback goes to a SoundOutput (the mixer in the
// app, a recorder in tests).

#include "engine/Lifetime.h"

#include <functional>
#include <string>
#include <vector>

namespace vexo::engine {
class PreferenceStore;
class RoutineScheduler;
} // namespace vexo::engine

namespace vexo::match {

// One audio source: what it holds and whether it plays. The output mirrors it.
struct AudioSource {
    std::string name;
    std::string clip;
    float volume = 1;
    bool loop = false;
    bool playing = false;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Starts `source.clip` on the source from the beginning, at its volume and loop setting.
    virtual void Play(const AudioSource& source) = 0;
    virtual void Pause(const AudioSource& source) = 0;
    virtual void SetVolume(const AudioSource& source) = 0;
    // 0..1 over every source, the music included.
    virtual void SetGlobalVolume(float volume) = 0;
};

class SoundManager {
public:
    // The sound player lives as long as the app. A second one gives up being the Instance
    // and plays nothing (it is the copy a scene would bring along).
    SoundManager(SoundOutput& output, engine::RoutineScheduler& scheduler, engine::PreferenceStore* prefs);
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    static inline SoundManager* Instance = nullptr;
    static inline bool SoundStateBG = true;
    static inline bool SoundStateMusic = true;

    // Key of the plain setting that keeps the sound switch (1 on, 0 off).
    static constexpr const char* kSoundStateKey = "SoundStateMusic";

    // Sound on or off for everything, through the global volume; stored at once.
    static void SetSoundStateMusic(bool value);
    // The music source alone, on or off.
    static void SetSoundStateBG(bool value);
    // The stored switch (default on), as the settings screen reads it when the menu starts.
    [[nodiscard]] bool StoredSoundState() const;
    // Where the switch is stored when the store opens after the sound player (the app's
    // store is opened by the menu); replaces the store given at construction.
    void SetPrefsSource(std::function<engine::PreferenceStore*()> source) {
        m_prefs_source = std::move(source);
    }

    void PlayTapSound();
    void PlayDiceSound();
    void PlayPlayerMove();
    void PlayPlayerKill();
    void PlayYourTurn();
    void PlayOtherTurn();
    void PlayHome();
    void PlayYouMissIt();
    void Play6Dice1();
    void PlayOhNo();
    void PlayBeQuick();
    void TimerSoundOn();
    void TimerSoundoff();
    void PlayTokenTurn();
    void PlaySpinWheelSound();
    void PlaySpinWinSound();

    [[nodiscard]] bool IsInstance() const { return Instance == this; }
    [[nodiscard]] float GlobalVolume() const { return m_global_volume; }

    // Clip names (paths under assets/).
    std::string ClickSounds = "sounds/click.ogg";
    std::string clipDice = "sounds/dice.ogg";
    std::string clipKill = "sounds/kill.ogg";
    std::string clipMove = "sounds/move.ogg";
    std::string clipYourTurn = "sounds/your_turn.ogg";
    std::string clipOtherTurn = "sounds/other_turn.ogg";
    std::string clipHome = "sounds/home.ogg";
    std::string clipclock = "sounds/clock.ogg";
    std::string clipSpinWin = "sounds/spin_win.ogg";
    std::string clipSpinWheel = "sounds/spin_wheel.ogg";
    std::string clipOhNo = "sounds/oh_no.ogg";
    std::string clipSoGood = "sounds/so_good.ogg";
    std::string clipBeQuick = "sounds/be_quick.ogg";
    std::string clipYouMissit = "sounds/you_missed_it.ogg";
    std::string clipTokenTurn = "sounds/token_turn.ogg";
    std::string clipMusic = "sounds/music.ogg";

    AudioSource ADSButtons{"ADSButtons"};
    AudioSource ADSSling{"ADSSling"};
    AudioSource ADSExtra{"ADSExtra"};
    AudioSource ADSPlayerMove{"ADSPlayerMove"};
    AudioSource ADSPlayerKill{"ADSPlayerKill"};
    AudioSource ADSVocal{"ADSVocal"};
    AudioSource ADSClock{"ADSClock"};
    AudioSource ADSSpinwin{"ADSSpinwin"};
    AudioSource ADSSpinWheel{"ADSSpinWheel"};
    AudioSource BG{"BG"};

private:
    void Play(AudioSource& source, const std::string& clip, bool loop = false);
    void ApplySoundState(bool value);
    void ApplyMusicState(bool value);

    SoundOutput& m_output;
    engine::RoutineScheduler& m_scheduler;
    [[nodiscard]] engine::PreferenceStore* Prefs() const {
        return m_prefs_source ? m_prefs_source() : m_prefs;
    }

    engine::PreferenceStore* m_prefs;
    std::function<engine::PreferenceStore*()> m_prefs_source;
    float m_global_volume = 1;
    engine::Lifetime m_alive;
};

} // namespace vexo::match
