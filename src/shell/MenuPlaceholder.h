// A plain menu scene (build index 1) until the full menu replaces it: the title and a
// "Play offline" button that does nothing yet.
#pragma once

#include "engine/Result.h"
#include "engine/Scene.h"

namespace vexo::shell {

class MenuPlaceholder : public engine::SceneController {
public:
    static engine::Result<void> Build(engine::Scene& scene);
};

} // namespace vexo::shell
