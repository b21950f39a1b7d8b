// The game's scenes by build index, plugged into an app.
#pragma once

namespace vexo::app {

class App;

// Registers every scene of the game: one line per scene.
void RegisterGameScenes(App& app);

} // namespace vexo::app
