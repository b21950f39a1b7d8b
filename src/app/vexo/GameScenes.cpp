// The game's scenes by build index: 0 splash, 1 menu, 2 offline match, 3 online table,
// 4 tournament table, 5 counter and timer tables.
#include "app/vexo/GameScenes.h"

#include "app/vexo/App.h"
#include "app/vexo/MenuScene.h"
#include "app/vexo/OfflineMatchScene.h"
#include "app/vexo/OnlineTables.h"
#include "shell/Splash.h"

namespace vexo::app {

void RegisterGameScenes(App& app) {
    RegisterGameScenesWith(app, {});
}

void RegisterGameScenesWith(App& app, GameSceneHooks hooks) {
    app.RegisterScene(0, "splash", &shell::Splash::Build);
    MenuHooks menu;
    menu.back_pressed = [&app] { return app.Events().Keys().Pressed(engine::KeyCode::Back); };
    // The menu notes when the app went to the background and starts over after a long absence.
    menu.paused = [&app] { return app.Paused(); };
    menu.focused = [&app] { return app.Focused(); };
    menu.copy_to_clipboard = [&app](const std::string& text) { app.CopyToClipboard(text); };
    app.RegisterScene(1, "menu", MenuScene::Builder(std::move(menu)));
    InstallOfflineMatch(app.Scenes(), &app.Sound(),
                        [&app] { return app.Events().Keys().Released(engine::KeyCode::Back); });
    OnlineTableServices tables;
    tables.sound = &app.Sound();
    tables.key_released = [&app](engine::KeyCode key) { return app.Events().Keys().Released(key); };
    tables.on_outcome = std::move(hooks.on_outcome);
    // The tables, like the menu, hear of a minimised window and of a lost focus.
    tables.paused = [&app] { return app.Paused(); };
    tables.focused = [&app] { return app.Focused(); };
    tables.on_connection = std::move(hooks.on_connection);
    tables.on_rejoined = std::move(hooks.on_rejoined);
    tables.ipv6_address = std::move(hooks.ipv6_address);
    tables.network_reachable = std::move(hooks.network_reachable);
    InstallOnlineTables(app.Scenes(), std::move(tables));
}

} // namespace vexo::app
