// The overlays that live across scenes, on the manual clock: the loader and its watchdog, the
// toast, the warning dialog, the connectivity watch and the delayed calls.
#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/Image.h"
#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "shell/CallBackDelay.h"
#include "shell/CheckInternet.h"
#include "shell/OverlayService.h"
#include "shell/QorHud.h"
#include "shell/ToastMessage.h"
#include "shell/WarningScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace vexo::shell {
namespace {

using engine::Reachability;

// An app in miniature: a manual clock, the main loop, tweens, and six empty scenes by index.
class OverlayTest : public ::testing::Test {
protected:
    // Registers the frame callback before the first scene loads, because GoToScene needs a running
    // frame to make a scene active. The fixture therefore hands each test a settled scene 1 with
    // the clock already 0.05 s on.
    OverlayTest() {
        loop.OnFrame(m_frames.Token(), [this](const engine::FrameInfo& frame) {
            // The manual clock sets the frame delta, so scenes and tweens move exactly as far as a
            // test advances the loop and no test waits in real time.
            const float dt = static_cast<float>(engine::ToSeconds(frame.delta));
            scenes.Update(dt);
            tweens.Update(dt);
        });
        // Indices 0 to 5 cover the ones the tests load: 0 is where a restart lands, 1 and 2 are
        // ordinary scenes, and 3 is the one the loader and the connectivity watch treat
        // differently.
        for (int index = 0; index <= 5; ++index) {
            scenes.Register(index, "scene" + std::to_string(index), [this](engine::Scene& scene) {
                ++scene_starts;
                scene.Root().Add<engine::Node>("content");
                return engine::Ok();
            });
        }
        GoToScene(1);
    }
    // Shuts the scenes down while the clock, loop and tweens they were built on still exist; the
    // members themselves are destroyed after this body has run.
    ~OverlayTest() override { scenes.Shutdown(); }

    // LoadScene is followed by a short advance because the change takes effect in a frame, not
    // inside the call. That 0.05 s also counts against every timer already running. The function
    // returns void because the ASSERT macros need it, so a failed assertion leaves this helper but
    // not the calling test.
    void GoToScene(int index) {
        ASSERT_TRUE(scenes.LoadScene(index).Ok());
        loop.Advance(0.05);
        ASSERT_EQ(scenes.ActiveBuildIndex(), index);
    }
    void Advance(double seconds) { loop.Advance(seconds); }

    // The order in the braces matters: the first callback counts button taps, the second counts
    // requests to stop the ticking sound. Both capture the fixture, so the counters can be read
    // after any overlay call.
    OverlaySounds CountingSounds() {
        return {[this] { ++taps; }, [this] { ++tick_stops; }};
    }

    // Declaration order is construction order: the loop takes the clock, and the scene manager
    // takes the loop and the tweens. Moving one of them up would hand a constructor a reference to
    // an object not yet built.
    engine::ManualClock clock;
    engine::MainLoop loop{clock};
    engine::TweenManager tweens;
    engine::SceneManager scenes{loop, tweens};
    int scene_starts = 0;
    int taps = 0;
    int tick_stops = 0;

private:
    // Declared last, so it is destroyed first: the lifetime behind the frame callback ends before
    // the scenes and tweens which that callback uses.
    engine::Lifetime m_frames;
};

class QorHudTest : public OverlayTest {
protected:
    // The base constructor has finished by now, so scene 1 is active when the loader is added. The
    // scene manager owns the loader; the fixture keeps just a reference, which DestroyPersistent
    // would leave dangling.
    QorHudTest()
        : hud(scenes.AddPersistent<QorHud>(CountingSounds())) {}

    std::string Message() const { return hud.HudMessage->GetText(); }

