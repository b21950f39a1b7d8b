// Scene loading on the manual clock: immediate and background loads, activation held at 0.9,
// and a scene change ending the old scene's controllers, routines and tweens.
#include "engine/SceneManager.h"

#include "engine/Image.h"
#include "engine/MainLoop.h"
#include "engine/Text.h"
#include "engine/Tween.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// Kept outside the controller so that a test can still read the results after the scene change has
// destroyed it.
struct Counters {
    int started = 0;
    int destroyed = 0;
    int ticks = 0;      // routine steps
    int late_calls = 0; // delayed calls that ran
};

// Leaves something pending of each kind, an endless routine and a delayed call, so a test can tell
// whether a scene change ended both.
class Ticker : public SceneController {
public:
    explicit Ticker(Counters& counters)
        : m_counters(counters) {}
    ~Ticker() override { ++m_counters.destroyed; }
    void Start() override {
        ++m_counters.started;
        StartRoutine(Tick());
        // The call captures `this`, so it must be dropped together with the controller, never run
        // after it.
        LateCall(5.0, [this] { ++m_counters.late_calls; });
    }

private:
    Routine Tick() {
        // Has no exit of its own: it ends only when the routine is stopped.
        for (;;) {
            co_await Wait(0.1);
            ++m_counters.ticks;
        }
    }
    Counters& m_counters;
};

class SceneManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One callback drives both managers from the loop's frame, the scenes before the tweens.
        loop.OnFrame(alive.Token(), [this](const FrameInfo& f) {
            scenes.Update(static_cast<float>(ToSeconds(f.delta)));
            tweens.Update(f.delta);
        });
        for (int index = 0; index < 3; ++index) {
            scenes.Register(
                index, "scene" + std::to_string(index), [this, index](Scene& scene) -> Result<void> {
                    ++builds;
                    auto* art = scene.Root().Add<Image>("Art" + std::to_string(index));
                    // The count is read when the scene is built, so a test may change
                    // `art_per_scene` after SetUp as long as it does so before the load.
                    for (int i = 0; i < art_per_scene; ++i) {
                        art->Add<Image>("Piece" + std::to_string(i), "art/piece" + std::to_string(i));
                    }
                    scene.AddController<Ticker>(counters[index]);
                    return Ok();
                });
        }
        scenes.SetPreloader([this](const std::string& sprite, Vec2) { preloaded.push_back(sprite); });
    }
    // Advances by exactly one frame step, which lets the tests count loading work frame by frame.
    void Frame() { loop.Advance(loop.Options().frame_step); }

    ManualClock clock;
    MainLoop loop{clock};
    TweenManager tweens;
    SceneManager scenes{loop, tweens};
    Lifetime alive;
    Counters counters[3];
    int builds = 0;
    int art_per_scene = 4;
    std::vector<std::string> preloaded;
};

TEST_F(SceneManagerTest, ImmediateLoadHappensAtTheNextFrame) {
    ASSERT_TRUE(scenes.LoadScene(1));
    EXPECT_EQ(scenes.ActiveScene(), nullptr) << "a load never swaps the tree under a running routine";
    Frame();
    ASSERT_NE(scenes.ActiveScene(), nullptr);
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
    EXPECT_EQ(counters[1].started, 1);
    // An unknown index is refused by the return value and leaves the active scene in place.
    EXPECT_FALSE(scenes.LoadScene(9)) << "unknown index";
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
}

TEST_F(SceneManagerTest, SceneChangeStopsOldRoutinesAndDestroysControllers) {
    ASSERT_TRUE(scenes.LoadScene(0));
    Frame();
    loop.Advance(1.0);
    const int ticks_before = counters[0].ticks;
    // Waits of 0.1 s give about ten ticks in one second. Nine is accepted because resume times and
    // frame steps need not line up with the end of the window.
    EXPECT_GE(ticks_before, 9);
    // A tween on the old scene's art must end with it, not run on freed nodes.
    Node* art = scenes.ActiveScene()->Root().Find("Art0");
    ASSERT_NE(art, nullptr);
    bool tween_completed = false;
    // Lasts 2 s, but the scene is replaced a frame later. The 10 s advance below would complete it
    // if it were still running.
    tweens.LocalMove(*art, {500, 500}, 2.0f).OnComplete([&] { tween_completed = true; });

    ASSERT_TRUE(scenes.LoadScene(1));
    Frame();
    EXPECT_EQ(counters[0].destroyed, 1);
    loop.Advance(10.0);
    EXPECT_EQ(counters[0].ticks, ticks_before) << "the old scene's routine never resumed";
    EXPECT_EQ(counters[0].late_calls, 0) << "its delayed call was dropped";
    EXPECT_FALSE(tween_completed);
    EXPECT_GT(counters[1].ticks, 90);
    EXPECT_EQ(counters[1].late_calls, 1);
    // The new scene's own late call fell due at 5 s and is finished, which leaves its ticker
    // alone.
    EXPECT_EQ(loop.Scheduler().RunningCount(), 1u) << "only the new scene's ticker runs";
}

