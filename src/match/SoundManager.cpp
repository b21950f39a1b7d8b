/*
 * Plays the app's cues and music through a SoundOutput. A cue method hands its source and clip to
 * Play, which fills in the source and passes it on, provided this object is the Instance. The two
 * static switches keep their value even without an Instance and work at different levels: one sets
 * the global volume and is stored, the other sets only the music source's volume.
 */
#include "match/SoundManager.h"

#include "engine/PreferenceStore.h"
#include "engine/RoutineScheduler.h"

namespace vexo::match {

namespace {
constexpr double kHomeDelay = 0.1;
constexpr float kYourTurnVolume = 0.2f;
constexpr float kOtherTurnVolume = 0.7f;
} // namespace

SoundManager::SoundManager(SoundOutput& output, engine::RoutineScheduler& scheduler,
                           engine::PreferenceStore* prefs)
    : m_output(output)
    , m_scheduler(scheduler)
    , m_prefs(prefs) {
    if (Instance != nullptr) {
        return;
    }
    Instance = this;
    // The switch is static, so a value set before the player existed is picked up here. Volume
    // comes before Play because the output starts a source at the volume it holds. Switched-off
    // music still plays, at volume 0, so switching it on needs only a volume change.
    BG.volume = SoundStateBG ? 1.0f : 0.0f;
    Play(BG, clipMusic, true);
}

SoundManager::~SoundManager() {
    if (Instance == this) {
        Instance = nullptr;
    }
}

void SoundManager::Play(AudioSource& source, const std::string& clip, bool loop) {
    if (!IsInstance()) {
        return;
    }
    // The fields are filled in before the call because the output reads clip and loop from the
    // source itself.
    source.clip = clip;
    source.loop = loop;
    source.playing = true;
    m_output.Play(source);
}

void SoundManager::SetSoundStateMusic(bool value) {
    SoundStateMusic = value;
    if (Instance == nullptr) {
        return;
    }
    Instance->ApplySoundState(value);
}

void SoundManager::ApplySoundState(bool value) {
    m_global_volume = value ? 1.0f : 0.0f;
    m_output.SetGlobalVolume(m_global_volume);
    engine::PreferenceStore* prefs = Prefs();
    if (prefs == nullptr) {
        return;
    }
    // A store that refuses the write has logged why; the switch still holds for this run.
    (void)prefs->SetInt(kSoundStateKey, value ? 1 : 0);
    (void)prefs->Save();
}

bool SoundManager::StoredSoundState() const {
    engine::PreferenceStore* prefs = Prefs();
    // Without a store, or with nothing stored under the key, sound counts as on.
    return prefs == nullptr || prefs->GetInt(kSoundStateKey, 1) != 0;
}

void SoundManager::SetSoundStateBG(bool value) {
    SoundStateBG = value;
    if (Instance == nullptr) {
        return;
    }
    Instance->ApplyMusicState(value);
}

void SoundManager::ApplyMusicState(bool value) {
    BG.volume = value ? 1.0f : 0.0f;
    m_output.SetVolume(BG);
}

void SoundManager::PlayTapSound() {
    Play(ADSButtons, ClickSounds);
}
void SoundManager::PlayDiceSound() {
    Play(ADSSling, clipDice);
}
void SoundManager::PlayPlayerMove() {
    Play(ADSPlayerMove, clipMove);
}
void SoundManager::PlayPlayerKill() {
    Play(ADSPlayerKill, clipKill);
}

void SoundManager::PlayYourTurn() {
    // Both turn cues share this source, so each sets its own volume every time; otherwise the
    // other cue's level would carry over.
    ADSExtra.volume = kYourTurnVolume;
    Play(ADSExtra, clipYourTurn);
}

void SoundManager::PlayOtherTurn() {
    ADSExtra.volume = kOtherTurnVolume;
    Play(ADSExtra, clipOtherTurn);
}

void SoundManager::PlayHome() {
    if (!IsInstance()) {
        return;
    }
    // Shares its source with the dice sound, so whichever starts later replaces the other. The
    // clip name is read when the delay ends, and Play checks the Instance again then.
    m_scheduler.LateCall(m_alive, kHomeDelay, [this] { Play(ADSSling, clipHome); });
}

void SoundManager::PlayYouMissIt() {
    Play(ADSVocal, clipYouMissit);
}
void SoundManager::Play6Dice1() {
    Play(ADSVocal, clipSoGood);
}
void SoundManager::PlayOhNo() {
    Play(ADSVocal, clipOhNo);
}
void SoundManager::PlayBeQuick() {
    Play(ADSVocal, clipBeQuick);
}
void SoundManager::TimerSoundOn() {
    Play(ADSClock, clipclock, true);
}

void SoundManager::TimerSoundoff() {
    if (!IsInstance()) {
        return;
    }
    ADSClock.playing = false;
    m_output.Pause(ADSClock);
}

void SoundManager::PlayTokenTurn() {
    Play(ADSVocal, clipTokenTurn);
}
void SoundManager::PlaySpinWheelSound() {
    Play(ADSSpinWheel, clipSpinWheel);
}
void SoundManager::PlaySpinWinSound() {
    Play(ADSSpinwin, clipSpinWin);
}

} // namespace vexo::match
