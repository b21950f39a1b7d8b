// Frame time of the offline match scene with the software renderer at a 540 x 960 output,
// sampled while tokens walk, and the peak resident memory of a whole match. The computer
// plays three seats; the bench taps for seat 0. With `--shots DIR` it also writes PNGs of
// the match start, a pulsing token, an open value popup, a capture in progress and the
// results screen.
// A second bench times a tap on the dice to the first frame that shows it.

#include "MemoryOutput.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "engine/Button.h"
#include "match/GameManager.h"
#include "shell/TitleScreen.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using vexo::app::HeadlessRunner;
using vexo::match::GameManager;

std::string g_shots;

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One rendering context: a software renderer drawing into a surface in memory.
struct Output : vexo::bench::MemoryOutput {
    Output(int w, int h)
        : MemoryOutput(w, h) {}
    void Save(const std::string& name) const {
        if (g_shots.empty()) {
            return;
        }
        const std::string file = g_shots + "/" + name + ".png";
        if (IMG_SavePNG(surface, file.c_str()) != 0) {
            std::fprintf(stderr, "bench: cannot write %s\n", file.c_str());
        }
    }
};

// The person's move for seat 0: the dice, a value button, or a pulsing token.
void TapForSeatZero(GameManager& game) {
    if (game.rules.CurrentTurn != 0 || game.ResultsShown()) {
        return;
    }
    if (game.View().ValueSelectionPanel->ActiveSelf()) {
        for (auto* b : game.View().dbuttons) {
            if (b->ActiveSelf() && b->Interactable()) {
                b->Click();
                return;
            }
        }
    }
    auto* dice = game.View().UIPlayer[0].DiceImage;
    if (dice->ActiveInHierarchy() && dice->Interactable()) {
        dice->Click();
        return;
    }
    for (int t = 3; t >= 0; --t) {
        if (game.TokenPulsing(0, t)) {
            game.TokenButton(0, t)->Click();
            return;
        }
    }
}

// A token of seat 0 that pulses for the person's tap; -1 when none does.
int PulsingToken(const GameManager& game) {
    if (game.rules.CurrentTurn != 0) {
        return -1;
    }
    for (int t = 0; t < 4; ++t) {
        if (game.View().TokenTappable(0, t)) {
            return t;
        }
    }
    return -1;
}

bool CaptureInProgress(GameManager& game) {
    // A victim walking back: a token of another seat than the mover's lifted into TopUI.
    for (std::size_t k = 0; k < game.View().TopUI->ChildCount(); ++k) {
        const std::string& name = game.View().TopUI->Child(k)->Name();
        if (name.size() > 6 && name[6] - '0' != game.rules.CurrentTurn &&
            game.View().TopUI->Child(k)->ActiveSelf()) {
            return true;
        }
    }
    return false;
}

// The offline match on the whole app, its sprites rasterised by `draw` as the window does,
// once its start sequence has handed out the first turn; null when the scene does not start.
std::unique_ptr<HeadlessRunner> StartedMatch(vexo::app::desktop::SdlRenderer& draw) {
    auto runner = std::make_unique<HeadlessRunner>(&vexo::app::RegisterGameScenes);
    runner->GetApp().Scenes().SetPreloader(
        [&draw](const std::string& sprite, vexo::engine::Vec2 size) { draw.Preload(sprite, size); });
    if (!runner->Start(2)) {
        return nullptr;
    }
    runner->Advance(3.5);
    return runner;
}