TEST_F(SceneManagerTest, BackgroundLoadHoldsAtNinetyPercentUntilAllowed) {
    ASSERT_TRUE(scenes.LoadScene(0));
    Frame();
    auto load = scenes.LoadSceneAsync(1);
    load->SetAllowSceneActivation(false);
    std::vector<float> progress;
    for (int i = 0; i < 20; ++i) {
        Frame();
        progress.push_back(load->Progress());
    }
    // One build step and four art pieces, one a frame: 0.18, 0.36, ... 0.9, then held.
    EXPECT_NEAR(progress[0], 0.18f, 1e-5);
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], progress[i - 1]);
    }
    EXPECT_EQ(progress[4], 0.9f) << "exactly: a caller waits for progress >= 0.9";
    EXPECT_EQ(progress.back(), 0.9f);
    EXPECT_FALSE(load->IsDone());
    EXPECT_EQ(scenes.ActiveBuildIndex(), 0) << "still the old scene";
    EXPECT_EQ(counters[1].started, 0) << "the new scene's controllers wait for activation";
    // One build each for scene 0 and scene 1. Holding the load for twenty frames does not build it
    // again.
    EXPECT_EQ(builds, 2) << "built once, in the background";
    // Only the four pieces of scene 1: the immediate load of scene 0 did not go through the
    // preloader.
    EXPECT_EQ(preloaded.size(), 4u);

    load->SetAllowSceneActivation(true);
    // Activation needs a further frame after it is allowed; only then does progress go from 0.9 to
    // 1.
    Frame();
    EXPECT_TRUE(load->IsDone());
    EXPECT_EQ(load->Progress(), 1.0f);
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
    EXPECT_EQ(counters[0].destroyed, 1);
    EXPECT_EQ(counters[1].started, 1);
}

TEST_F(SceneManagerTest, NodePreloaderPreparesSpritesAndTextsInSlices) {
    scenes.Register(6, "texts", [](Scene& scene) -> Result<void> {
        scene.Root().Add<Image>("Plain"); // nothing to prepare
        scene.Root().Add<Image>("Art", "art/one");
        for (int i = 0; i < 5; ++i) {
            scene.Root().Add<Text>("Label" + std::to_string(i), "text " + std::to_string(i));
        }
        scene.Root().Add<Text>("Empty");
        return Ok();
    });
    std::vector<std::string> prepared;
    // Takes over from the sprite preloader set in SetUp and receives whole nodes, at most two a
    // frame here.
    scenes.SetNodePreloader([&](const Node& node) { prepared.push_back(node.Name()); },
                            {.items_per_frame = 2});
    auto load = scenes.LoadSceneAsync(6);
    load->SetAllowSceneActivation(false);
    Frame(); // builds
    EXPECT_TRUE(prepared.empty());
    Frame();
    EXPECT_EQ(prepared, (std::vector<std::string>{"Art", "Label0"}));
    // "Art" and five labels make six items, and the build step makes seven. After the build and
    // one slice of two, 3 of 7 are done, about 0.386.
    EXPECT_NEAR(load->Progress(), 0.9f * 3 / 7, 1e-5);
    // Two more slices of two prepare the remaining four labels and bring progress to 0.9.
    Frame();
    Frame();
    EXPECT_EQ(prepared.size(), 6u) << "empty texts and plain panels have nothing to prepare";
    EXPECT_EQ(load->Progress(), 0.9f);
    EXPECT_TRUE(preloaded.empty()) << "the sprite preloader stands aside";
}

TEST_F(SceneManagerTest, ActivationAllowedDuringAFrameWaitsForTheNextFrame) {
    // Without art pieces the build is the only step, so a single frame takes the load to 0.9.
    art_per_scene = 0;
    ASSERT_TRUE(scenes.LoadScene(0));
    Frame();
    auto load = scenes.LoadSceneAsync(1);
    load->SetAllowSceneActivation(false);
    Frame();
    ASSERT_EQ(load->Progress(), 0.9f);
    // A routine allows it inside a frame, before the scenes update: what it drew in that
    // frame (a full bar) must still be shown once.
    Lifetime owner;
    // The lambda is a temporary but captures nothing. The shared pointer is a parameter, so the
    // coroutine frame keeps the load alive across the wait.
    loop.Scheduler().StartRoutine(owner, [](std::shared_ptr<AsyncSceneLoad> l) -> Routine {
        co_await NextFrame();
        l->SetAllowSceneActivation(true);
    }(load));
    // The routine sets the flag during this frame, yet the old scene is still active when it ends.
    // The swap comes with the next one.
    Frame();
    EXPECT_TRUE(load->AllowSceneActivation());
    EXPECT_EQ(scenes.ActiveBuildIndex(), 0);
    Frame();
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
    EXPECT_TRUE(load->IsDone());
}

