// Scenes 3, 4 and 5 as the app plays them: the online table scene with the app's connection,
// sound, overlays, session token, picture loader and log.
#pragma once

#include "engine/SceneManager.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vexo::engine {
enum class KeyCode : std::uint16_t;
}

namespace vexo::match {
class SoundManager;
}

namespace vexo::online {
struct TableOutcome;
}

namespace vexo::app {

struct OnlineTableServices {
    // The game's sound player; none when null.
    match::SoundManager* sound = nullptr;
    // Whether a key was released this frame (the table asks for Back, M and N).
    std::function<bool(engine::KeyCode)> key_released;
    // Told how each table ended for the local player; may be empty.
    std::function<void(const online::TableOutcome&)> on_outcome;
    // The window's state (App::Paused and App::Focused); may be empty.
    std::function<bool()> paused;
    std::function<bool()> focused;
    // Told when a table's connection status changes (true: back on); may be empty.
    std::function<void(bool on)> on_connection;
    // Told when a rejoin answer placed a table's board; may be empty.
    std::function<void(const char* variant, bool started)> on_rejoined;
    // What the network watch sees of the device; empty: the system's own.
    std::function<std::optional<std::string>()> ipv6_address;
    std::function<bool()> network_reachable;
};

// Registers the online table scene under 3 (classic and private), 4 (tournament) and 5
// (counter and timer). The scene takes the app's one connection (MenuScene::AppSocket).
void InstallOnlineTables(engine::SceneManager& scenes, OnlineTableServices services);

} // namespace vexo::app
