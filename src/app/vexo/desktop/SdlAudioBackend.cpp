// The SDL2_mixer audio backend.
#include "app/vexo/desktop/SdlAudioBackend.h"

#include "app/vexo/desktop/AssetPaths.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace vexo::app::desktop {

namespace {
// Maps 0..1 to the mixer's 0..128, clamping first: 0.5 gives 64, and 1.7 gives 128.
int MixVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}
} // namespace

// paths and chunks grow together and never shrink, so a clip id stays valid for the life of the
// backend. tried limits the opening to one attempt; device tells whether it succeeded.
struct SdlAudioBackend::Impl {
    bool tried = false;
    bool device = false;
    std::vector<std::filesystem::path> paths; // index = clip id
    std::vector<Mix_Chunk*> chunks;           // index = clip id; null until loaded on a device
    int channels = 0;

    void EnsureChannel(engine::ChannelId channel) {
        if (channel >= channels) {
            // Growing by at least double keeps reallocations rare: with 16 channels, channel 16
            // gives 32, while channel 40 gives 41.
            channels = Mix_AllocateChannels(std::max(channel + 1, channels * 2));
        }
    }
};

SdlAudioBackend::SdlAudioBackend()
    : m(std::make_unique<Impl>()) {}

void SdlAudioBackend::Open() {
    if (m->tried) {
        return;
    }
    m->tried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return;
    }
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
    // Stereo at 44100 Hz with a buffer of 1024 sample frames, which is about 23 ms of sound.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        // Balances the SDL_InitSubSystem above. As tried stays set, later calls return at once and
        // the backend stays silent.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    m->device = true;
    m->channels = Mix_AllocateChannels(16);
    // Clips named before the device was open are read now.
    for (std::size_t i = 0; i < m->paths.size(); ++i) {
        if (m->chunks[i] == nullptr) {
            m->chunks[i] = Mix_LoadWAV(m->paths[i].c_str());
            if (m->chunks[i] == nullptr) {
                std::fprintf(stderr, "audio: cannot load %s: %s\n", m->paths[i].c_str(), Mix_GetError());
            }
        }
    }
}

SdlAudioBackend::~SdlAudioBackend() {
    if (!m->device) {
        return;
    }
    // Channels stop before their chunks are freed, and the chunks go before the mixer that made
    // them closes. Without a device no chunk was ever loaded, so the early return leaves nothing
    // behind.
    Mix_HaltChannel(-1);
    for (Mix_Chunk* chunk : m->chunks) {
        if (chunk != nullptr) {
            Mix_FreeChunk(chunk);
        }
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioBackend::HasDevice() const {
    return m->device;
}

engine::Result<engine::ClipId> SdlAudioBackend::LoadClip(const std::string& name) {
    auto path = SoundPath(name);
    if (!path) {
        return path.GetError();
    }
    // Before the device is open the clip is only named; Open() reads it. Opening here would
    // put the device's start-up in front of the first frame.
    Mix_Chunk* chunk = nullptr;
    if (m->device) {
        // Mix_LoadWAV converts to the format of the open device, so it cannot run earlier. A
        // failure here reaches the caller and uses up no id; a clip that fails in Open() keeps its
        // id with a null chunk, which Play() ignores.
        chunk = Mix_LoadWAV(path->c_str());
        if (chunk == nullptr) {
            return engine::Fail("audio: cannot load " + path->string() + ": " + Mix_GetError());
        }
    }
    m->paths.push_back(*path);
    m->chunks.push_back(chunk);
    return static_cast<engine::ClipId>(m->chunks.size() - 1);
}

void SdlAudioBackend::Play(engine::ChannelId channel, engine::ClipId clip, float volume, engine::Loop loop) {
    // Checked before Open(), so a bad id does not start the device.
    if (clip < 0 || static_cast<std::size_t>(clip) >= m->chunks.size() || channel < 0) {
        return;
    }
    Open();
    if (!m->device || m->chunks[static_cast<std::size_t>(clip)] == nullptr) {
        return;
    }
    m->EnsureChannel(channel);
    // Set before the sound starts, so its first samples already have the right volume.
    Mix_Volume(channel, MixVolume(volume));
    // The mixer counts repeats after the first pass: -1 loops without end, 0 plays once.
    Mix_PlayChannel(channel, m->chunks[static_cast<std::size_t>(clip)], loop == engine::Loop::Yes ? -1 : 0);
}

void SdlAudioBackend::Pause(engine::ChannelId channel) {
    // The lower bound matters because SDL_mixer takes channel -1 to mean all channels. Resume(),
    // Stop(), SetVolume() and IsPlaying() keep the same range.
    if (m->device && channel >= 0 && channel < m->channels) {
        Mix_Pause(channel);
    }
}

void SdlAudioBackend::Resume(engine::ChannelId channel) {
    if (m->device && channel >= 0 && channel < m->channels) {
        Mix_Resume(channel);
    }
}

void SdlAudioBackend::Stop(engine::ChannelId channel) {
    if (m->device && channel >= 0 && channel < m->channels) {
        Mix_HaltChannel(channel);
    }
}

void SdlAudioBackend::SetVolume(engine::ChannelId channel, float volume) {
    if (m->device && channel >= 0 && channel < m->channels) {
        Mix_Volume(channel, MixVolume(volume));
    }
}

bool SdlAudioBackend::IsPlaying(engine::ChannelId channel) const {
    if (!m->device) {
        // Nothing ends by itself without a device; a silent one-shot counts as finished.
        return false;
    }
    // Mix_Playing does not look at pausing, so a paused channel still counts as playing.
    return channel >= 0 && channel < m->channels && Mix_Playing(channel) != 0;
}

} // namespace vexo::app::desktop