void BM_MatchFrameDuringWalks(benchmark::State& state) {
    vexo::shell::TitleScreen::NoOfPlayer = 4;
    vexo::shell::TitleScreen::GameMode = vexo::shell::TitleScreen::GAMEMODE::AIMODE;
    vexo::shell::TitleScreen::LocalColor = 0;
    Output out(540, 960);
    if (!out.Ok()) {
        state.SkipWithError("no software renderer");
        return;
    }
    std::vector<double> walk_frames_ms;
    bool popup_shot = false;
    bool capture_shot = false;
    bool pulse_shot = false;
    for (auto _ : state) {
        vexo::app::desktop::SdlRenderer draw(out.renderer);
        std::unique_ptr<HeadlessRunner> started = StartedMatch(draw);
        if (!started) {
            state.SkipWithError("scene 2 did not start");
            return;
        }
        HeadlessRunner& runner = *started;
        draw.Draw(runner.GetApp().DrawRoots(), 540, 960);
        out.Save("match_start");
        GameManager* game = GameManager::Instance;
        // A whole match: frames of 1/60 s, drawn only while something walks (and at shots).
        for (int frame = 0; frame < 60 * 60 * 120 && game != nullptr && !game->ResultsShown(); ++frame) {
            // The first pulsing token of seat 0 is left to grow to its peak for a picture.
            const int pulsing = PulsingToken(*game);
            if (!pulse_shot && pulsing >= 0) {
                if (game->TokenButton(0, pulsing)->Scale().x > 1 + 0.9f * 0.25f) {
                    pulse_shot = true;
                    draw.Draw(runner.GetApp().DrawRoots(), 540, 960);
                    out.Save("pulse");
                }
                runner.Step();
                continue;
            }
            TapForSeatZero(*game);
            const bool walking = game->MoveInProgress;
            const auto t0 = std::chrono::steady_clock::now();
            runner.Step();
            if (walking) {
                draw.Draw(runner.GetApp().DrawRoots(), 540, 960);
                const auto t1 = std::chrono::steady_clock::now();
                walk_frames_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
            if (!popup_shot && game->View().ValueSelectionPanel->ActiveSelf()) {
                popup_shot = true;
                draw.Draw(runner.GetApp().DrawRoots(), 540, 960);
                out.Save("value_popup");
            }
            if (!capture_shot && CaptureInProgress(*game)) {
                capture_shot = true;
                draw.Draw(runner.GetApp().DrawRoots(), 540, 960);
                out.Save("capture");
            }
            game = GameManager::Instance;
        }
        runner.Advance(1);
        draw.Draw(runner.GetApp().DrawRoots(), 540, 960);
        out.Save("results");
    }
    if (walk_frames_ms.empty()) {
        state.SkipWithError("no walk was drawn");
        return;
    }
    std::sort(walk_frames_ms.begin(), walk_frames_ms.end());
    auto at = [&](double q) {
        return walk_frames_ms[static_cast<std::size_t>(q * (walk_frames_ms.size() - 1))];
    };
    state.counters["walk_frames"] = static_cast<double>(walk_frames_ms.size());
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_MatchFrameDuringWalks)->Iterations(1)->Unit(benchmark::kSecond);

// The dice's square on the output, in pixels, with room for the punch that follows a tap.
SDL_Rect DiceArea(const vexo::engine::Node& dice, int w, int h) {
    const vexo::engine::Vec2 centre = dice.WorldPosition();
    const float sx = static_cast<float>(w) / 1080;
    const float sy = static_cast<float>(h) / 1920;
    const float half = dice.Size().x;
    const int x = static_cast<int>((centre.x - half + 540) * sx);
    const int y = static_cast<int>((960 - centre.y - half) * sy);
    const int side_x = static_cast<int>(2 * half * sx);
    const int side_y = static_cast<int>(2 * half * sy);
    SDL_Rect area{std::max(0, x), std::max(0, y), side_x, side_y};
    area.w = std::min(area.w, w - area.x);
    area.h = std::min(area.h, h - area.y);
    return area;
}

std::vector<std::uint32_t> Pixels(const SDL_Surface& surface, const SDL_Rect& area) {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h));
    for (int y = area.y; y < area.y + area.h; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface.pixels) +
                                                   static_cast<std::ptrdiff_t>(y) * surface.pitch);
        out.insert(out.end(), row + area.x, row + area.x + area.w);
    }
    return out;
}

