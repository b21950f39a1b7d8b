// The menu scene (build index 1): the layout, the menu controller with the subsystems attached
// to it (the sign-in, the offline choices, the lobby), and the services they share across visits to the
// menu (HTTP client, API, analytics, overlays).
#pragma once

#include "engine/Config.h"
#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/Result.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "net/HttpClient.h"
#include "net/SocketIoClient.h"
#include "platform/Analytics.h"
#include "platform/FaceBookManager.h"
#include "platform/ImagePicker.h"
#include "platform/Screen.h"
#include "shell/OverlaySounds.h"
#include "shell/api/ApiClient.h"
#include "shell/api/ApiForms.h"
#include "ui/Overlays.h"

#include <functional>
#include <memory>
#include <string>

namespace vexo::app {

// Lives across scenes: made by the first menu and kept, so an answer that arrives while the
// scene changes finds its client still there.
class MenuRuntime : public engine::SceneController {
public:
    // `keep_awake` is the front end's call that keeps the display from sleeping.
    explicit MenuRuntime(std::function<void()> keep_awake = {});
    ~MenuRuntime() override;

    // Reads the build settings (developer mode, its access string, the platform name). When the
    // program has not opened the session store, the debug log and the addresses itself, this does
    // it: the store and the log under the user's data folder, the addresses from the configuration.
    void Configure();

    net::IHttpClient& Http() { return *m_http; }
    // The overlays every menu controller is handed.
    ui::Overlays& Overlays() { return *m_overlays; }
    shell::api::ApiClient& Api() { return *m_api; }
    shell::api::ApiForms& Forms() { return *m_forms; }
    platform::Analytics& GetAnalytics() { return m_analytics; }
    platform::StandInImagePicker& ImagePicker() { return m_image_picker; }
    platform::FaceBookManager& Facebook() { return m_facebook; }
    platform::Screen& GetScreen() { return m_screen; }
    bool DeveloperMode() const { return m_forms && m_forms->Settings().developer_mode; }
    const shell::api::DeviceFields& Device() const { return m_device; }
    // Hands work from another thread to the main loop while this runtime lives; afterwards the
    // work is dropped.
    std::function<void(std::function<void()>)> MainPost() const;

private:
    struct PostBox;
    std::shared_ptr<PostBox> m_post_box;
    void OpenSessionStore(const engine::Config& config);

    std::unique_ptr<engine::PreferenceStore> m_prefs;
    std::unique_ptr<engine::Log> m_log;
    ui::Overlays* m_overlays = nullptr;
    bool m_own_session_store = false;
    std::unique_ptr<net::HttpClient> m_http;
    std::unique_ptr<shell::api::ApiClient> m_api;
    std::unique_ptr<shell::api::ApiForms> m_forms;
    platform::Analytics m_analytics;
    platform::StandInImagePicker m_image_picker;
    platform::FaceBookManager m_facebook;
    platform::Screen m_screen;
    shell::api::DeviceFields m_device;
};

// What the menu asks of the app's front end, polled once a frame. Empty hooks report nothing.
struct MenuHooks {
    // The back key (Escape on the desktop) went down this frame.
    std::function<bool()> back_pressed;
    // The window is minimised or hidden (the app is paused), and whether it has the focus.
    std::function<bool()> paused;
    std::function<bool()> focused;
    // Told when the lobby shows (start-up timing).
    std::function<void()> lobby_shown;
    // Opens an address; the desktop's handler when empty.
    std::function<void(const std::string&)> open_url;
    // Keeps the display from sleeping (the desktop's screen-saver switch); nothing when empty.
    std::function<void()> keep_awake;
    // The system clipboard; copies are only logged when empty.
    std::function<void(const std::string& text)> copy_to_clipboard;
    // The platform's share sheet (title, text, subject). Empty on the desktop, which has none:
    // the menu then copies the text to the clipboard, logs the share and tells the player to
    // paste it.
    std::function<void(const std::string& title, const std::string& text, const std::string& subject)> share;
};

// The objects the menu scene needs to live across scenes. The first menu brings those a program
// has not installed: the overlays, the menu runtime and the socket client (a real one, posting to
// the main loop). A program that installs its own socket client (a test) does so before the first
// menu loads.
struct MenuScene {
    // The scene builder registered for build index 1.
    static engine::Result<void> Build(engine::Scene& scene);
    // The same, with the front end's hooks.
    static engine::SceneBuilder Builder(MenuHooks hooks);
    // What the share sheet's stand-in tells the player once the text is on the clipboard.
    static constexpr const char* kSharedToast = "Copied, paste it to share";
    // A link that nothing on this desktop could open; it is on the clipboard instead.
    static constexpr const char* kLinkNotOpenedToast =
        "The link could not be opened. It is copied to the clipboard.";
    // The app's one connection: the installed client, or a real one (posting to the main loop)
    // installed now. It is not asked to connect here; the menu does that when it starts.
    static net::ISocketIoClient& AppSocket(engine::SceneManager& scenes);
    // The overlays' sounds: the tap and the tick's stop of whichever sound player is live.
    static shell::OverlaySounds Sounds();
};

} // namespace vexo::app
