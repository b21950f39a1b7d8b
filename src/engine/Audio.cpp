// Audio sources and the mixer over a backend; the recording backend for tests.
#include "Audio.h"

#include <algorithm>
#include <cmath>

namespace vexo::engine {

namespace {
// Sources turn play, pause and volume calls into backend calls on a channel each holds for its
// whole life. The mixer resolves clip names to ids through a cache, hands out channels and pushes
// global volume changes to its registered sources. The volume sent to the backend is a product of
// factors that are each clamped to [0, 1], so it stays in that range too. Sources reach into the
// mixer even while being destroyed, so the mixer has to outlive them. The recording backend keeps
// a state per channel and logs events that copy it.
float ClampVolume(float volume) {
    if (!(volume > 0.0f)) {
        return 0.0f; // also NaN
    }
    return std::min(volume, 1.0f);
}
} // namespace

AudioSource::AudioSource(AudioMixer& mixer, ChannelId channel, std::string name)
    : m_mixer(mixer)
    , m_channel(channel)
    , m_name(std::move(name)) {}

AudioSource::~AudioSource() {
    // The channel must be silent before Unregister puts it on the free list, or the next source to
    // get it would start with this one's sound.
    m_mixer.m_backend->Stop(m_channel);
    m_mixer.Unregister(this);
}

void AudioSource::ApplyVolume() {
    if (m_mixer.m_backend->IsPlaying(m_channel)) {
        // m_playing_scale keeps a one-shot's own scale in force when volumes change mid-sound:
        // source 0.5, scale 0.5 and global 0.8 give 0.2.
        m_mixer.m_backend->SetVolume(m_channel, m_volume * m_playing_scale * m_mixer.GlobalVolume());
    }
}

void AudioSource::SetVolume(float volume) {
    m_volume = ClampVolume(volume);
    ApplyVolume();
}

Result<void> AudioSource::Play() {
    if (m_clip.empty()) {
        return Fail("audio: source " + m_name + " has no clip to play");
    }
    auto clip = m_mixer.Clip(m_clip);
    if (!clip) {
        return clip.GetError();
    }
    // State changes only once the clip has resolved, so a failed Play leaves the current sound and
    // its pause state as they were.
    m_paused = false;
    // Drops the scale a previous one-shot left behind, which ApplyVolume would otherwise go on
    // multiplying in.
    m_playing_scale = 1.0f;
    m_mixer.m_backend->Play(m_channel, *clip, m_volume * m_mixer.GlobalVolume(), m_loop);
    return Ok();
}

Result<void> AudioSource::PlayOneShot(const std::string& clip_name, float volume_scale) {
    if (clip_name.empty()) {
        return Fail("audio: one-shot on " + m_name + " without a clip");
    }
    auto clip = m_mixer.Clip(clip_name);
    if (!clip) {
        return clip.GetError();
    }
    m_paused = false;
    // Stored rather than just passed on, because ApplyVolume needs it again while the one-shot
    // sounds.
    m_playing_scale = ClampVolume(volume_scale);
    m_mixer.m_backend->Play(m_channel, *clip, m_volume * m_playing_scale * m_mixer.GlobalVolume(), Loop::No);
    return Ok();
}

void AudioSource::Pause() {
    if (m_paused || !m_mixer.m_backend->IsPlaying(m_channel)) {
        return;
    }
    m_mixer.m_backend->Pause(m_channel);
    m_paused = true;
}

void AudioSource::UnPause() {
    if (!m_paused) {
        return;
    }
    m_paused = false;
    // m_paused is cleared even when the backend no longer holds a sound; Resume is sent only if
    // there is something to resume.
    if (m_mixer.m_backend->IsPlaying(m_channel)) {
        m_mixer.m_backend->Resume(m_channel);
    }
}

void AudioSource::Stop() {
    m_paused = false;
    if (m_mixer.m_backend->IsPlaying(m_channel)) {
        m_mixer.m_backend->Stop(m_channel);
    }
}

bool AudioSource::IsPlaying() const {
    // The backend counts a paused sound as playing, so the source's own flag has to rule it out.
    return !m_paused && m_mixer.m_backend->IsPlaying(m_channel);
}

AudioMixer::AudioMixer(std::unique_ptr<AudioBackend> backend)
    : m_backend(std::move(backend)) {}

AudioMixer::~AudioMixer() = default;

std::unique_ptr<AudioSource> AudioMixer::CreateSource(std::string name) {
    ChannelId channel;
    if (!m_free_channels.empty()) {
        // The most recently freed channel goes first: with 0, 1 and 2 in use, destroying the
        // source on 1 makes the next source take 1, not 3.
        channel = m_free_channels.back();
        m_free_channels.pop_back();
    } else {
        channel = m_next_channel++;
    }
    std::unique_ptr<AudioSource> source(new AudioSource(*this, channel, std::move(name)));
    Register(source.get());
    return source;
}

void AudioMixer::SetGlobalVolume(float volume) {
    m_global_volume = ClampVolume(volume);
    for (AudioSource* source : m_sources) {
        source->ApplyVolume();
    }
}

Result<ClipId> AudioMixer::Clip(const std::string& name) {
    const auto it = m_clips.find(name);
    if (it != m_clips.end()) {
        return it->second;
    }
    auto loaded = m_backend->LoadClip(name);
    if (!loaded) {
        return loaded.GetError(); // not cached: a later Play tries again
    }
    m_clips.emplace(name, *loaded);
    return *loaded;
}

void AudioMixer::Register(AudioSource* source) {
    m_sources.push_back(source);
}

void AudioMixer::Unregister(AudioSource* source) {
    std::erase(m_sources, source);
    // Runs from the source's destructor body, while its members can still be read.
    m_free_channels.push_back(source->Channel());
}

Result<ClipId> RecordingAudioBackend::LoadClip(const std::string& name) {
    if (name.empty() || std::find(m_refused.begin(), m_refused.end(), name) != m_refused.end()) {
        return Fail("audio: cannot load clip \"" + name + "\"");
    }
    m_clip_names.push_back(name);
    // The id is the index of the name just added, so the first loaded clip is 0; Play uses it to
    // look the name up.
    return static_cast<ClipId>(m_clip_names.size() - 1);
}

RecordingAudioBackend::ChannelState& RecordingAudioBackend::State(ChannelId channel) {
    return m_channels[channel];
}

void RecordingAudioBackend::Record(Action action, ChannelId channel) {
    // Copies the state as it stands, so callers update the channel before recording.
    const ChannelState& state = m_channels[channel];
    m_events.push_back(Event{action, channel, state.clip, state.volume, state.loop});
}

void RecordingAudioBackend::Play(ChannelId channel, ClipId clip, float volume, Loop loop) {
    ChannelState& state = State(channel);
    // An id outside the loaded range is recorded with an empty clip name instead of reading past
    // the list.
    state.clip = clip >= 0 && static_cast<std::size_t>(clip) < m_clip_names.size()
                     ? m_clip_names[static_cast<std::size_t>(clip)]
                     : std::string();
    state.volume = volume;
    state.loop = loop;
    state.playing = true;
    state.paused = false;
    Record(Action::Play, channel);
}

void RecordingAudioBackend::Pause(ChannelId channel) {
    State(channel).paused = true;
    Record(Action::Pause, channel);
}

void RecordingAudioBackend::Resume(ChannelId channel) {
    State(channel).paused = false;
    Record(Action::Resume, channel);
}

void RecordingAudioBackend::Stop(ChannelId channel) {
    ChannelState& state = State(channel);
    // Stopping an idle channel logs nothing, so destroying a silent source leaves no Stop event.
    if (!state.playing) {
        return;
    }
    state.playing = false;
    state.paused = false;
    Record(Action::Stop, channel);
}

void RecordingAudioBackend::SetVolume(ChannelId channel, float volume) {
    State(channel).volume = volume;
    Record(Action::SetVolume, channel);
}

bool RecordingAudioBackend::IsPlaying(ChannelId channel) const {
    // Uses find because this method is const and a query should not create a channel entry, as
    // State() does.
    const auto it = m_channels.find(channel);
    return it != m_channels.end() && it->second.playing;
}

void RecordingAudioBackend::FinishChannel(ChannelId channel) {
    // No event is recorded, which keeps a natural end distinct from a Stop in the log.
    State(channel).playing = false;
    State(channel).paused = false;
}

std::vector<RecordingAudioBackend::Event> RecordingAudioBackend::Plays() const {
    std::vector<Event> plays;
    for (const Event& event : m_events) {
        if (event.action == Action::Play) {
            plays.push_back(event);
        }
    }
    return plays;
}

} // namespace vexo::engine
