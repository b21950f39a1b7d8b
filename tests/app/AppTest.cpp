// The app object's frame bookkeeping: what tells the window to draw, to keep drawing, or to
// sleep until the next timer.
#include "app/vexo/HeadlessRunner.h"
#include "engine/FrameRate.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace vexo::app {
namespace {

// Drives an app headless on a clock the tests move and checks three of its answers: whether it
// needs frames, when its next timer is due, and whether its revision changed. The first fixture
// starts scene 0 of two equal scenes and steps past start-up, so its tests begin at rest. The
// second adds a loop that sleeps and wakes by those answers and returns the moments of the frames
// it drew, which the tests then count or search. The last test reports window changes between
// frames and compares them with what a scene controller saw in its updates.
class Still : public engine::SceneController {};

// Both indexes get the same content, built by the same steps, so a switch from scene 0 to scene 1
// tests a revision that must move although the two trees are alike.
void TwoStillScenes(App& app) {
    for (int index = 0; index < 2; ++index) {
        app.RegisterScene(index, "still" + std::to_string(index),
                          [](engine::Scene& scene) -> engine::Result<void> {
                              scene.Root().Add<engine::Text>("Label", "hello");
                              scene.AddController<Still>();
                              return engine::Ok();
                          });
    }
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp also skips the test body, so no test goes on with an app that
        // did not start.
        ASSERT_TRUE(runner.Start(0));
        // These frames use up the start-up work; the tests rely on it, since several of them
        // expect NeedsFrames to be false until they change something.
        runner.Step(2);
    }
    App& app() { return runner.GetApp(); }
    HeadlessRunner runner{&TwoStillScenes};
};

TEST_F(AppTest, StillSceneNeedsNoFramesAndKeepsItsRevision) {
    EXPECT_FALSE(app().NeedsFrames());
    const auto revision = app().Revision();
    runner.Step(10);
    EXPECT_EQ(app().Revision(), revision) << "nothing changed, nothing to draw";
    EXPECT_FALSE(app().NextTimerDue().has_value());
}

TEST_F(AppTest, ChangesMoveTheRevision) {
    auto revision = app().Revision();
    // The cast checks nothing at run time: it holds because TwoStillScenes adds Label as an
    // engine::Text.
    static_cast<engine::Text*>(runner.Find("Label"))->SetText("changed");
    EXPECT_NE(app().Revision(), revision);
    // The baseline is read again before each change. Compared with the first reading, the later
    // checks would pass on the SetText alone.
    revision = app().Revision();
    app().Scenes().PersistentRoot().Add<engine::Node>("Toast");
    EXPECT_NE(app().Revision(), revision) << "the overlay above the scene counts too";
    revision = app().Revision();
    ASSERT_TRUE(app().Scenes().LoadScene(1));
    runner.Step();
    EXPECT_NE(app().Revision(), revision) << "a new scene is a change even with equal counters";
}

TEST_F(AppTest, TweensRoutinesAndInputAskForFrames) {
    engine::Node* label = runner.Find("Label");
    app().Tweens().Fade(*label, 0, 0.5f);
    EXPECT_TRUE(app().NeedsFrames());
    runner.Advance(0.6);
    EXPECT_FALSE(app().NeedsFrames()) << "the tween ended";

    engine::Lifetime owner;
    // The lambda is called on the spot and destroyed at the end of this statement, while the
    // coroutine lives on. That works because it captures nothing and keeps its counter in the
    // coroutine frame; a captured variable would be read from a destroyed closure after the first
    // wait.
    app().Loop().Scheduler().StartRoutine(owner, []() -> engine::Routine {
        for (int i = 0; i < 3; ++i) {
            co_await engine::NextFrame();
        }
    }());
    EXPECT_TRUE(app().NeedsFrames());
    // The routine waits for three frames, so four steps leave it finished.
    runner.Step(4);
    EXPECT_FALSE(app().NeedsFrames());

    app().Input().Push(engine::KeyDown{engine::KeyCode::Back});
    EXPECT_TRUE(app().NeedsFrames());
    runner.Step();
    EXPECT_FALSE(app().NeedsFrames());
}

TEST_F(AppTest, WaitingRoutinesNameTheNextWakeUp) {
    engine::Lifetime owner;
    bool ran = false;
    // The due time is compared for exact equality with this reading, so nothing before that check
    // may move the clock.
    const auto now = app().GetClock().Now();
    app().Loop().Scheduler().LateCall(owner, 5.0, [&ran] { ran = true; });
    EXPECT_FALSE(app().NeedsFrames()) << "a timer needs no frames until it is due";
    ASSERT_TRUE(app().NextTimerDue().has_value());
    EXPECT_EQ(*app().NextTimerDue() - now, engine::Seconds(5.0));
    runner.Advance(5.1);
    EXPECT_TRUE(ran);
}

