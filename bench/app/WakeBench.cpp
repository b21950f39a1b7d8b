// How soon a window asleep in its event wait runs the frame for work another thread posted:
// from the post to the end of the frame that ran it. The window is idle before each post, so
// only the wake-up can end its wait.
#include "app/vexo/App.h"
#include "app/vexo/desktop/SdlFrontEnd.h"
#include "engine/Text.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

class Still : public vexo::engine::SceneController {};

void OneStillScene(vexo::app::App& app) {
    app.RegisterScene(0, "still", [](vexo::engine::Scene& scene) -> vexo::engine::Result<void> {
        scene.Root().Add<vexo::engine::Text>("Label", "hello");
        scene.AddController<Still>();
        return vexo::engine::Ok();
    });
}

void BM_PostWakesTheIdleWindow(benchmark::State& state) {
    // Without a display, SDL's dummy video driver (which polls its queue every millisecond);
    // under X the window really sleeps until the wake-up event.
    if (std::getenv("DISPLAY") == nullptr) {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    vexo::app::desktop::SdlFrontEnd window({.idle_wake_seconds = 30}, &OneStillScene);
    if (auto opened = window.Open(); !opened) {
        state.SkipWithError(opened.ErrorMessage().c_str());
        return;
    }
    while (window.Frame() || window.GetApp().NeedsFrames()) {
    }
    auto& dispatcher = window.GetApp().Loop().GetDispatcher();
    for (auto _ : state) {
        std::atomic<bool> ran{false};
        Steady::time_point posted_at;
        std::thread network([&] {
            // Longer than a frame: the main thread is asleep in its wait and its last frame is
            // old enough that the 60-a-second cap does not hold the next one back.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            posted_at = Steady::now();
            dispatcher.Post([&ran] { ran = true; });
        });
        while (!ran) {
            (void)window.WaitForNextFrame();
            window.Frame();
        }
        const auto done = Steady::now();
        network.join();
        state.SetIterationTime(std::chrono::duration<double>(done - posted_at).count());
    }
}
BENCHMARK(BM_PostWakesTheIdleWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

} // namespace

BENCHMARK_MAIN();
