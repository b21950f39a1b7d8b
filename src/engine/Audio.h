// Sound: audio sources (clip, volume, loop, play/pause) mixed under one global volume, over a
// small backend interface (SDL2_mixer in the app, a recording backend in tests).
#pragma once

#include "Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexo::engine {

using ClipId = std::int32_t;
using ChannelId = std::int32_t;

enum class Loop { No, Yes };

// What an audio device must do. Channels are numbered by the mixer (0, 1, ...); each plays one
// clip at a time. Volumes are effective volumes in [0, 1] (source volume times global volume).
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Loads a clip by asset name or file path; the mixer loads each name once.
    virtual Result<ClipId> LoadClip(const std::string& name) = 0;
    // Starts `clip` on `channel` from its beginning, replacing what the channel played.
    virtual void Play(ChannelId channel, ClipId clip, float volume, Loop loop) = 0;
    virtual void Pause(ChannelId channel) = 0;
    virtual void Resume(ChannelId channel) = 0;
    virtual void Stop(ChannelId channel) = 0;
    virtual void SetVolume(ChannelId channel, float volume) = 0;
    // Whether the channel holds a sound that has not ended or been stopped; a paused sound
    // counts (a clip that is not looped ends by itself).
    virtual bool IsPlaying(ChannelId channel) const = 0;
};

class AudioMixer;

// One sound emitter: a clip, a volume, a loop flag; play, pause, stop. Made by AudioMixer, which
// must outlive it.
class AudioSource {
public:
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // Selects the clip by name; an empty name means no clip. Takes effect on the next Play().
    void SetClip(std::string name) { m_clip = std::move(name); }
    const std::string& Clip() const { return m_clip; }
    // Clamped to [0, 1]; a playing sound changes at once.
    void SetVolume(float volume);
    float Volume() const { return m_volume; }
    void SetLoop(Loop loop) { m_loop = loop; }
    bool Looping() const { return m_loop == Loop::Yes; }

    // Plays the clip from the start. Fails when no clip is set or it cannot be loaded.
    Result<void> Play();
    // Plays `clip` once at `volume_scale` times the source volume without changing the source's
    // clip or loop setting (a one-shot cue). It replaces what the source was playing.
    Result<void> PlayOneShot(const std::string& clip, float volume_scale = 1.0f);
    void Pause();
    void UnPause();
    void Stop();
    bool IsPlaying() const;
    bool Paused() const { return m_paused; }
    ChannelId Channel() const { return m_channel; }
    const std::string& Name() const { return m_name; }

private:
    friend class AudioMixer;
    AudioSource(AudioMixer& mixer, ChannelId channel, std::string name);
    void ApplyVolume();

    AudioMixer& m_mixer;
    ChannelId m_channel;
    std::string m_name;
    std::string m_clip;
    float m_volume = 1.0f;
    float m_playing_scale = 1.0f;
    Loop m_loop = Loop::No;
    bool m_paused = false;
};

// Owns the backend, the clip cache and the global volume (the "listener" volume: 0 mutes all).
class AudioMixer {
public:
    explicit AudioMixer(std::unique_ptr<AudioBackend> backend);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // A new source on its own channel; `name` identifies it in logs and recordings.
    std::unique_ptr<AudioSource> CreateSource(std::string name);
    // Clamped to [0, 1]; applies at once to every playing source.
    void SetGlobalVolume(float volume);
    float GlobalVolume() const { return m_global_volume; }
    AudioBackend& Backend() { return *m_backend; }

private:
    friend class AudioSource;
    Result<ClipId> Clip(const std::string& name);
    void Register(AudioSource* source);
    void Unregister(AudioSource* source);

    std::unique_ptr<AudioBackend> m_backend;
    std::unordered_map<std::string, ClipId> m_clips;
    std::vector<AudioSource*> m_sources;
    std::vector<ChannelId> m_free_channels;
    ChannelId m_next_channel = 0;
    float m_global_volume = 1.0f;
};

// A backend that plays nothing and remembers everything, for tests: which clips started, on
// which channel, at what effective volume, and what happened afterwards.
class RecordingAudioBackend final : public AudioBackend {
public:
    enum class Action { Play, Pause, Resume, Stop, SetVolume };
    struct Event {
        Action action;
        ChannelId channel;
        std::string clip; // the clip the channel holds
        float volume;     // effective volume after the event
        Loop loop;
    };

    Result<ClipId> LoadClip(const std::string& name) override;
    void Play(ChannelId channel, ClipId clip, float volume, Loop loop) override;
    void Pause(ChannelId channel) override;
    void Resume(ChannelId channel) override;
    void Stop(ChannelId channel) override;
    void SetVolume(ChannelId channel, float volume) override;
    bool IsPlaying(ChannelId channel) const override;

    // A test tells the backend that a clip ended by itself (a one-shot finished).
    void FinishChannel(ChannelId channel);
    // Names that LoadClip refuses, to test load failures.
    void RefuseClip(std::string name) { m_refused.push_back(std::move(name)); }

    const std::vector<Event>& Events() const { return m_events; }
    // The Play events only, in order.
    std::vector<Event> Plays() const;
    void ClearEvents() { m_events.clear(); }

private:
    struct ChannelState {
        std::string clip;
        float volume = 0.0f;
        Loop loop = Loop::No;
        bool playing = false;
        bool paused = false;
    };
    ChannelState& State(ChannelId channel);
    void Record(Action action, ChannelId channel);

    std::vector<std::string> m_clip_names;
    std::vector<std::string> m_refused;
    std::unordered_map<ChannelId, ChannelState> m_channels;
    std::vector<Event> m_events;
};

} // namespace vexo::engine
