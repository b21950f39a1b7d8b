// The splash scene (build index 0): shows the logo, waits a second, then loads the menu in
// the background while its progress bar fills, and lets the menu in once it is ready.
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

    void Start() override;

    // Builds the splash layout and adds this controller: the scene builder of index 0.
    static engine::Result<void> Build(engine::Scene& scene);

private:
    engine::Routine Run();

    engine::Image* m_fill = nullptr;
    engine::Text* m_status = nullptr;
};

} // namespace vexo::shell
