/*
 * Each call finds the mixer source by the cue's name, then pushes the cue's current settings onto
 * it; only the global volume goes straight to the mixer.
 */
#include "match/MixerSoundOutput.h"

#include "engine/Audio.h"

namespace vexo::match {

MixerSoundOutput::MixerSoundOutput(engine::AudioMixer& mixer)
    : m_mixer(mixer) {}

// Defined here because destroying the map's unique_ptrs needs the complete engine::AudioSource,
// which the header only forward-declares.
MixerSoundOutput::~MixerSoundOutput() = default;

engine::AudioSource& MixerSoundOutput::SourceFor(const std::string& name) {
    // A new name inserts a null pointer, which the check below fills; later calls reuse it.
    auto& slot = m_sources[name];
    if (!slot) {
        slot = m_mixer.CreateSource(name);
    }
    return *slot;
}

void MixerSoundOutput::Play(const AudioSource& source) {
    engine::AudioSource& out = SourceFor(source.name);
    out.SetClip(source.clip);
    out.SetVolume(source.volume);
    out.SetLoop(source.loop ? engine::Loop::Yes : engine::Loop::No);
    // A clip that cannot be loaded leaves the source silent; the mixer has logged why.
    (void)out.Play();
}

// Pausing a name not played before still creates its source.
void MixerSoundOutput::Pause(const AudioSource& source) {
    SourceFor(source.name).Pause();
}

void MixerSoundOutput::SetVolume(const AudioSource& source) {
    SourceFor(source.name).SetVolume(source.volume);
}

void MixerSoundOutput::SetGlobalVolume(float volume) {
    m_mixer.SetGlobalVolume(volume);
}

} // namespace vexo::match
