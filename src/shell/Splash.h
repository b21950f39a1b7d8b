// The splash scene (build index 0): shows the logo, waits a second, then loads the menu in
// the background while its progress bar fills, and lets the menu in once it is ready. The bar
// follows the load but climbs at a bounded speed, so that it is seen to move even when the
// menu is ready within a few frames.
#pragma once

#include "engine/Result.h"
#include "engine/Routine.h"
#include "engine/Scene.h"

#include <memory>

namespace vexo::engine {
class AsyncSceneLoad;
class Image;
class Text;
} // namespace vexo::engine

namespace vexo::shell {

class Splash : public engine::SceneController {
public:
    // Build index of the scene the splash loads.
    static constexpr int kMenuScene = 1;
    static constexpr double kStartDelaySeconds = 1.0;
    // The most the bar's fill grows in a second: a full bar takes at least 1 / this.
    static constexpr float kFillPerSecond = 1.5f;

    void Start() override;
    void Update(float dt) override;

    // Builds the splash layout and adds this controller: the scene builder of index 0.
    static engine::Result<void> Build(engine::Scene& scene);

private:
    engine::Routine Run();

    engine::Image* m_fill = nullptr;
    engine::Text* m_status = nullptr;
    std::shared_ptr<engine::AsyncSceneLoad> m_load;
    // What the bar shows: never ahead of the load, never faster than kFillPerSecond.
    float m_shown = 0;
};

} // namespace vexo::shell
