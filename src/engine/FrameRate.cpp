// Frame rates and the wait for the next frame.
#include "engine/FrameRate.h"

#include <algorithm>
#include <cassert>

namespace vexo::engine {

Duration FrameInterval(int frame_rate) {
    assert(frame_rate > 0 && "a frame interval needs a positive frame rate");
    const int rate = std::clamp(frame_rate, 1, kMotionFrameRate);
    // Rounded up: 60 a second gives 16 666 667 ns, never a frame more than asked.
    const Duration::rep second = std::chrono::duration_cast<Duration>(std::chrono::seconds(1)).count();
    return Duration((second + rate - 1) / rate);
}

Duration NextFrameWait(int frame_rate, Duration since_frame_start, std::optional<Duration> until_timer,
                       Duration idle_wake) {
    Duration wait = idle_wake;
    if (frame_rate > 0) {
        wait = std::min(wait, FrameInterval(frame_rate) - since_frame_start);
    }
    if (until_timer) {
        wait = std::min(wait, *until_timer);
    }
    return wait;
}

} // namespace vexo::engine
