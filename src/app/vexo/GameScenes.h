// The game's scenes by build index, plugged into an app.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vexo::online {
struct TableOutcome;
}

namespace vexo::app {

class App;

// What a program adds to the game's scenes; every hook may be empty.
struct GameSceneHooks {
    // Told how each online table ended for the local player (the autoplay runs report it).
    std::function<void(const online::TableOutcome&)> on_outcome;
    // Told when a table's connection status changes (true: back on).
    std::function<void(bool on)> on_connection;
    // Told when a rejoin answer placed a table's board: the variant and whether it had started.
    std::function<void(const char* variant, bool started)> on_rejoined;
    // What the tables' network watch sees of the device; empty: the system's own.
    std::function<std::optional<std::string>()> ipv6_address;
    std::function<bool()> network_reachable;
};

// Registers every scene of the game: one line per scene.
void RegisterGameScenes(App& app);
void RegisterGameScenesWith(App& app, GameSceneHooks hooks);

} // namespace vexo::app
