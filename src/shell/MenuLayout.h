// The menu scene's layout: every panel and widget the menu controller and the sign-in flow
// find by name, on the 1080 x 1920 reference canvas, with the title-area panels in their
// hidden places.
#pragma once

#include "engine/Node.h"

namespace vexo::shell {

struct MenuLayout {
    // Builds the menu under `root` (the scene's root node).
    static void Build(engine::Node& root);
};

} // namespace vexo::shell
