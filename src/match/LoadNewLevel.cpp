#include "match/LoadNewLevel.h"

#include "engine/SceneManager.h"

namespace vexo::match {

void LoadNewLevel::Start() {
    // A menu that cannot be built leaves this scene up; the scene manager reports why.
    (void)Scenes().LoadScene(kMenuScene);
}

} // namespace vexo::match
