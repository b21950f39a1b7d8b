// The frame pump.
#include "MainLoop.h"

#include "FrameRate.h"

#include <algorithm>
#include <cassert>
#include <thread>

namespace vexo::engine {

// Ties the clock, dispatcher, routine scheduler and two handler lists into one frame. Run and
// Advance both go through RunFrame and differ in pacing: Run sleeps in real time, Advance moves a
// ManualClock by hand. Each handler carries its owner's token; a dead token makes it skipped at
// once and erased at the end of the frame.
MainLoop::MainLoop(Clock& clock, LoopOptions options)
    : m_clock(clock)
    , m_options(options)
    , m_scheduler(clock) {
    assert(m_options.frame_step > Duration::zero() && "a frame must last some time");
    assert(m_options.fixed_step > Duration::zero() && "a fixed step must last some time");
}

MainLoop::~MainLoop() {
    m_dispatcher.Close();
    // Routines go before the handlers and the dispatcher they may reference.
    m_scheduler.StopEverything();
}

HandlerId MainLoop::OnFrame(const LifetimeToken& owner, std::function<void(const FrameInfo&)> handler) {
    // Both lists draw from one counter, so an id names a single handler and RemoveHandler can
    // search both.
    const HandlerId id = m_next_handler++;
    m_frame_handlers.push_back({id, owner, std::move(handler)});
    return id;
}

HandlerId MainLoop::OnFixedStep(const LifetimeToken& owner, std::function<void(Duration)> handler) {
    const HandlerId id = m_next_handler++;
    m_fixed_handlers.push_back({id, owner, std::move(handler)});
    return id;
}

void MainLoop::SetErrorHandler(ErrorHandler handler) {
    m_error_handler = handler;
    m_dispatcher.SetErrorHandler(handler);
    m_clock.SetErrorHandler(handler);
    m_scheduler.SetErrorHandler(std::move(handler));
}

void MainLoop::RemoveHandler(HandlerId id) {
    // Only marked here: the list may be running right now; the frame sweeps it afterwards.
    for (auto& handler : m_frame_handlers) {
        if (handler.id == id) {
            // An empty token is never alive, so the handler is skipped even later in the current
            // round.
            handler.owner = {};
        }
    }
    for (auto& handler : m_fixed_handlers) {
        if (handler.id == id) {
            handler.owner = {};
        }
    }
}

template <class List, class... Args> void MainLoop::RunHandlers(List& list, const Args&... args) {
    // Handlers added while running wait for the next round (the deque keeps references valid).
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto& handler = list[i];
        // Checked right before each call, since an earlier handler in the same round may have
        // ended this owner.
        if (handler.owner.Alive() && handler.fn) {
            RunCatching(
                "frame handler", [&] { handler.fn(args...); }, m_error_handler);
        }
    }
}

void MainLoop::RunFixedSteps() {
    // Time left over carries to the next frame: 50 ms with a 20 ms step runs two steps and keeps
    // 10 ms.
    m_fixed_backlog += m_frame.delta;
    int steps = 0;
    while (m_fixed_backlog >= m_options.fixed_step && steps < m_options.max_fixed_steps_per_frame) {
        m_fixed_backlog -= m_options.fixed_step;
        m_game_time += m_options.fixed_step;
        ++steps;
        RunHandlers(m_fixed_handlers, m_options.fixed_step);
    }
    if (m_fixed_backlog >= m_options.fixed_step) {
        // A long stall: the game clock skips what it cannot catch up with.
        m_fixed_backlog = Duration(m_fixed_backlog.count() % m_options.fixed_step.count());
    }
}

void MainLoop::RunFrame() {
    const TimePoint now = m_clock.Now();
    m_frame.delta = m_started ? now - m_frame.now : Duration::zero();
    m_frame.now = now;
    ++m_frame.index;
    m_started = true;
    // Cleared before anything runs, so a rate lasts only if it is asked for again in this frame.
    m_requested_frame_rate = 0;

    m_dispatcher.Drain();
    m_clock.RunDueTimers();
    m_scheduler.RunFrame();
    RunFixedSteps();
    RunHandlers(m_frame_handlers, m_frame);

    // Swept after both lists have run, so no handler is destroyed while it is being called.
    std::erase_if(m_frame_handlers, [](const auto& h) { return !h.owner.Alive(); });
    std::erase_if(m_fixed_handlers, [](const auto& h) { return !h.owner.Alive(); });
}

void MainLoop::RequestFrameRate(int frames_per_second) {
    m_requested_frame_rate =
        std::max(m_requested_frame_rate, std::clamp(frames_per_second, 0, kMotionFrameRate));
}

void MainLoop::Advance(Duration total) {
    auto* manual = dynamic_cast<ManualClock*>(&m_clock);
    assert(manual && "MainLoop::Advance needs a ManualClock");
    if (!manual) {
        return;
    }
    if (total <= Duration::zero()) {
        manual->Advance(Duration::zero());
        return;
    }
    Duration remaining = total;
    while (remaining > Duration::zero()) {
        // The last frame may be shorter: 40 ms at the default step gives two full frames and one
        // of about 6.7 ms.
        const Duration step = std::min(m_options.frame_step, remaining);
        manual->Advance(step);
        RunFrame();
        remaining -= step;
    }
}

void MainLoop::Run(const std::function<void()>& after_frame) {
    m_quit = false;
    while (!m_quit) {
        const auto frame_start = std::chrono::steady_clock::now();
        RunFrame();
        if (after_frame) {
            after_frame();
        }
        // Counted from the start of the frame, so work time is part of it; an overlong frame does
        // not sleep.
        std::this_thread::sleep_until(frame_start + m_options.frame_step);
    }
}

} // namespace vexo::engine
