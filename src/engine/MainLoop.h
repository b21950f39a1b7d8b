// The main loop: once per frame it reads the clock, runs what other threads posted, runs due
// timers and routine waits, the fixed steps of the game clock, and the frame handlers.
#pragma once

#include "Clock.h"
#include "Dispatcher.h"
#include "Lifetime.h"
#include "RoutineScheduler.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace vexo::engine {

struct FrameInfo {
    std::uint64_t index = 0; // 1 for the first frame
    Duration delta{};        // time since the previous frame (zero for the first)
    TimePoint now{};
    double DeltaSeconds() const { return ToSeconds(delta); }
};

struct LoopOptions {
    // Frame length of Advance() and the target frame time of Run().
    Duration frame_step = std::chrono::nanoseconds(16'666'667);
    // Step of the fixed game clock (FixedStep handlers run once per elapsed step).
    Duration fixed_step = std::chrono::milliseconds(20);
    // Fixed steps run at most this many times in one frame; the rest of the backlog is dropped.
    int max_fixed_steps_per_frame = 8;
};

using HandlerId = std::uint64_t;

class MainLoop {
public:
    // The clock must outlive the loop.
    explicit MainLoop(Clock& clock, LoopOptions options = {});
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    Clock& GetClock() { return m_clock; }
    Dispatcher& GetDispatcher() { return m_dispatcher; }
    RoutineScheduler& Scheduler() { return m_scheduler; }
    const LoopOptions& Options() const { return m_options; }

    // Runs `handler` once per frame (after routines) while `owner` lives.
    HandlerId OnFrame(const LifetimeToken& owner, std::function<void(const FrameInfo&)> handler);
    HandlerId OnFrame(const Lifetime& owner, std::function<void(const FrameInfo&)> handler) {
        return OnFrame(owner.Token(), std::move(handler));
    }
    // Runs `handler` once per fixed step of the game clock while `owner` lives.
    HandlerId OnFixedStep(const LifetimeToken& owner, std::function<void(Duration step)> handler);
    HandlerId OnFixedStep(const Lifetime& owner, std::function<void(Duration step)> handler) {
        return OnFixedStep(owner.Token(), std::move(handler));
    }
    void RemoveHandler(HandlerId id);
    // A frame handler that animates by itself (a pulse computed from the frame time) asks in
    // every frame it animates for the frames a second it needs next; a handler that stops
    // asking gets no more frames for it.
    void RequestFrameRate(int frames_per_second);
    // The highest rate asked for during the last frame (0: none).
    int RequestedFrameRate() const { return m_requested_frame_rate; }
    // Where exceptions escaping timers, posted tasks, routines and handlers are reported; the
    // loop catches them and goes on. Default: standard error.
    void SetErrorHandler(ErrorHandler handler);

    // One frame: dispatcher, due timers, next-frame routines, fixed steps, frame handlers.
    void RunFrame();
    // Tests (manual clock only): runs frames of `frame_step` until `total` has passed; every
    // timer, wait and delayed call inside the window runs at its due time, in order.
    void Advance(Duration total);
    void Advance(double seconds) { Advance(Seconds(seconds)); }
    // Runs frames paced to `frame_step` of real time until Quit(); `after_frame` (e.g. the
    // renderer) runs after each frame.
    void Run(const std::function<void()>& after_frame = {});
    void Quit() { m_quit = true; }
    bool QuitRequested() const { return m_quit; }

    std::uint64_t FrameCount() const { return m_frame.index; }
    // Length of the last frame (the game's frame delta).
    Duration FrameTime() const { return m_frame.delta; }
    // Time of the fixed game clock: a whole number of fixed steps.
    Duration GameTime() const { return m_game_time; }

private:
    template <class Fn> struct Handler {
        HandlerId id;
        LifetimeToken owner;
        Fn fn;
    };
    void RunFixedSteps();
    template <class List, class... Args> void RunHandlers(List& list, const Args&... args);

    Clock& m_clock;
    LoopOptions m_options;
    Dispatcher m_dispatcher;
    RoutineScheduler m_scheduler;
    std::deque<Handler<std::function<void(const FrameInfo&)>>> m_frame_handlers;
    std::deque<Handler<std::function<void(Duration)>>> m_fixed_handlers;
    HandlerId m_next_handler = 1;
    FrameInfo m_frame;
    bool m_started = false;
    Duration m_fixed_backlog{};
    Duration m_game_time{};
    bool m_quit = false;
    int m_requested_frame_rate = 0;
    ErrorHandler m_error_handler;
};

} // namespace vexo::engine
