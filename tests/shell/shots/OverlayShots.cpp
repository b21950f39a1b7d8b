// Renders the overlays over the placeholder menu into PNG files, without a display:
//   vexo_overlay_shots FOLDER   writes loader.png, toast.png, warning.png and seat-lost.png there.
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "shell/QorHud.h"
#include "shell/ShellServices.h"
#include "shell/ToastMessage.h"
#include "shell/WarningScreen.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using vexo::app::HeadlessRunner;

// One picture: the menu after a moment, `raise` to put an overlay up, `after` seconds to let it
// animate, then the drawn canvas.
bool Shoot(const std::filesystem::path& file, const std::function<void()>& raise, double after) {
    // The software renderer draws into this memory surface, which is why no window is needed. The
    // surface has to outlive the renderer, so it is made first and freed last.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1080, 1920, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        std::fprintf(stderr, "shots: no surface: %s\n", SDL_GetError());
        return false;
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    bool ok = renderer != nullptr;
    if (ok) {
        vexo::app::desktop::SdlRenderer draw(renderer);
        HeadlessRunner runner([](vexo::app::App& app) {
            vexo::app::RegisterGameScenes(app);
            vexo::shell::ShellServices::InstallOverlays(
                app.Scenes(), {}, [] { return vexo::engine::Reachability::ViaLocalAreaNetwork; });
        });
        // The callback holds `draw` by reference. `draw` is declared before `runner`, so the
        // runner and this callback are destroyed first.
        runner.GetApp().Scenes().SetPreloader(
            [&draw](const std::string& sprite, vexo::engine::Vec2 size) { draw.Preload(sprite, size); });
        ok = runner.Start(1).Ok();
        if (ok) {
            runner.Advance(1.0);
            // The scenes must have run before this call: the `raise` functions use the static
            // overlay instances without a null check.
            raise();
            runner.Advance(after);
            draw.Draw(runner.GetApp().DrawRoots(), surface->w, surface->h);
            // SDL may queue draw commands, and presenting flushes them into the surface. Saving
            // before this step could write an unfinished picture.
            SDL_RenderPresent(renderer);
            ok = IMG_SavePNG(surface, file.c_str()) == 0;
        }
        SDL_DestroyRenderer(renderer);
    }
    SDL_FreeSurface(surface);
    if (!ok) {
        std::fprintf(stderr, "shots: %s failed: %s\n", file.c_str(), SDL_GetError());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vexo_overlay_shots FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // With the `error_code` overload a failure does not throw. A folder that cannot be made shows
    // up later, when the PNG in it cannot be saved.
    std::filesystem::create_directories(folder, ec);
    // Zero flags start no SDL subsystem, so no video driver or display is asked for. SDL_ttf has
    // its own start and is shut down first at the end.
    if (SDL_Init(0) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "shots: SDL did not start: %s\n", SDL_GetError());
        return 1;
    }
    using vexo::shell::QorHud;
    using vexo::shell::ToastMessage;
    using vexo::shell::WarningScreen;
    bool ok = Shoot(
        folder / "loader.png", [] { QorHud::Instance->ShowHud("Loading..."); }, 2.0);
    // `Shoot` stands on the left of `&&` so that it runs even after an earlier picture failed.
    // With `ok` first, one failure would skip the remaining pictures.
    ok = Shoot(
             folder / "toast.png", [] { ToastMessage::Show("Room code copied to the clipboard"); }, 0.5) &&
         ok;
    ok = Shoot(
             folder / "warning.png",
             [] { WarningScreen::instance->Show("Alert", "You dont have enough credit in main wallet."); },
             0.2) &&
         ok;
    // The notice a player finds in the menu after losing the last life at an online table.
    ok = Shoot(
             folder / "seat-lost.png",
             [] {
                 WarningScreen::instance->Show(
                     "You loss your all life",
                     "Your seat at this table is lost. The entry fee stays in the pot.");
             },
             0.2) &&
         ok;
    TTF_Quit();
    SDL_Quit();
    return ok ? 0 : 1;
}
