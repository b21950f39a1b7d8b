#pragma once
// Plays the sound player's cues through the engine's audio mixer: one mixer source per
// named source of the sound player, made on first use.

#include "match/SoundManager.h"

#include <map>
#include <memory>
#include <string>

namespace vexo::engine {
class AudioMixer;
class AudioSource;
} // namespace vexo::engine

namespace vexo::match {

class MixerSoundOutput final : public SoundOutput {
public:
    explicit MixerSoundOutput(engine::AudioMixer& mixer);
    ~MixerSoundOutput() override;

    void Play(const AudioSource& source) override;
    void Pause(const AudioSource& source) override;
    void SetVolume(const AudioSource& source) override;
    void SetGlobalVolume(float volume) override;

private:
    engine::AudioSource& SourceFor(const std::string& name);

    engine::AudioMixer& m_mixer;
    std::map<std::string, std::unique_ptr<engine::AudioSource>> m_sources;
};

} // namespace vexo::match
