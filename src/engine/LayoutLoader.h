// Scene layouts as JSON files (under assets/scenes/): a tree of nodes with their kind and
// properties, read into the UI tree. The reader is strict: an unknown kind or key, a value
// of the wrong type, a tree too deep or too big fails with the place of the fault, and
// nothing is added to the tree then.
//
//   { "nodes": [ { "type": "image", "name": "Background", "sprite": "splash/background",
//                  "size": [1080, 1920], "children": [ ... ] } ] }
#pragma once

#include "engine/Result.h"

#include <filesystem>
#include <string_view>

namespace vexo::engine {

class Node;

inline constexpr std::size_t kMaxLayoutBytes = 4 * 1024 * 1024;
inline constexpr int kMaxLayoutDepth = 32;
inline constexpr std::size_t kMaxLayoutNodes = 20000;

// Adds the layout's nodes as children of `parent`, all or nothing.
[[nodiscard]] Result<void> LoadLayout(std::string_view json_text, Node& parent);
[[nodiscard]] Result<void> LoadLayoutFile(const std::filesystem::path& file, Node& parent);

} // namespace vexo::engine
