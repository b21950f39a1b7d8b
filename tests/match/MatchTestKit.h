#pragma once
// A headless offline match for tests: the layout under a canvas node, the controller on a
// main loop driven by the manual clock (which advances the tweens once a frame, as the app
// does), the sound player recording into memory, and helpers that tap the dice, tokens and
// value buttons by node name.

#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "match/GameManager.h"
#include "match/MatchLayout.h"
#include "match/SoundManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexo::match::testkit {

struct PlayRecord {
    std::string source;
    std::string clip;
    float volume = 1;
    bool loop = false;
    double at = 0;
};

class RecordingOutput : public SoundOutput {
public:
    explicit RecordingOutput(const engine::Clock& clock)
        : m_clock(clock) {}
    void Play(const AudioSource& s) override {
        plays.push_back(
            {s.name, s.clip, s.volume, s.loop, engine::ToSeconds(m_clock.Now().time_since_epoch())});
    }
    void Pause(const AudioSource& s) override { pauses.push_back(s.name); }
    void SetVolume(const AudioSource& s) override { volumes.push_back({s.name, s.clip, s.volume}); }
    void SetGlobalVolume(float v) override { global = v; }

    [[nodiscard]] int Count(const std::string& clip) const {
        int n = 0;
        for (const auto& p : plays) {
            n += p.clip == clip ? 1 : 0;
        }
        return n;
    }

    std::vector<PlayRecord> plays;
    std::vector<std::string> pauses;
    std::vector<PlayRecord> volumes;
    float global = 1;

private:
    const engine::Clock& m_clock;
};

struct Results {
    bool shown = false;
    std::vector<int> winners;
    int local = -1;
    int count = 0;
    std::string reason;
};

// The lobby's choice of seats and opponents.
inline MatchSetup Seats(int players, bool computer, std::uint64_t seed = 1) {
    MatchSetup s;
    s.no_of_player = players;
    s.against_computer = computer;
    s.seed = seed;
    return s;
}

class MatchKit {
public:
    explicit MatchKit(MatchSetup setup, bool testing_dice = false, int expected = 1)
        : loop(clock)
        , output(clock)
        , sound(std::make_unique<SoundManager>(output, loop.Scheduler(), nullptr)) {
        tweens.SetClock(&clock);
        loop.OnFrame(frames, [this](const engine::FrameInfo& frame) { tweens.Update(frame.delta); });
        root.SetSize({1080, 1920});
        BuildMatchLayout(root);
        services.show_results = [this](const std::vector<int>& w, int local, const std::array<PlayerUI, 4>&,
                                       int n) {
            results.shown = true;
            results.winners = w;
            results.local = local;
            results.count = n;
            if (on_results) {
                on_results(w, local, game->View().UIPlayer, n);
            }
        };
        services.show_end_reason = [this](const std::string& reason) {
            results.reason = reason;
            if (on_end_reason) {
                on_end_reason(reason);
            }
        };
        services.load_scene = [this](int scene) { loaded_scene = scene; };
        Build(setup, testing_dice, expected);
    }

    // A new controller on the same layout, after the old one (if any) is destroyed. Its log
    // lines are kept in `logged`, tagged with the number of the build that wrote them.
    void Build(MatchSetup setup, bool testing_dice = false, int expected = 1) {
        game.reset();
        const int build = builds++;
        MatchServices with_log = services;
        with_log.log = [this, build](const std::string& line) { logged.push_back({build, line}); };
        game = std::make_unique<GameManager>(loop, tweens, root, sound.get(), with_log, setup);
        game->rules.TestingDice = testing_dice;
        game->rules.ExpactedDice = expected;
    }

    void Run(double seconds) { loop.Advance(seconds); }
    [[nodiscard]] double Now() const { return engine::ToSeconds(clock.Now().time_since_epoch()); }

    engine::Button* ButtonNamed(const std::string& name) { return root.FindAs<engine::Button>(name); }
    bool Tap(const std::string& name) {
        engine::Button* b = ButtonNamed(name);
        return b != nullptr && b->Click();
    }
    bool DiceReady(int seat) {
        engine::Button* d = ButtonNamed("Dice_" + std::to_string(seat));
        return d != nullptr && d->ActiveInHierarchy() && d->Interactable();
    }
    bool TapDice(int seat) { return DiceReady(seat) && Tap("Dice_" + std::to_string(seat)); }
    bool TapToken(int seat, int token) {
        return Tap("Token_" + std::to_string(seat) + "_" + std::to_string(token));
    }
    bool PopupOpen() { return game->View().ValueSelectionPanel->ActiveSelf(); }

    // Runs until the start sequence has handed the first turn out.
    void StartMatch() { Run(3.3); }

    engine::ManualClock clock;
    engine::MainLoop loop;
    engine::TweenManager tweens;
    RecordingOutput output;
    std::unique_ptr<SoundManager> sound;
    engine::Node root{"MatchRoot"};
    Results results;
    int loaded_scene = -1;
    // Also told of the result, e.g. the results screen under test.
    std::function<void(const std::vector<int>&, int, const std::array<PlayerUI, 4>&, int)> on_results;
    std::function<void(const std::string&)> on_end_reason;
    MatchServices services;
    struct LogLine {
        int build = 0;
        std::string line;
    };
    std::vector<LogLine> logged;
    int builds = 0;
    std::unique_ptr<GameManager> game;
    // Ends the tween update before the members it reads.
    engine::Lifetime frames;
};

} // namespace vexo::match::testkit
