// An online table's scene built and started headless: the layout and the table controller come
// up, the request goes out on the app's connection, the keys reach the controller, and a scene
// change removes every listener.

#include "online/OnlineMatchScene.h"

#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/Tween.h"
#include "match/MatchLayout.h"
#include "online/OnlineMatchLayout.h"
#include "shell/TitleScreen.h"
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using vexo::engine::KeyCode;
using vexo::net::Json;
using vexo::online::OnLineGameManager;
using vexo::shell::TitleScreen;

// A main loop on the manual clock driving a scene manager and its tweens, with the last scene
// error kept.
struct SceneRig {
    SceneRig() {
        loop.OnFrame(frames, [this](const vexo::engine::FrameInfo& f) {
            scenes.Update(static_cast<float>(vexo::engine::ToSeconds(f.delta)));
            tweens.Update(f.delta);
        });
        scenes.OnError([this](const std::string& message) { error = message; });
    }
    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop{clock};
    vexo::engine::TweenManager tweens;
    vexo::engine::SceneManager scenes{loop, tweens};
    vexo::engine::Lifetime frames;
    std::string error;
};

TEST(OnlineMatchScene, BuildsHeadlessAndJoinsOnTheAppConnection) {
    SceneRig rig;
    auto& loop = rig.loop;
    auto& scenes = rig.scenes;
    const std::string& error = rig.error;
    vexo::net::FakeSocketIoClient socket;
    socket.SimulateConnect();
    TitleScreen::AlreadyJoined = false;
    TitleScreen::ISCounerMode = false;
    TitleScreen::IsTimerMode = false;
    TitleScreen::ISRandomJoin = false;
    TitleScreen::RoomCode = "555";
    TitleScreen::RandomWinners = 1;
    TitleScreen::LocalColor = 0; // the hand-over fields outlive the tests that set them
    std::set<KeyCode> released;

    vexo::online::OnlineMatchSceneServices services;
    services.socket = &socket;
    services.services.auth_key = [] { return std::string("tok"); };
    services.key_released = [&released](KeyCode key) { return released.contains(key); };
    scenes.Register(3, "OnlineTable", vexo::online::OnlineMatchSceneBuilder(services));
    scenes.Register(1, "Menu",
                    [](vexo::engine::Scene&) -> vexo::engine::Result<void> { return vexo::engine::Ok(); });
    ASSERT_TRUE(scenes.LoadScene(3).Ok());
    loop.Advance(0.05);
    ASSERT_EQ(error, "");
    ASSERT_NE(OnLineGameManager::Instance, nullptr);
    vexo::engine::Node& root = scenes.ActiveScene()->Root();
    for (const char* name : {vexo::match::names::kBoardRoot, vexo::online::names::kJoinWaitScreen,
                             vexo::online::names::kJoinFailedUI, vexo::online::names::kEmojiUI}) {
        EXPECT_NE(root.Find(name), nullptr) << name;
    }
    EXPECT_EQ(socket.HandlerCount(), 19u);

    loop.Advance(2.3);
    ASSERT_FALSE(socket.Sent().empty());
    EXPECT_EQ(socket.Sent().back().name, "joinTable");
    EXPECT_EQ(socket.Sent().back().payload, (Json{{"token", "tok"}, {"room", "555"}, {"color", "0"}}));

    // The background key reaches the controller through the scene's frame.
    released = {KeyCode::M};
    loop.Advance(0.02);
    released.clear();
    EXPECT_EQ(socket.Sent().back().name, "go_in_background");

    // Unanswered, the join fails after 15 s; leaving through the failure panel's button loads
    // the menu, and the listeners go with the table's scene.
    loop.Advance(15);
    ASSERT_TRUE(root.FindAs<vexo::engine::Button>(vexo::online::names::kJoinFailedHome)->Click());
    loop.Advance(0.05);
    EXPECT_EQ(scenes.ActiveBuildIndex(), 1);
    EXPECT_EQ(OnLineGameManager::Instance, nullptr);
    EXPECT_EQ(socket.HandlerCount(), 0u);
}

TEST(OnlineMatchScene, RefusesToBuildWithoutAConnection) {
    SceneRig rig;
    auto& loop = rig.loop;
    auto& scenes = rig.scenes;
    const std::string& error = rig.error;
    scenes.Register(3, "OnlineTable", vexo::online::OnlineMatchSceneBuilder({}));
    ASSERT_TRUE(scenes.LoadScene(3).Ok());
    loop.Advance(0.05);
    EXPECT_EQ(scenes.ActiveScene(), nullptr);
    EXPECT_NE(error.find("no socket client"), std::string::npos) << error;
}

} // namespace
