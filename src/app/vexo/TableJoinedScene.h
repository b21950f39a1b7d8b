#pragma once
// Scenes 3, 4 and 5 until the online tables are played here: a plain screen that shows the
// lobby's hand-over fields (and writes them to the log), takes the loader down and goes back
// to the menu on Back or its button.

#include "engine/Scene.h"

#include <functional>
#include <string>

namespace vexo::engine {
class SceneManager;
class Text;
} // namespace vexo::engine

namespace vexo::ui {
class Overlays;
}

namespace vexo::app {

struct TableJoinedServices {
    // The loader shown by the lobby while the scene loaded; none when null.
    ui::Overlays* overlays = nullptr;
    std::function<void(const std::string&)> log;
    // Whether the device Back key was released this frame.
    std::function<bool()> back_released;
};

class TableJoinedController : public engine::SceneController {
public:
    explicit TableJoinedController(TableJoinedServices services);

    static constexpr int kMenuScene = 1;

    void Start() override;
    void Update(float dt) override;

    // The hand-over fields, one "name: value" a line.
    static std::string HandOverText();

    engine::Text* txtTableJoined = nullptr;

private:
    void BackToMenu();

    TableJoinedServices m_services;
    bool m_leaving = false;
};

// Registers the placeholder under the build indexes of the online tables (3, 4 and 5).
void RegisterTableJoinedScenes(engine::SceneManager& scenes, TableJoinedServices services);

} // namespace vexo::app
