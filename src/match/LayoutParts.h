#pragma once
// The small builders the match scenes' layouts share: a picture and a label that take no taps.

#include "engine/Geometry.h"

#include <string>

namespace vexo::engine {
class Image;
class Node;
class Text;
} // namespace vexo::engine

namespace vexo::match::layout {

engine::Image* AddImage(engine::Node& parent, const std::string& name, const std::string& sprite,
                        engine::Vec2 pos, engine::Vec2 size);
engine::Text* AddText(engine::Node& parent, const std::string& name, const std::string& text,
                      engine::Vec2 pos, engine::Vec2 size, float font);

} // namespace vexo::match::layout
