// The SDL2_mixer audio backend. Without an audio device (a server, a CI runner) it keeps
// the channel states and plays nothing, so the game runs the same.
#pragma once

#include "engine/Audio.h"

#include <memory>

namespace vexo::app::desktop {

class SdlAudioBackend final : public engine::AudioBackend {
public:
    // Opens no device yet: opening one can take a good part of a second on some systems, so
    // the front end calls Open() once the first frame is up (the first Play opens it too).
    SdlAudioBackend();
    ~SdlAudioBackend() override;

    void Open();
    // Whether a device was opened.
    bool HasDevice() const;

    engine::Result<engine::ClipId> LoadClip(const std::string& name) override;
    void Play(engine::ChannelId channel, engine::ClipId clip, float volume, engine::Loop loop) override;
    void Pause(engine::ChannelId channel) override;
    void Resume(engine::ChannelId channel) override;
    void Stop(engine::ChannelId channel) override;
    void SetVolume(engine::ChannelId channel, float volume) override;
    bool IsPlaying(engine::ChannelId channel) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace vexo::app::desktop
