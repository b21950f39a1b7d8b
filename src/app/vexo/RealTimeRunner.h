// Runs the app without a window on the real clock, optionally sped up: frames at 60 a second
// of real time while something animates, otherwise asleep until the next timer, work posted by
// another thread or the idle wake, as the window does.
#pragma once

#include "app/vexo/App.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vexo::app {

class RealTimeRunner {
public:
    // `time_scale` (above 0) multiplies the game clock: every wait, timer and animation runs that
    // many times faster. `register_scenes` plugs the scenes in.
    RealTimeRunner(double time_scale, const std::function<void(App&)>& register_scenes);
    ~RealTimeRunner();
    RealTimeRunner(const RealTimeRunner&) = delete;
    RealTimeRunner& operator=(const RealTimeRunner&) = delete;

    App& GetApp() { return *m_app; }
    const engine::Clock& GameClock() const { return m_clock; }

    // Loads the first scene.
    [[nodiscard]] engine::Result<void> Start(int build_index);

    enum class End { Quit, TimeLimit };
    // Runs frames until the app asks to quit or the real-time `deadline` passes.
    End Run(std::optional<std::chrono::steady_clock::time_point> deadline);

    // The longest sleep with nothing due, in real time.
    static constexpr std::chrono::milliseconds kIdleWake{250};
    static constexpr std::chrono::microseconds kFrameInterval{16667};

private:
    // How long to sleep after a frame that started at `frame_start`.
    std::chrono::steady_clock::duration SleepAfter(std::chrono::steady_clock::time_point frame_start);

    engine::RealClock m_base;
    engine::ScaledClock m_clock;
    double m_scale;
    std::unique_ptr<App> m_app;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_posted = false;
};

} // namespace vexo::app