    QorHud& hud;
};

// The bounds at 2.0 s are loose on purpose of the check: they hold for a range of easing curves,
// while 4.1 s in total must give exactly a full bar. A full bar does not hide the loader; that
// takes a hide call or the watchdog.
TEST_F(QorHudTest, StandardLoaderFillsOverFourSecondsAndShowsItsMessage) {
    ASSERT_EQ(QorHud::Instance, &hud);
    EXPECT_FALSE(hud.IsShowing());
    hud.ShowHud("Loading...");
    EXPECT_TRUE(hud.IsShowing());
    EXPECT_EQ(Message(), "Loading...");
    EXPECT_FALSE(hud.extraMessage->ActiveSelf());
    EXPECT_EQ(tick_stops, 1);
    EXPECT_FLOAT_EQ(hud.Loader->FillAmount(), 0.0f);
    Advance(2.0);
    EXPECT_GT(hud.Loader->FillAmount(), 0.2f);
    EXPECT_LT(hud.Loader->FillAmount(), 1.0f);
    Advance(2.1);
    EXPECT_FLOAT_EQ(hud.Loader->FillAmount(), 1.0f);
    EXPECT_TRUE(hud.IsShowing());
}

// Time since ShowHud runs 19.9, 20.1, 20.95, 21.05 s. The message turns to "Failed" between the
// first two, and the loader goes down between the last two, which brackets a 20 s limit plus 1 s
// of notice. In scene 1 the timeout leaves the scene alone, unlike in scene 3.
TEST_F(QorHudTest, WatchdogShowsFailedForOneSecondThenTakesTheLoaderDown) {
    hud.ShowHud("Loading...");
    Advance(19.9);
    EXPECT_EQ(Message(), "Loading...");
    EXPECT_TRUE(hud.IsShowing());
    Advance(0.2);
    EXPECT_EQ(Message(), "Failed");
    EXPECT_TRUE(hud.IsShowing());
    Advance(0.85);
    EXPECT_TRUE(hud.IsShowing());
    Advance(0.1);
    EXPECT_FALSE(hud.IsShowing());
    EXPECT_FALSE(hud.WatchdogRunning());
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
}

// The second show comes at 15 s, so a watchdog left over from the first would write "Failed" 5 s
// later. The checks fall 19.8, 20.2 and 21.2 s after the second show: still saving, failed, gone.
TEST_F(QorHudTest, SecondShowRestartsTheWatchdog) {
    hud.ShowHud("Loading...");
    Advance(15);
    hud.ShowHud("Saving...");
    // Twenty seconds after the first call nothing happens.
    Advance(19.8);
    EXPECT_TRUE(hud.IsShowing());
    EXPECT_EQ(Message(), "Saving...");
    Advance(0.4);
    EXPECT_EQ(Message(), "Failed");
    Advance(1.0);
    EXPECT_FALSE(hud.IsShowing());
}

TEST_F(QorHudTest, HideRightAfterShowStopsTheWatchdog) {
    struct Case {
        const char* name;
        std::function<void(QorHud&)> hide;
        const char* message_after;
    };
    // The last column is the exact text each hide leaves behind, compared letter by letter.
    // HudHide keeps the message that was showing; the other two write their own before the loader
    // goes down.
    const Case cases[] = {
        {"HudHide", [](QorHud& h) { h.HudHide(); }, "Loading..."},
        {"HudHideFailed", [](QorHud& h) { h.HudHideFailed(); }, "Failed"},
        {"HudHideSuccess", [](QorHud& h) { h.HudHideSuccess(); }, "Sccuess"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud.ShowHud("Loading...");
        // One second lets the fill get under way, so the zero checked after the hide proves a
        // reset and not a bar that had not started.
        Advance(1.0);
        c.hide(hud);
        EXPECT_FALSE(hud.IsShowing());
        EXPECT_FALSE(hud.WatchdogRunning());
        EXPECT_FLOAT_EQ(hud.Loader->FillAmount(), 0.0f);
        EXPECT_EQ(Message(), c.message_after);
        // Thirty seconds passes both the 21 s of the watchdog and the 4 s of the fill, so a timer
        // or tween that survived the hide would show up here.
        Advance(30);
        EXPECT_FALSE(hud.IsShowing());
        EXPECT_EQ(Message(), c.message_after) << "no watchdog may write later";
        EXPECT_FLOAT_EQ(hud.Loader->FillAmount(), 0.0f) << "the stopped fill stays at rest";
    }
}

// The first show is 10 s old when the extended one replaces it, so its watchdog would fire 10 s
// later. The waits of 5.6 and 300 s go far past that, which shows the old watchdog was cancelled
// and no new one started.
TEST_F(QorHudTest, ExtendedLoaderStaysUpWithoutWatchdog) {
    hud.ShowHud("Loading...");
    Advance(10);
    hud.ShowHud("Reconnecting...", true, "Your match is being restored.");
    EXPECT_FALSE(hud.WatchdogRunning());
    EXPECT_TRUE(hud.extraMessage->ActiveSelf());
    EXPECT_EQ(hud.extraMessage->GetText(), "Your match is being restored.");
    Advance(5.6);
    EXPECT_FLOAT_EQ(hud.Loader->FillAmount(), 1.0f);
    Advance(300);
    EXPECT_TRUE(hud.IsShowing());
    EXPECT_EQ(Message(), "Reconnecting...");
    hud.HudHide();
    EXPECT_FALSE(hud.IsShowing());

    // The flag decides whether the second text appears; passing a text with false leaves it
    // hidden.
    hud.ShowHud("Reconnecting...", false, "unused");
    EXPECT_FALSE(hud.extraMessage->ActiveSelf());
    // A standard show after the extended one hides the second text and guards itself again.
    hud.ShowHud("Loading...");
    EXPECT_FALSE(hud.extraMessage->ActiveSelf());
    EXPECT_TRUE(hud.WatchdogRunning());
}

// In scene 3 the same timeout ends differently. At 20.5 s the message is "Failed" but the scene
// stands; at 21.1 s the extra second is over and scene 0 is active.
TEST_F(QorHudTest, WatchdogInsideTheOnlineTableRestartsAtTheSplash) {
    GoToScene(3);
    hud.ShowHud("Loading...");
    Advance(20.5);
    EXPECT_EQ(scenes.ActiveBuildIndex(), 3);
    EXPECT_EQ(Message(), "Failed");
    Advance(0.6);
    EXPECT_EQ(scenes.ActiveBuildIndex(), 0);
    EXPECT_FALSE(hud.IsShowing()) << "the loader never stays stuck over the restarted app";
}

// The scene change takes 0.05 s and the advance 21.1 s, 21.15 s in all. That is just past the 21 s
// of the watchdog, so its count was neither restarted nor lost by the change.
TEST_F(QorHudTest, LoaderSurvivesSceneChanges) {
    hud.ShowHud("Loading...");
    GoToScene(2);
    EXPECT_TRUE(hud.IsShowing());
    Advance(21.1);
    EXPECT_FALSE(hud.IsShowing());
    EXPECT_EQ(scenes.ActiveBuildIndex(), 2);
}

// A copy made while an Instance exists ignores ShowHud, and destroying it must not clear the
// pointer that belongs to the first loader.
TEST_F(QorHudTest, SecondLoaderStaysOutOfTheWay) {
    QorHud& copy = scenes.AddPersistent<QorHud>();
    EXPECT_EQ(QorHud::Instance, &hud);
    copy.ShowHud("Loading...");
    EXPECT_FALSE(copy.IsShowing());
    scenes.DestroyPersistent(copy);
    EXPECT_EQ(QorHud::Instance, &hud);
}

class ToastTest : public OverlayTest {
protected:
    ToastTest()
        : toast(scenes.AddPersistent<ToastMessage>()) {}
    ToastMessage& toast;
};

// The static Show reaches the toast through its Instance, while the second call uses the object
// directly. The second toast starts at 1.5 s. It is still up 1.9 s later, at 3.4 s overall, and
// gone 2.1 s later, at 3.6 s, though the first toast's time ran out near 2 s.
TEST_F(ToastTest, ShowsForAboutTwoSecondsAndANewerOneReplacesIt) {
    ToastMessage::Show("Copied");
    EXPECT_TRUE(toast.IsShowing());
    EXPECT_EQ(toast.ToastText->GetText(), "Copied");
    Advance(1.5);
    toast.showToastOnUiThread("Room code shared");
    EXPECT_EQ(toast.toastString, "Room code shared");
    EXPECT_EQ(toast.ToastText->GetText(), "Room code shared");
    // The first toast's timer must not take the second one down early.
    Advance(1.0);
    EXPECT_TRUE(toast.IsShowing());
    Advance(0.9);
    EXPECT_TRUE(toast.IsShowing());
    Advance(0.2);
    EXPECT_FALSE(toast.IsShowing());
}

// A toast covers part of the screen without asking anything of the player, so its image must not
// be a raycast target, or it would swallow taps meant for the buttons below.
TEST_F(ToastTest, ToastLetsTapsThrough) {
    toast.showToastOnUiThread("Hello");
    EXPECT_FALSE(toast.Toast->RaycastTarget());
}

class WarningTest : public OverlayTest {
protected:
    WarningTest()
        : warning(scenes.AddPersistent<WarningScreen>(CountingSounds())) {}
    WarningScreen& warning;
};

TEST_F(WarningTest, FourFormsSetTitleAndActions) {
    std::vector<int> ran;
    // Builds an action that appends its number to the shared list. Comparing whole vectors then
    // checks the order as well as the count: actions 1 and 2 must give {1, 2}, not {2, 1}.
    auto record = [&ran](int n) { return [&ran, n] { ran.push_back(n); }; };
    struct Case {
        const char* name;
        std::function<void()> show;
        bool title_shown;
        std::string title;
        std::vector<int> ran_on_ok;
    };
    const Case cases[] = {
        {"message and actions",
         [&] {
             warning.Show("Not enough credit.", {record(1), record(2)});
         },
         false,
         "",
         {1, 2}},
        {"message", [&] { warning.Show("Not enough credit."); }, false, "", {}},
        {"title and message", [&] { warning.Show("Alert", "Not enough credit."); }, true, "Alert", {}},
        {"title, message and actions",
         [&] {
             warning.Show("Alert", "Not enough credit.", {record(3), record(4), record(5)});
         },
         true,
         "Alert",
         {3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list and the dialog are shared by all rows, so the list is emptied and the tap count
        // is compared with its value before the row.
        ran.clear();
        const int taps_before = taps;
        c.show();
        EXPECT_TRUE(warning.IsShowing());
        EXPECT_EQ(warning.warningText->GetText(), "Not enough credit.");
        EXPECT_EQ(warning.title->ActiveSelf(), c.title_shown);
        if (c.title_shown) {
            EXPECT_EQ(warning.title->GetText(), c.title);
        }
        EXPECT_TRUE(warning.okButton->Click());
        EXPECT_EQ(ran, c.ran_on_ok);
        EXPECT_FALSE(warning.IsShowing());
        EXPECT_EQ(taps, taps_before + 1);
    }
}

// Each Show replaces the whole state of the dialog. A title or an action left from the first call
// would otherwise turn up under a message it does not belong to.
TEST_F(WarningTest, PlainShowAfterOneWithTitleAndActionsHasNeither) {
    int ran = 0;
    warning.Show("Alert", "First", {[&ran] { ++ran; }});
    warning.Show("Second");
    EXPECT_FALSE(warning.title->ActiveSelf());
    warning.OnOkButtonClick();
    EXPECT_EQ(ran, 0);
}

TEST_F(WarningTest, CloseRunsNoAction) {
    int ran = 0;
    warning.Show("Alert", "Leave the table?", {[&ran] { ++ran; }});
    EXPECT_TRUE(warning.closeButton->Click());
    EXPECT_FALSE(warning.IsShowing());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(taps, 1);
    // Calling the OK handler on the closed dialog shows that closing discards the stored actions,
    // and does not merely skip them for that one tap.
    warning.OnOkButtonClick();
    EXPECT_EQ(ran, 0) << "closing drops the actions";
}

// This pins an order inside the OK handler: the first dialog has to be dealt with before its
// actions run. Hiding or clearing afterwards would take down the second dialog that the action has
// just raised.
TEST_F(WarningTest, AnActionMayRaiseTheDialogAgain) {
    warning.Show("Alert", "First", {[this] { warning.Show("Error...!", "Second"); }});
    warning.OnOkButtonClick();
    EXPECT_TRUE(warning.IsShowing());
    EXPECT_EQ(warning.warningText->GetText(), "Second");
    EXPECT_EQ(warning.title->GetText(), "Error...!");
}

TEST_F(WarningTest, HiddenWhenASceneStarts) {
    warning.Show("Alert", "Something");
    GoToScene(2);
    EXPECT_FALSE(warning.IsShowing());
    warning.Show("Again");
    EXPECT_TRUE(warning.IsShowing());
}

// A notice raised as a screen is left (a lost seat) outlives the scene change that would take
// an ordinary dialog down, shows in the next scene once, and stays until dismissed.
TEST_F(WarningTest, ANoticeForTheNextSceneShowsThereAndStays) {
    warning.Show("Alert", "Of this screen");
    warning.ShowOnNextScene("You loss your all life", "Seat lost");
    EXPECT_EQ(warning.warningText->GetText(), "Of this screen") << "nothing changes before the scene does";
    // Loads the scene that is already active: a reload counts as a scene start too, so it drops
    // the ordinary dialog and brings up the waiting notice.
    GoToScene(1);
    ASSERT_TRUE(warning.IsShowing());
    EXPECT_EQ(warning.title->GetText(), "You loss your all life");
    EXPECT_EQ(warning.warningText->GetText(), "Seat lost");
    Advance(60);
    EXPECT_TRUE(warning.IsShowing()) << "no timer takes it down";
    GoToScene(2);
    EXPECT_FALSE(warning.IsShowing()) << "shown once only";
    // Two notices raised before the same change do not queue; the later one replaces the earlier.
    warning.ShowOnNextScene("First", "one");
    warning.ShowOnNextScene("Second", "two");
    GoToScene(1);
    EXPECT_EQ(warning.title->GetText(), "Second");
    warning.OnCloseButtonClick();
    EXPECT_FALSE(warning.IsShowing());
}

// The hit test returns the dialog's own canvas for this point, so a tap there ends at the dialog
// and does not reach the scene below.
TEST_F(WarningTest, DialogBlocksTapsBelowIt) {
    warning.Show("Alert", "Something");
    EXPECT_EQ(scenes.PersistentRoot().HitTest({-500, -900}), warning.canvas);
}

class CheckInternetTest : public OverlayTest {
protected:
    CheckInternetTest()
        : watcher(scenes.AddPersistent<CheckInternet>(CountingSounds(), [this] { return reachability; })) {}

    bool NoticeUp() const { return watcher.NetfailedUI->ActiveSelf(); }

    // Declared before the watcher because the watcher's probe reads it; it must hold a value by
    // the time the watcher is built. Tests change it to simulate losing or regaining the network.
    Reachability reachability = Reachability::ViaLocalAreaNetwork;
    CheckInternet& watcher;
};

// The network goes at 1.3 s and the notice is up by 5.2 s. After the network returns, at most one
// check interval passes before the notice goes, and the zero tap count confirms that no button was
// involved.
TEST_F(CheckInternetTest, NoticeFollowsTheNetworkWithinFourSeconds) {
    Advance(1.3);
    EXPECT_FALSE(NoticeUp());
    reachability = Reachability::NotReachable;
    Advance(3.9);
    EXPECT_TRUE(NoticeUp()) << "the notice comes within 4 s";
    Advance(10);
    EXPECT_TRUE(NoticeUp()) << "and stays while the network is gone";
    reachability = Reachability::ViaCarrierDataNetwork;
    Advance(4.0);
    EXPECT_FALSE(NoticeUp()) << "and goes within 4 s without a tap";
    EXPECT_EQ(taps, 0);
}

// The loss comes at 0.1 s. At 3.6 s the notice is still down and at 4.1 s it is up, so the watcher
// polls about every 4 s and does not react to the change itself.
TEST_F(CheckInternetTest, NoticeWaitsForTheNextCheck) {
    // The first check runs at start; a loss just after it is seen only at the next one.
    Advance(0.1);
    reachability = Reachability::NotReachable;
    Advance(3.5);
    EXPECT_FALSE(NoticeUp());
    Advance(0.5);
    EXPECT_TRUE(NoticeUp());
}

// In scene 3 the next check takes the notice down although the network is still gone, and later
// checks leave it down. Back in scene 1 the same unreachable state raises it again within one
// interval.
TEST_F(CheckInternetTest, OnlineTableKeepsTheNoticeAway) {
    reachability = Reachability::NotReachable;
    Advance(4.1);
    ASSERT_TRUE(NoticeUp());
    GoToScene(3);
    Advance(4.0);
    EXPECT_FALSE(NoticeUp());
    Advance(20);
    EXPECT_FALSE(NoticeUp());
    GoToScene(1);
    Advance(4.0);
    EXPECT_TRUE(NoticeUp());
}

TEST_F(CheckInternetTest, RetryStartsOverAtTheSplash) {
    reachability = Reachability::NotReachable;
    Advance(4.1);
    ASSERT_TRUE(NoticeUp());
    EXPECT_TRUE(watcher.btnRetry->Click());
    // The retry button requests scene 0, which becomes active in the following frame, hence the
    // short advance before the index is read.
    Advance(0.05);
    EXPECT_EQ(scenes.ActiveBuildIndex(), 0);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(NoticeUp()) << "the notice stays until the network is back";
}

TEST_F(CheckInternetTest, NoticesCarryTheirTexts) {
    EXPECT_FALSE(watcher.VersionUI->ActiveSelf());
    EXPECT_FALSE(watcher.UnderMaintanceUI->ActiveSelf());
    watcher.txtUnderMaintMesssage->SetText("Back at 6 pm");
    watcher.UnderMaintanceUI->SetActive(true);
    EXPECT_EQ(scenes.PersistentRoot().Find("UnderMaintanceUI"), watcher.UnderMaintanceUI);
    EXPECT_EQ(watcher.txtUnderMaintMesssage->GetText(), "Back at 6 pm");
    EXPECT_NE(watcher.btnUpdate, nullptr);
}

// The call is due at 2.0 s: nothing has run at 1.95 s, one run is counted at 2.05 s, and five more
// seconds add none.
TEST_F(OverlayTest, LateCallRunsOnceAtItsTimeAndNotAfterItsServiceIsGone) {
    auto delay = std::make_unique<CallBackDelay>(loop.Scheduler());
    ASSERT_EQ(CallBackDelay::Instace, delay.get());
    int ran = 0;
    delay->LateCall(2.0, [&ran] { ++ran; });
    Advance(1.95);
    EXPECT_EQ(ran, 0);
    Advance(0.1);
    EXPECT_EQ(ran, 1);
    Advance(5);
    EXPECT_EQ(ran, 1);

    // The increments tell the calls apart. The total must stay 1: 11 would mean that Stop did not
    // cancel its call, 101 that a pending call outlived the destroyed service.
    auto stopped = delay->LateCall(1.0, [&ran] { ran += 10; });
    stopped.Stop();
    delay->LateCall(1.0, [&ran] { ran += 100; });
    delay.reset();
    EXPECT_EQ(CallBackDelay::Instace, nullptr);
    Advance(2);
    EXPECT_EQ(ran, 1);
}

// One rule for the four services that live across scenes: the first one made is the Instance, a
// later copy registers nothing (and shows nothing), and only the Instance's own end frees the place.
class InstanceRuleTest : public OverlayTest {
protected:
    // Holds each service behind void pointers so that unrelated types can share one loop. A
    // pointer handed to destroy or raise must come from make of the same row, since it is cast
    // back to that row's type.
    struct Case {
        const char* name;
        std::function<void*()> make;
        std::function<void(void*)> destroy;
        std::function<void*()> instance;
        // Asks the object to show something; whether it did. Empty for the delayed-call service.
        std::function<bool(void*)> raise;
    };

    // The instance pointer is taken by reference, so the lambda reads its value at the time of
    // each call. A copy would stay at the null it held when the table was built.
    template <class T> Case Persistent(const char* name, T*& instance, std::function<bool(T&)> raise) {
        return {name, [this]() -> void* { return &scenes.AddPersistent<T>(); },
                [this](void* made) { scenes.DestroyPersistent(*static_cast<T*>(made)); },
                [&instance]() -> void* { return instance; },
                [raise](void* made) { return raise(*static_cast<T*>(made)); }};
    }
    // CallBackDelay is not a scene object, so the fixture's vector owns these and erasing an entry
    // ends the service. The null last member becomes an empty function, which the test checks
    // before calling.
    Case Delays() {
        return {
            "CallBackDelay",
            [this]() -> void* {
                delays.push_back(std::make_unique<CallBackDelay>(loop.Scheduler()));
                return delays.back().get();
            },
            [this](void* made) { std::erase_if(delays, [made](const auto& d) { return d.get() == made; }); },
            []() -> void* { return CallBackDelay::Instace; }, nullptr};
    }

    // As a member of the derived fixture it is destroyed before the loop in the base, whose
    // scheduler these services use.
    std::vector<std::unique_ptr<CallBackDelay>> delays;
};

TEST_F(InstanceRuleTest, FirstOneMadeStaysTheInstance) {
    const Case cases[] = {
        Persistent<QorHud>("QorHud", QorHud::Instance,
                           [](QorHud& hud) {
                               hud.ShowHud("Loading...");
                               return hud.IsShowing();
                           }),
        Persistent<ToastMessage>("ToastMessage", ToastMessage::Instance,
                                 [](ToastMessage& toast) {
                                     toast.showToastOnUiThread("Copied");
                                     return toast.IsShowing();
                                 }),
        Persistent<WarningScreen>("WarningScreen", WarningScreen::instance,
                                  [](WarningScreen& warning) {
                                      warning.Show("Alert", "Not enough credit.");
                                      return warning.IsShowing();
                                  }),
        Delays(),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row can only prove who takes the place if it is free at the start; each row
        // therefore destroys everything it made.
        ASSERT_EQ(c.instance(), nullptr);
        void* first = c.make();
        void* copy = c.make();
        EXPECT_EQ(c.instance(), first);
        if (c.raise) {
            EXPECT_FALSE(c.raise(copy)) << "a copy shows nothing";
            EXPECT_TRUE(c.raise(first));
        }
        c.destroy(copy);
        EXPECT_EQ(c.instance(), first) << "a copy going takes nothing with it";
        c.destroy(first);
        EXPECT_EQ(c.instance(), nullptr);
        void* next = c.make();
        EXPECT_EQ(c.instance(), next) << "once the place is free, the next one made takes it";
        c.destroy(next);
        EXPECT_EQ(c.instance(), nullptr);
    }
}

// The first owner ends with its block, before any time passes, while the second lives on. A total
// of 10 means just the second call ran; 11 would mean both did.
TEST_F(OverlayTest, DelayedCallOfAnOwnerThatEndsFirstNeverRuns) {
    CallBackDelay delay(loop.Scheduler());
    int ran = 0;
    {
        engine::Lifetime screen;
        delay.LateCall(screen.Token(), 1.0, [&ran] { ++ran; });
    }
    engine::Lifetime menu;
    delay.LateCall(menu.Token(), 1.0, [&ran] { ran += 10; });
    Advance(1.1);
    EXPECT_EQ(ran, 10);
}

TEST_F(OverlayTest, ServiceSpeaksToTheOverlaysOfTheMoment) {
    ui::Overlays& service = OverlayService::Install(scenes);
    EXPECT_EQ(&OverlayService::Install(scenes), &service) << "one service";
    // Nothing installed yet: every call is harmless.
    service.ShowHud("Loading...");
    service.Toast("Copied");
    service.Warning("Alert", "Not enough credit.");
    service.HudHide();

    // The overlays are added after the service was installed, yet the calls below reach them: the
    // service looks them up at each call and does not keep what it found at installation.
    QorHud& hud = scenes.AddPersistent<QorHud>();
    ToastMessage& toast = scenes.AddPersistent<ToastMessage>();
    WarningScreen& warning = scenes.AddPersistent<WarningScreen>();
    service.ShowHud("Loading...");
    EXPECT_TRUE(hud.IsShowing());
    EXPECT_EQ(hud.HudMessage->GetText(), "Loading...");
    service.HudHide();
    EXPECT_FALSE(hud.IsShowing());
    service.Toast("Copied");
    EXPECT_EQ(toast.ToastText->GetText(), "Copied");
    service.Warning("Alert", "Not enough credit.");
    EXPECT_TRUE(warning.IsShowing());
    EXPECT_EQ(warning.title->GetText(), "Alert");
    EXPECT_EQ(warning.warningText->GetText(), "Not enough credit.");

    // A loader that a restart replaced: the service reaches the new one.
    scenes.DestroyPersistent(hud);
    // The old reference is dangling from here on, so the checks use the new loader.
    QorHud& again = scenes.AddPersistent<QorHud>();
    service.ShowHud("Loading...");
    EXPECT_TRUE(again.IsShowing());
}

// The call made before the delay service exists goes to the main loop and survives that service's
// end. Of the two handed to the service, the one due at 1.0 s runs by 1.1 s; the one due at 2.0 s
// is dropped by the reset, although its owner still lives and the clock goes on to 3.1 s.
TEST_F(OverlayTest, ServiceDelayedCallsDieWithTheirOwnerOrTheirService) {
    ui::Overlays& service = OverlayService::Install(scenes);
    std::vector<std::string> ran;
    engine::Lifetime menu;
    {
        engine::Lifetime gone;
        service.LateCall(gone.Token(), 1.0, [&ran] { ran.push_back("gone owner"); });
    }
    // Without a delayed-call service the main loop runs them.
    service.LateCall(menu.Token(), 1.0, [&ran] { ran.push_back("no service"); });
    auto delay = std::make_unique<CallBackDelay>(loop.Scheduler());
    service.LateCall(menu.Token(), 1.0, [&ran] { ran.push_back("service"); });
    service.LateCall(menu.Token(), 2.0, [&ran] { ran.push_back("service gone"); });
    Advance(1.1);
    delay.reset();
    Advance(2.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"no service", "service"}));
}

} // namespace
} // namespace vexo::shell
