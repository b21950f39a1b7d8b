/*
 * Drives the app's frame loop in real time and sleeps between frames. Each pass runs one frame,
 * checks for quit and the deadline, then waits until the next frame or timer, the idle limit or a
 * post from another thread. The mutex guards only the posted flag; frames run without it.
 */
#include "app/vexo/RealTimeRunner.h"

#include <algorithm>

namespace vexo::app {

using Steady = std::chrono::steady_clock;

RealTimeRunner::RealTimeRunner(double time_scale, const std::function<void(App&)>& register_scenes)
    : m_clock(m_base, time_scale)
    , m_scale(time_scale > 0 ? time_scale : 1.0) {
    // `m_clock` was built with the raw argument, so a scale of zero or less is replaced by 1 here.
    m_clock.SetScale(m_scale);
    m_app = std::make_unique<App>(m_clock, std::make_unique<engine::RecordingAudioBackend>());
    // Network threads post closures to the loop; a post wakes the sleeping runner.
    m_app->Loop().GetDispatcher().SetWakeHook([this] {
        {
            // Setting the flag under the lock keeps a post from slipping in between the waiter's
            // check and its sleep.
            std::lock_guard lock(m_mutex);
            m_posted = true;
        }
        m_woken.notify_one();
    });
    if (register_scenes) {
        register_scenes(*m_app);
    }
}

RealTimeRunner::~RealTimeRunner() {
    // The hook uses the mutex and the condition variable, so it is removed and the app destroyed
    // while both still exist.
    m_app->Loop().GetDispatcher().SetWakeHook({});
    m_app.reset();
}

engine::Result<void> RealTimeRunner::Start(int build_index) {
    return m_app->Start(build_index);
}

Steady::duration RealTimeRunner::SleepAfter(Steady::time_point frame_start) {
    if (m_app->NeedsFrames()) {
        return frame_start + kFrameInterval - Steady::now();
    }
    Steady::duration until = kIdleWake;
    if (const auto due = m_app->NextTimerDue()) {
        // Game time runs `m_scale` times faster than the real time slept.
        const double game_seconds = engine::ToSeconds(*due - m_clock.Now());
        // At scale 4, a timer due in 0.4 game seconds gives 0.1 real seconds; one due in 2 gives
        // 0.5, cut to 250 ms below. An overdue timer gives zero.
        const auto real = std::chrono::duration_cast<Steady::duration>(
            std::chrono::duration<double>(std::max(game_seconds, 0.0) / m_scale));
        until = std::min<Steady::duration>(real, kIdleWake);
    }
    return until;
}

RealTimeRunner::End RealTimeRunner::Run(std::optional<Steady::time_point> deadline) {
    for (;;) {
        const Steady::time_point frame_start = Steady::now();
        m_app->Frame();
        if (m_app->QuitRequested()) {
            return End::Quit;
        }
        // Checked after the frame, so even a deadline already past gets one frame, and a quit in
        // that frame wins.
        if (deadline && Steady::now() >= *deadline) {
            return End::TimeLimit;
        }
        Steady::duration sleep = SleepAfter(frame_start);
        if (deadline) {
            sleep = std::min(sleep, *deadline - Steady::now());
        }
        // A late frame or a due timer skips the wait and leaves `m_posted` as it is; if set, it
        // ends the next wait at once.
        if (sleep <= Steady::duration::zero()) {
            continue;
        }
        std::unique_lock lock(m_mutex);
        m_woken.wait_for(lock, sleep, [this] { return m_posted; });
        m_posted = false;
    }
}

} // namespace vexo::app
