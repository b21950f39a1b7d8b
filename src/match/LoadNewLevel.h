#pragma once
// A scene component that sends the player to the menu as soon as it starts.

#include "engine/Scene.h"

namespace vexo::match {

class LoadNewLevel : public engine::SceneController {
public:
    static constexpr int kMenuScene = 1;
    void Start() override;
};

} // namespace vexo::match