TEST_F(AppTest, WorkPostedFromAnotherThreadAsksForAFrame) {
    bool ran = false;
    std::thread network([this, &ran] { app().Loop().GetDispatcher().Post([&ran] { ran = true; }); });
    // The join puts the post before the check, and the plain bool needs no lock because the posted
    // closure runs in the frame stepped below.
    network.join();
    EXPECT_TRUE(app().NeedsFrames()) << "a window asleep must run the frame that drains the post";
    runner.Step();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(app().NeedsFrames());
}

// Runs the app on the manual clock as the window does: sleeps for as long as NextFrameWait
// says (or until `input_at`, when input arrives and the wait is worked out again), runs a frame
// and draws it when the revision moved. Returns the moments of the frames drawn, in seconds.
class AppPacingTest : public AppTest {
protected:
    // Each pass works out the wake-up time afresh, then one of three things happens: the input
    // comes first and the pass starts over, the end comes first and the loop returns, or a frame
    // runs. The clock jumps straight to the chosen moment, so no real time is spent sleeping.
    std::vector<double> RunLikeTheWindow(double seconds, std::optional<double> input_at = std::nullopt) {
        engine::ManualClock& clock = runner.Clock();
        const engine::TimePoint end = clock.Now() + engine::Seconds(seconds);
        std::vector<double> drawn;
        for (;;) {
            std::optional<engine::Duration> until_timer;
            if (auto due = app().NextTimerDue()) {
                // NextTimerDue gives a moment, NextFrameWait takes a length of time. With no timer
                // the optional stays empty.
                until_timer = *due - clock.Now();
            }
            engine::TimePoint wake =
                clock.Now() + engine::NextFrameWait(app().FrameRate(), clock.Now() - m_frame_start,
                                                    until_timer, std::chrono::seconds(1));
            // Strictly later: a wake-up that falls exactly on input_at runs its frame first, and
            // the input arrives in a later pass.
            if (input_at && engine::ToSeconds(wake - m_start) > *input_at) {
                clock.AdvanceTo(m_start + engine::Seconds(*input_at));
                app().Input().Push(engine::KeyDown{engine::KeyCode::Space});
                // The key is pushed once. Without the reset each later wake-up past input_at would
                // take this branch again.
                input_at.reset();
                continue;
            }
            if (wake >= end) {
                clock.AdvanceTo(end);
                return drawn;
            }
            clock.AdvanceTo(wake);
            // Taken before Frame, so the next wait is measured from the start of this frame.
            m_frame_start = clock.Now();
            app().Frame();
            // A frame that leaves the revision alone is run but not counted as drawn.
            if (const auto revision = app().Revision(); revision != m_revision) {
                m_revision = revision;
                drawn.push_back(engine::ToSeconds(clock.Now() - m_start));
            }
        }
    }
    // The window is open at `from` and closed at `to`, so a frame on the border of two adjoining
    // windows counts in one of them.
    static int Within(const std::vector<double>& drawn, double from, double to) {
        return static_cast<int>(
            std::count_if(drawn.begin(), drawn.end(), [&](double t) { return t > from && t <= to; }));
    }

    // Read while the fixture is constructed, after the base's runner exists but before SetUp. Time
    // that passes during the start and its two steps is therefore part of the moments returned.
    engine::TimePoint m_start = runner.Clock().Now();
    engine::TimePoint m_frame_start = m_start;
    std::uint64_t m_revision = 0;
};

