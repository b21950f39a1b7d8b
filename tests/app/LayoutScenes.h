// What the layout checks share: the screens they run through the whole game, and a walk over
// a built tree with each node's path for the failure messages.
#pragma once

#include "engine/Node.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vexo::app::layout {

struct SceneCase {
    const char* name;
    int build_index;
    // Game time after the start, when the scene's controllers have filled in their texts.
    double after_seconds;
};

inline const SceneCase kScenes[] = {
    {"splash", 0, 0.5},
    {"menu", 1, 2.0},
    {"offline match", 2, 4.0},
    {"online table", 3, 0.5},
};

// The scene's name as a test name: spaces become underscores.
inline std::string SceneTestName(const ::testing::TestParamInfo<SceneCase>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        c = c == ' ' ? '_' : c;
    }
    return name;
}

// Visits `node` and then each of its descendants, parents before children.
inline void Walk(engine::Node& node, const std::function<void(engine::Node&)>& visit) {
    visit(node);
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        Walk(*node.Child(i), visit);
    }
}

// "root/panel/label": where a node stands in its tree.
inline std::string PathOf(const engine::Node& node) {
    std::string path = node.Name();
    for (const engine::Node* n = node.Parent(); n != nullptr; n = n->Parent()) {
        path = n->Name() + "/" + path;
    }
    return path;
}

} // namespace vexo::app::layout
