#include "app/vexo/OnlineTables.h"

#include "app/vexo/MenuScene.h"
#include "online/OnlineMatchScene.h"
#include "shell/GameDefaults.h"
#include "shell/LoadProfilePic.h"
#include "shell/OverlayService.h"

#include <string>
#include <utility>

namespace vexo::app {

namespace {

using shell::GameDefaults;

constexpr std::pair<int, const char*> kTableScenes[] = {
    {3, "OnlineTable"}, {4, "TournamentTable"}, {5, "CounterTable"}};

} // namespace

void InstallOnlineTables(engine::SceneManager& scenes, OnlineTableServices services) {
    online::OnlineMatchSceneServices table;
    table.sound = services.sound;
    table.key_released = std::move(services.key_released);
    table.paused = std::move(services.paused);
    table.focused = std::move(services.focused);
    table.on_connection = std::move(services.on_connection);
    online::OnlineMatchServices& hooks = table.services;
    hooks.overlays = &shell::OverlayService::Install(scenes);
    hooks.auth_key = [] { return GameDefaults::AUTH_KEY(); };
    // The menu's runtime holds the HTTP client; without it the cards keep their default picture.
    hooks.load_profile_pic = [&scenes](const std::string& url, engine::Image& picture,
                                       engine::LifetimeToken owner) {
        if (MenuRuntime* runtime = scenes.FindPersistent<MenuRuntime>()) {
            (void)shell::LoadProfilePic(runtime->Http(), url, picture, owner);
        }
    };
    // A desktop has no vibration motor and shows no advertisements: both are noted in the log.
    hooks.vibrate = [] { GameDefaults::MyLog("table: vibrate"); };
    hooks.vibration = [] { return GameDefaults::VIBRATION(); };
    hooks.show_interstitial = [] { GameDefaults::MyLog("table: interstitial advertisement"); };
    hooks.log = [](const std::string& line) { GameDefaults::MyLog(line); };
    hooks.on_outcome = std::move(services.on_outcome);
    hooks.on_rejoined = std::move(services.on_rejoined);
    hooks.ipv6_address = std::move(services.ipv6_address);
    hooks.network_reachable = std::move(services.network_reachable);
    for (const auto& [index, name] : kTableScenes) {
        // The connection is the one the first menu installed; a table opened before any menu
        // installs it itself (it stays unconnected until a menu starts).
        scenes.Register(index, name, [table, &scenes, index](engine::Scene& scene) -> engine::Result<void> {
            online::OnlineMatchSceneServices with_socket = table;
            with_socket.socket = &MenuScene::AppSocket(scenes);
            with_socket.services.table_scene = index;
            return online::OnlineMatchSceneBuilder(std::move(with_socket))(scene);
        });
    }
}

} // namespace vexo::app
