// Start-up wiring of the session store and the overlays, so the app needs one call for each.
#pragma once

#include "engine/Result.h"
#include "shell/CheckInternet.h"
#include "shell/OverlaySounds.h"

#include <filesystem>
#include <memory>

namespace vexo::engine {
class Config;
class Log;
class PreferenceStore;
class SceneManager;
} // namespace vexo::engine

namespace vexo::shell {

class CallBackDelay;

struct ShellServices {
    // Opens the preference store in `folder` (the user's data folder by default), binds the
    // enciphered layer to it with this device's identifier and the installation secret kept beside
    // it, and routes GameDefaults::MyLog to `log`. The app owns the store and keeps it for the life
    // of the process (call SecurePrefs::Shutdown() before dropping it). Never fails: problems are
    // logged and the session runs on what could be had (a store in memory, a secret of this
    // process).
    static std::unique_ptr<engine::PreferenceStore>
    OpenSessionStore(engine::Log* log, const std::filesystem::path& folder = DefaultFolder());
    static std::filesystem::path DefaultFolder();

    // Takes the build settings (API and socket addresses, the developer access string) from the
    // configuration into GameDefaults.
    [[nodiscard]] static engine::Result<void> ApplyConfig(const engine::Config& config);

    // Logs the configured API and socket addresses that break the transport rule (TLS, or this
    // machine only): the API client then sends nothing and the socket client refuses to connect.
    static void ReportRefusedAddresses();

    // Adds the overlays to the objects that live across scenes, bottom first: the notices of the
    // connectivity watcher, the warning dialog, the loader, the toast; the delayed-call service; and
    // the OverlayService that controllers are handed.
    static void InstallOverlays(engine::SceneManager& scenes, OverlaySounds sounds,
                                CheckInternet::ReachabilitySource reachability = {});
};

} // namespace vexo::shell
