// The game's scenes by build index: 0 splash, 1 menu, 2 offline match, 3 online table,
// 4 tournament table, 5 counter and timer tables.
#include "app/vexo/GameScenes.h"

#include "app/vexo/App.h"
#include "online/OfflineMatchScene.h"
#include "shell/MenuPlaceholder.h"
#include "shell/Splash.h"

namespace vexo::app {

void RegisterGameScenes(App& app)
{
    app.RegisterScene(0, "splash", &shell::Splash::Build);
    app.RegisterScene(1, "menu", &shell::MenuPlaceholder::Build);
    online::InstallOfflineMatch(app.Scenes(), app.Audio(), [&app] { return app.Events().Keys().Released(engine::KeyCode::Back); });
}

} // namespace vexo::app
