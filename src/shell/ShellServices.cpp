// Start-up wiring of the session store and the overlays.
#include "shell/ShellServices.h"

#include "engine/Config.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/MainLoop.h"
#include "engine/PreferenceStore.h"
#include "engine/SceneManager.h"
#include "net/TransportRule.h"
#include "shell/CallBackDelay.h"
#include "shell/GameDefaults.h"
#include "shell/OverlayService.h"
#include "shell/QorHud.h"
#include "shell/SecurePrefs.h"
#include "shell/ToastMessage.h"
#include "shell/WarningScreen.h"
#include "shell/api/ApiClient.h"

namespace vexo::shell {
namespace {

// Keeps the delayed-call service among the objects that live across scenes.
class CallBackDelayHost : public engine::SceneController {
public:
    // The service is made here rather than in a constructor because it needs the scheduler of the
    // loop this controller runs in.
    void Start() override { m_service = std::make_unique<CallBackDelay>(Loop().Scheduler()); }

private:
    // Owns the service, which thus ends together with this host.
    std::unique_ptr<CallBackDelay> m_service;
};

// Without its query: a query may carry credentials.
std::string Shown(const std::string& url) {
    // Without a question mark find returns npos and substr keeps the whole text; "host/path?k=v"
    // becomes "host/path".
    return url.substr(0, url.find('?'));
}

} // namespace

// Only reports, changing no setting. An empty address counts as not configured and is passed over
// in silence.
void ShellServices::ReportRefusedAddresses() {
    const std::string& api = GameDefaults::APIURL();
    if (!api.empty() && !net::TransportAllowed(api, net::Transport::Http)) {
        GameDefaults::MyLog("config: refused the API address " + Shown(api) + ": " +
                            std::string(api::kRefusedAddress) + "; no API call is made");
    }
    const std::string& socket = GameDefaults::SOCKETURL();
    if (!socket.empty() && !net::TransportAllowed(socket, net::Transport::WebSocket)) {
        GameDefaults::MyLog(
            "config: refused the socket address " + Shown(socket) +
            ": it must use wss or https (ws or http only to this machine); no connection is made");
    }
}

std::filesystem::path ShellServices::DefaultFolder() {
    return engine::PreferenceStore::DefaultFolder();
}

// The order matters: the log is attached first so that the later steps can report, and the store
// is opened before SecurePrefs is bound to it.
std::unique_ptr<engine::PreferenceStore>
ShellServices::OpenSessionStore(engine::Log* log, const std::filesystem::path& folder) {
    GameDefaults::UseLog(log);
    ReportRefusedAddresses();
    auto store = engine::PreferenceStore::Open(folder / engine::PreferenceStore::kFileName);
    if (!store->IsPersistent()) {
        GameDefaults::MyLog("prefs: settings are kept for this session only");
    }
    if (store->MovedAside()) {
        GameDefaults::MyLog("prefs: a damaged settings file was kept as " + store->MovedAside()->string());
    }
    // An empty identifier is still passed on to Init, where the record key then rests on the
    // installation secret alone.
    const std::string device_id = engine::ReadDeviceInfo().unique_id;
    if (device_id.empty()) {
        GameDefaults::MyLog(
            "prefs: this machine gives no identifier; settings are bound to the installation only");
    }
    auto init = SecurePrefs::Init(*store, device_id, folder / SecurePrefs::kSecretFileName);
    // An error here does not stop the start-up, since Init leaves the service running with a
    // secret of this process.
    if (!init) {
        GameDefaults::MyLog(init.ErrorMessage() + "; settings written now last for this session only");
    }
    // Reading the stored token registers it with the log before anything can write it there.
    (void)GameDefaults::AUTH_KEY();
    // SecurePrefs keeps a plain pointer to this store. Handing over the unique_ptr does not move
    // the object, but destroying it before Shutdown would leave that pointer dangling.
    return store;
}

// On an error it returns before UseSettings, so the settings in force stay as they were.
engine::Result<void> ShellServices::ApplyConfig(const engine::Config& config) {
    auto settings = GameDefaults::SettingsFrom(config);
    if (!settings) {
        return settings.GetError();
    }
    // Has to come before the report below, which reads the addresses back from GameDefaults.
    GameDefaults::UseSettings(std::move(settings).Value());
    // Logged here when the log is already open, and again when the session store opens it.
    ReportRefusedAddresses();
    return engine::Ok();
}

// Meant to be called once per scene manager, as each call adds another set of persistent objects.
// The sounds are passed to three overlays, so they are not moved; the reachability source goes to
// one and is.
void ShellServices::InstallOverlays(engine::SceneManager& scenes, OverlaySounds sounds,
                                    CheckInternet::ReachabilitySource reachability) {
    scenes.AddPersistent<CallBackDelayHost>();
    scenes.AddPersistent<CheckInternet>(sounds, std::move(reachability));
    scenes.AddPersistent<WarningScreen>(sounds);
    scenes.AddPersistent<QorHud>(sounds);
    scenes.AddPersistent<ToastMessage>();
    OverlayService::Install(scenes);
}

} // namespace vexo::shell