TEST_F(SceneManagerTest, BackgroundLoadAllowedFromTheStartActivatesWhenReady) {
    art_per_scene = 0;
    auto load = scenes.LoadSceneAsync(2);
    Frame();
    // Activation is allowed unless switched off, so build and activation both fit into the first
    // frame.
    EXPECT_TRUE(load->IsDone());
    EXPECT_EQ(scenes.ActiveBuildIndex(), 2);
}

TEST_F(SceneManagerTest, FailedBuildKeepsTheOldSceneAndReports) {
    std::vector<std::string> errors;
    scenes.OnError([&](const std::string& e) { errors.push_back(e); });
    scenes.Register(5, "broken", [](Scene&) -> Result<void> { return Fail("layout missing"); });
    ASSERT_TRUE(scenes.LoadScene(0));
    Frame();
    auto load = scenes.LoadSceneAsync(5);
    Frame();
    // A failed build shows up twice: on the load object the caller holds and through the error
    // callback. The active scene is not touched.
    EXPECT_TRUE(load->Failed());
    EXPECT_FALSE(load->IsDone());
    EXPECT_EQ(scenes.ActiveBuildIndex(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("layout missing"), std::string::npos);
    // An unknown index still yields a load object, already failed without a frame having run, so
    // the caller has no null to check for.
    EXPECT_TRUE(scenes.LoadSceneAsync(42)->Failed());
}

TEST_F(SceneManagerTest, ImmediateLoadSupersedesABackgroundLoad) {
    auto load = scenes.LoadSceneAsync(1);
    load->SetAllowSceneActivation(false);
    Frame();
    ASSERT_TRUE(scenes.LoadScene(2));
    Frame();
    EXPECT_TRUE(load->Failed());
    EXPECT_EQ(scenes.ActiveBuildIndex(), 2);
    EXPECT_EQ(counters[1].started, 0);
    // The build had already created the controller, so it is destroyed once although its Start
    // never ran.
    EXPECT_EQ(counters[1].destroyed, 1) << "the half-loaded scene is thrown away";
}

class Overlay : public SceneController {
public:
    // A persistent controller belongs to no scene, so Root() here is the persistent root, where
    // the test later finds "Toast".
    void Start() override { Root().Add<Image>("Toast"); }
};

TEST_F(SceneManagerTest, PersistentObjectsOutliveSceneChanges) {
    auto& overlay = scenes.AddPersistent<Overlay>();
    EXPECT_EQ(scenes.FindPersistent<Overlay>(), &overlay);
    EXPECT_EQ(overlay.GetScene(), nullptr);
    ASSERT_TRUE(scenes.LoadScene(0));
    Frame();
    ASSERT_TRUE(scenes.LoadScene(1));
    Frame();
    // The lookup is by type and must give the same object, not a new one made for the next scene.
    EXPECT_EQ(scenes.FindPersistent<Overlay>(), &overlay);
    EXPECT_NE(scenes.PersistentRoot().Find("Toast"), nullptr);
    scenes.DestroyPersistent(overlay);
    EXPECT_EQ(scenes.FindPersistent<Overlay>(), nullptr);
}

// A controller that changes the scene from inside its own routine: the change waits for the
// frame boundary, so the routine is never destroyed while it runs.
class SelfReplacing : public SceneController {
public:
    void Start() override { StartRoutine(Go()); }
    Routine Go() {
        co_await Wait(0.5);
        (void)Scenes().LoadScene(1);
        // LoadScene only queues the change, so this line still runs in the old scene.
        reached_after_load = true;
        co_await Wait(0.5);
        resumed_after_change = true;
    }
    // Static because the controller is destroyed by the scene change before the test reads the
    // flags. They keep their values between runs, so the test resets them first.
    inline static bool reached_after_load = false;
    inline static bool resumed_after_change = false;
};

TEST_F(SceneManagerTest, LoadFromInsideARoutineIsSafe) {
    scenes.Register(4, "self", [](Scene& s) -> Result<void> {
        s.AddController<SelfReplacing>();
        return Ok();
    });
    SelfReplacing::reached_after_load = false;
    SelfReplacing::resumed_after_change = false;
    ASSERT_TRUE(scenes.LoadScene(4));
    Frame();
    // Long enough for the first wait, the swap at a frame boundary and the time at which the
    // second wait would have resumed, about 1 s in.
    loop.Advance(2.0);
    EXPECT_TRUE(SelfReplacing::reached_after_load);
    EXPECT_FALSE(SelfReplacing::resumed_after_change);
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
}

} // namespace
} // namespace vexo::engine
