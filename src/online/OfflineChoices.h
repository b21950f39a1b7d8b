#pragma once
// The lobby's offline choices, hosted by the menu: mode (against the computer or with
// friends on one screen), player count and colour, and the quick colour pick for a game
// against the computer. The last choice loads the offline match scene; no account needed.

#include <functional>
#include <string>

namespace vexo::engine {
class Node;
class ToggleGroup;
} // namespace vexo::engine

namespace vexo::online {

struct OfflineChoicesServices {
    std::function<void()> tap_sound;
    std::function<void(const std::string&)> show_loader;
    std::function<void(int scene)> load_scene;
};

class OfflineChoices {
public:
    // Builds its panels under `host` (hidden until Open).
    OfflineChoices(engine::Node& host, OfflineChoicesServices services);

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
};

} // namespace vexo::online
