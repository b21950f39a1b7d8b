// Draws the UI tree with an SDL renderer: the 1080 x 1920 canvas scaled to fit the output
// and letterboxed, SVG sprites rasterised by librsvg at their drawn size and kept as
// textures, decoded pictures uploaded once each and scaled, text through SDL2_ttf, panels,
// fills, lines and particles as geometry.
#pragma once

#include "engine/Geometry.h"

#include <memory>
#include <string>
#include <vector>

struct SDL_Renderer;

namespace vexo::engine {
class Node;
}

namespace vexo::app::desktop {

class SdlRenderer {
public:
    // The SDL renderer is not owned and must outlive this object.
    explicit SdlRenderer(SDL_Renderer* renderer);
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Clears the output and draws the roots, first at the bottom, into `width` x `height`
    // pixels.
    void Draw(const std::vector<engine::Node*>& roots, int width, int height);
    // Rasterises a sprite at the size it will be drawn (canvas units at the current scale).
    void Preload(const std::string& sprite, engine::Vec2 canvas_size);
    // Prepares what a node of a scene being loaded will need: its sprite at its size, its
    // text at its font size. Prepared textures are kept for a while even if not drawn yet.
    void PreloadNode(const engine::Node& node);
    // Maps an output pixel to canvas units (y up, origin at the centre).
    engine::Vec2 ToCanvas(float x, float y) const;
    // The reverse: the output pixel of a canvas point.
    engine::Vec2 FromCanvas(engine::Vec2 canvas) const;

    // Textures held: sprites at their sizes, texts, and one per picture some image still holds.
    std::size_t CachedTextures() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace vexo::app::desktop