TEST_F(AppPacingTest, AmbientAnimationsDrawFewerFramesThanMotion) {
    engine::Node* blink = runner.Find("Label");
    engine::Node* walker = app().Scenes().PersistentRoot().Add<engine::Node>("Walker");
    app()
        .Tweens()
        .Fade(*blink, 0, 4.0f)
        .SetEase(engine::Ease::Linear)
        .SetFrameRate(engine::kAmbientFrameRate);
    engine::Lifetime owner;
    // The walk starts on a timer: the window wakes for it between two frames of the blink.
    app().Loop().Scheduler().LateCall(owner, 1.0, [this, walker] {
        // No SetFrameRate here, unlike the blink: the walk is what raises the window to the full
        // rate.
        app().Tweens().LocalMove(*walker, {500, 0}, 1.0f).SetEase(engine::Ease::Linear);
    });
    const std::vector<double> drawn = RunLikeTheWindow(5.0);
    struct Case {
        const char* name;
        double from;
        double to;
        int expected;
    };
    // The counts are rate times length: 12 in 0.5 s and 24 in 1 s are 24 frames a second, 48 in
    // 0.8 s is 60. The windows keep clear of the walk's start and end, near 1 s and 2 s, and of
    // the fade's end near 4 s.
    const Case cases[] = {
        {"a blink alone", 0.0, 0.5, 12},
        {"a walk with it", 1.1, 1.9, 48},
        {"the blink again", 2.5, 3.5, 24},
        {"nothing animates", 4.2, 5.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One frame either way allows for a frame that falls just across a window's edge.
        EXPECT_NEAR(Within(drawn, c.from, c.to), c.expected, 1);
    }
    EXPECT_EQ(walker->LocalPosition().x, 500);
}

TEST_F(AppPacingTest, InputIsAnsweredInTheNextFrameOfTheFullRate) {
    engine::Node* blink = runner.Find("Label");
    app()
        .Tweens()
        .Fade(*blink, 0, 2.0f)
        .SetEase(engine::Ease::Linear)
        .SetFrameRate(engine::kAmbientFrameRate);
    const double input_at = 0.51;
    const std::vector<double> drawn = RunLikeTheWindow(1.0, input_at);
    const auto next = std::find_if(drawn.begin(), drawn.end(), [&](double t) { return t > input_at; });
    ASSERT_NE(next, drawn.end());
    // The blink alone draws about every 42 ms, while one frame of the full rate is about 17 ms, so
    // sleeping on to the blink's next frame can break this bound. The 1e-9 absorbs rounding.
    EXPECT_LE(*next - input_at, 1.0 / engine::kMotionFrameRate + 1e-9) << "not at the blink's next frame";
    EXPECT_GE(*next - input_at, 0.0);
}

// What a scene sees of the window, frame by frame.
struct WindowSeen {
    bool paused;
    bool focused;
    friend bool operator==(const WindowSeen&, const WindowSeen&) = default;
};

// Lets GoogleTest print a failed comparison in words; it finds the operator through the namespace
// of WindowSeen.
std::ostream& operator<<(std::ostream& out, const WindowSeen& seen) {
    return out << (seen.paused ? "paused" : "running") << "/" << (seen.focused ? "focused" : "unfocused");
}

class WindowWatcher : public engine::SceneController {
public:
    WindowWatcher(App& app, std::vector<WindowSeen>& seen)
        : m_app(app)
        , m_seen(seen) {}
    void Update(float) override {
        const WindowSeen now{m_app.Paused(), m_app.Focused()};
        // Only a state that differs from the last one is kept, so neighbours in the list always
        // differ and idle frames add nothing. The empty check must come first, as back() needs an
        // element.
        if (m_seen.empty() || !(m_seen.back() == now)) {
            m_seen.push_back(now);
        }
    }

private:
    App& m_app;
    std::vector<WindowSeen>& m_seen;
};

TEST(AppWindowStateTest, EveryChangeIsSeenByAFrameInTheOrderReported) {
    enum class Change { Minimise, Restore, LoseFocus, GainFocus };
    struct Case {
        const char* name;
        std::vector<Change> changes; // all reported between two frames
        std::vector<WindowSeen> seen;
    };
    const WindowSeen running{false, true};
    // Minimising is expected to take the focus away too, and Restore alone to bring it back: the
    // first case ends in running without a GainFocus.
    const WindowSeen paused{true, false};
    const WindowSeen unfocused{false, false};
    const Case cases[] = {
        {"minimise and restore between two frames",
         {Change::Minimise, Change::Restore},
         {running, paused, running}},
        {"focus lost, then minimised", {Change::LoseFocus, Change::Minimise}, {running, unfocused, paused}},
        // A focus gained while still minimised shows with the restore, in the same frame.
        {"focus back before the restore",
         {Change::LoseFocus, Change::Minimise, Change::GainFocus, Change::Restore},
         {running, unfocused, paused, running}},
        {"restore, then focus",
         {Change::Minimise, Change::Restore, Change::GainFocus},
         {running, paused, running}},
        {"repeated notices change nothing", {Change::LoseFocus, Change::LoseFocus}, {running, unfocused}},
        {"a notice undone", {Change::LoseFocus, Change::GainFocus}, {running, unfocused, running}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the runner and so destroyed after it, because the watcher in the scene
        // writes here through a reference.
        std::vector<WindowSeen> seen;
        HeadlessRunner runner([&seen](App& app) {
            app.RegisterScene(0, "watch", [&app, &seen](engine::Scene& scene) -> engine::Result<void> {
                scene.AddController<WindowWatcher>(app, seen);
                return engine::Ok();
            });
        });
        ASSERT_TRUE(runner.Start(0));
        // These frames record the leading `running` that each expected list begins with.
        runner.Step(2);
        for (Change change : c.changes) {
            switch (change) {
            case Change::Minimise:
                runner.GetApp().SetPaused(true);
                break;
            case Change::Restore:
                runner.GetApp().SetPaused(false);
                break;
            case Change::LoseFocus:
                runner.GetApp().SetFocused(false);
                break;
            case Change::GainFocus:
                runner.GetApp().SetFocused(true);
                break;
            }
        }
        EXPECT_TRUE(runner.GetApp().NeedsFrames()) << "the changes wait for frames";
        // Allows a frame for each change and one more: the case of four changes gets five steps,
        // though its last two show up together.
        runner.Step(static_cast<int>(c.changes.size()) + 1);
        EXPECT_EQ(seen, c.seen);
        EXPECT_FALSE(runner.GetApp().NeedsFrames());
    }
}

} // namespace
} // namespace vexo::app
