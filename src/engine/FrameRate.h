// Frame rates that animations ask for, and when the next frame is due for the highest rate
// asked. A front end that sleeps between frames wakes at that moment or at the next timer.
#pragma once

#include "Clock.h"

#include <optional>

namespace vexo::engine {

// Frames a second. Motion (a token walking, a dice rolling, a panel sliding) needs the
// display's full rate. An ambient animation (a pulse, a blink) reads as smooth at far fewer,
// and every frame not drawn is a whole window of pixels not filled.
inline constexpr int kMotionFrameRate = 60;
inline constexpr int kAmbientFrameRate = 24;

// The time from one frame's start to the next at `frame_rate` (above 0; capped to the motion
// rate).
Duration FrameInterval(int frame_rate);

// How long to wait after a frame that began `since_frame_start` ago: until the next frame at
// `frame_rate` (0: no animation asks for one) or until the timer due in `until_timer`,
// whichever comes first, and never longer than `idle_wake`. Zero or less: a frame is due now.
Duration NextFrameWait(int frame_rate, Duration since_frame_start, std::optional<Duration> until_timer,
                       Duration idle_wake);

} // namespace vexo::engine