// From a tap on the dice, through the input path, to the end of the first drawn frame in
// which the dice's pixels changed: the frame that reads the tap, draws it, and the frames
// after when that one showed nothing new. Pass-and-play, two seats: every roll is a tap.
// The time a window waits for its next frame (up to one frame interval) comes on top.
void BM_DiceTapToFeedback(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 16 / 9;
    vexo::shell::TitleScreen::NoOfPlayer = 2;
    vexo::shell::TitleScreen::GameMode = vexo::shell::TitleScreen::GAMEMODE::LOCAL;
    vexo::shell::TitleScreen::LocalColor = 0;
    Output out(w, h);
    if (!out.Ok()) {
        state.SkipWithError("no software renderer");
        return;
    }
    std::vector<double> latency_ms;
    int frames_to_change_max = 0;
    for (auto _ : state) {
        vexo::app::desktop::SdlRenderer draw(out.renderer);
        std::unique_ptr<HeadlessRunner> started = StartedMatch(draw);
        if (!started) {
            state.SkipWithError("scene 2 did not start");
            return;
        }
        HeadlessRunner& runner = *started;
        for (int sample = 0; sample < 200; ++sample) {
            GameManager* game = GameManager::Instance;
            if (game == nullptr || game->ResultsShown()) {
                break;
            }
            const int seat = game->rules.CurrentTurn;
            const std::string name = "Dice_" + std::to_string(seat);
            if (!runner.RunUntil([&] { return game->View().DiceTappable(seat) || game->ResultsShown(); },
                                 60 * 60)) {
                break;
            }
            if (game->ResultsShown()) {
                break;
            }
            // The picture on screen when the finger lands.
            draw.Draw(runner.GetApp().DrawRoots(), w, h);
            const SDL_Rect area = DiceArea(*game->View().UIPlayer[seat].DiceImage, w, h);
            const std::vector<std::uint32_t> before = Pixels(*out.surface, area);
            const auto t0 = std::chrono::steady_clock::now();
            if (!runner.Tap(name)) {
                state.SkipWithError("the dice did not take the tap");
                return;
            }
            int frames = 1;
            draw.Draw(runner.GetApp().DrawRoots(), w, h);
            while (Pixels(*out.surface, area) == before && frames < 60) {
                runner.Step();
                draw.Draw(runner.GetApp().DrawRoots(), w, h);
                ++frames;
            }
            const auto t1 = std::chrono::steady_clock::now();
            latency_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            frames_to_change_max = std::max(frames_to_change_max, frames);
            // Play the turn out as a person would: a pulsing token, then a value button.
            runner.RunUntil(
                [&] {
                    if (game->ResultsShown()) {
                        return true;
                    }
                    if (game->View().PopupOpen()) {
                        for (auto* b : game->View().dbuttons) {
                            if (b->ActiveSelf() && b->Interactable()) {
                                b->Click();
                                return false;
                            }
                        }
                    }
                    for (int t = 3; t >= 0; --t) {
                        if (game->View().TokenTappable(game->rules.CurrentTurn, t)) {
                            game->TokenButton(game->rules.CurrentTurn, t)->Click();
                            return false;
                        }
                    }
                    return game->View().DiceTappable(game->rules.CurrentTurn);
                },
                60 * 60);
        }
    }
    if (latency_ms.empty()) {
        state.SkipWithError("no tap was measured");
        return;
    }
    std::sort(latency_ms.begin(), latency_ms.end());
    auto at = [&](double q) { return latency_ms[static_cast<std::size_t>(q * (latency_ms.size() - 1))]; };
    state.counters["taps"] = static_cast<double>(latency_ms.size());
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latency_ms.back();
    state.counters["frames_to_change_max"] = frames_to_change_max;
}
BENCHMARK(BM_DiceTapToFeedback)->Arg(540)->Arg(1080)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--shots") {
            g_shots = argv[i + 1];
        }
    }
    if (SDL_Init(0) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "bench: SDL did not start: %s\n", SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    IMG_Quit();
    TTF_Quit();
    SDL_Quit();
    return 0;
}
