// The sounds the overlays ask for, handed in by the app (the sound player lives in the match
// library, which the shell does not link).
#pragma once

#include <functional>

namespace vexo::shell {

struct OverlaySounds {
    // The tap sound every button action plays first.
    std::function<void()> tap;
    // Stops the turn-timer tick sound.
    std::function<void()> stop_tick;

    void Tap() const {
        if (tap) {
            tap();
        }
    }
    void StopTick() const {
        if (stop_tick) {
            stop_tick();
        }
    }
};

} // namespace vexo::shell
