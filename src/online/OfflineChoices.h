#pragma once
// The lobby's offline choices, hosted by the menu: mode (against the computer or with
// friends on one screen), player count and colour, and the quick colour pick for a game
// against the computer. The last choice loads the offline match scene; no account needed.

#include "engine/Lifetime.h"
#include "shell/TitleScreen.h"

#include <functional>
#include <string>

namespace vexo::engine {
class Node;
class ToggleGroup;
} // namespace vexo::engine

namespace vexo::ui {
class Overlays;
}

namespace vexo::online {

struct OfflineChoicesServices {
    std::function<void()> tap_sound;
    // The loader shown while the match loads; none when null.
    ui::Overlays* overlays = nullptr;
    std::function<void(int scene)> load_scene;
};

class OfflineChoices : public shell::MenuPart {
public:
    // Builds its panels under `host` (hidden until Open).
    OfflineChoices(engine::Node& host, OfflineChoicesServices services);
    // Attached to the menu (Attach<OfflineChoices>()): the panels under the menu's root, the
    // menu's tap sound, loader and scene loads, and the lobby's and the title screen's
    // "Play offline" buttons open the choices.
    explicit OfflineChoices(shell::TitleScreen& menu);

    static constexpr int kOfflineMatchScene = 2;

    // Shows the mode choice.
    void Open();
    // Hides every panel of the choices.
    void Close();

    void Action_SelectMode(int id);
    void Action_SelectPlayers(int Count);
    void Action_Select_Color(int id);
    void Action_BackToMain();
    void Action_AIColor_Open();
    void Action_AIClor_Close();
    void Action_AIColor_OK();

    engine::Node* Root = nullptr;
    engine::Node* UILevelSelection = nullptr;
    engine::Node* UIPlayerSelection = nullptr;
    engine::Node* UIPlayerColorSelection = nullptr;
    engine::Node* AIColorUI = nullptr;
    engine::ToggleGroup* AIColorToggle = nullptr;

private:
    void Tap();
    void Build(engine::Node& host);

    OfflineChoicesServices m_services;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::online
