// A picture of the reference canvas's size that the desktop renderer draws into, saved as PNG
// files under <build>/screenshots: SDL, its text and picture libraries and a software renderer,
// up for the object's life.
#pragma once

#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "engine/Node.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexo::testing {

class ScreenCanvas {
public:
    ScreenCanvas() {
        if (SDL_Init(0) != 0 || TTF_Init() != 0) {
            return;
        }
        IMG_Init(IMG_INIT_PNG);
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, 1080, 1920, 32, SDL_PIXELFORMAT_ARGB8888);
        if (m_surface != nullptr) {
            m_renderer = SDL_CreateSoftwareRenderer(m_surface);
        }
        m_out = std::filesystem::path(VEXO_BINARY_ROOT) / "screenshots";
        std::filesystem::create_directories(m_out);
    }
    ~ScreenCanvas() {
        if (m_renderer != nullptr) {
            SDL_DestroyRenderer(m_renderer);
        }
        if (m_surface != nullptr) {
            SDL_FreeSurface(m_surface);
        }
        IMG_Quit();
        TTF_Quit();
        SDL_Quit();
    }
    ScreenCanvas(const ScreenCanvas&) = delete;
    ScreenCanvas& operator=(const ScreenCanvas&) = delete;

    // Whether SDL came up with a picture to draw into; the reason is SDL's last error.
    [[nodiscard]] bool Ok() const { return m_renderer != nullptr; }
    [[nodiscard]] SDL_Renderer* Renderer() const { return m_renderer; }

    // Draws the roots, bottom first, and saves the picture as `name`.
    std::filesystem::path Save(app::desktop::SdlRenderer& draw, const std::vector<engine::Node*>& roots,
                               const char* name) {
        draw.Draw(roots, m_surface->w, m_surface->h);
        SDL_RenderPresent(m_renderer);
        const std::filesystem::path file = m_out / name;
        EXPECT_EQ(IMG_SavePNG(m_surface, file.c_str()), 0) << IMG_GetError();
        return file;
    }

private:
    SDL_Surface* m_surface = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    std::filesystem::path m_out;
};

// Scenes the runner loads get their sprites ready in `draw` first, as the desktop window does.
inline void PreloadInto(app::HeadlessRunner& runner, app::desktop::SdlRenderer& draw) {
    runner.GetApp().Scenes().SetPreloader(
        [&draw](const std::string& sprite, engine::Vec2 size) { draw.Preload(sprite, size); });
}

} // namespace vexo::testing
