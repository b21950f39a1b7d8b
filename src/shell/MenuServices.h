// What the menu needs from the app around it: the routine scheduler, the API, the overlays
// that live across scenes, scene loading and the platform's services. The app fills it in;
// tests fill it with recorders.
#pragma once

#include "engine/Node.h"
#include "engine/RoutineScheduler.h"
#include "engine/Text.h"
#include "platform/Analytics.h"
#include "shell/api/ApiClient.h"
#include "shell/api/ApiForms.h"

#include <functional>
#include <string>

namespace vexo::shell {

struct MenuServices {
    engine::RoutineScheduler* scheduler = nullptr;
    api::ApiClient* api = nullptr;
    api::ApiForms* forms = nullptr;
    platform::Analytics* analytics = nullptr;
    api::DeviceFields device;

    // The loader overlay (QorHud): ShowHud("Loading...") and HudHide().
    std::function<void(const std::string&)> show_hud;
    std::function<void()> hide_hud;
    // A toast (ToastMessage).
    std::function<void(const std::string&)> toast;

    // The notices carried by the connectivity watcher: update required, under maintenance.
    engine::Node* version_ui = nullptr;
    engine::Node* under_maintenance_ui = nullptr;
    engine::Text* txt_under_maint_message = nullptr;

    std::function<void(int build_index)> load_scene;
    std::function<void(const std::string& url)> open_url;
    std::function<void()> quit;

    // The realtime connection: connect at menu start, the session's "join" (RegisterSocket) and
    // the server clock (Check_ServerTime).
    std::function<void()> connect_socket;
    std::function<void()> register_socket;
    std::function<void()> check_server_time;

    // Platform odds and ends of start-up and session end.
    std::function<void()> keep_screen_on;
    std::function<void()> facebook_init;
    std::function<void()> facebook_logout;
    std::function<void()> clear_download_cache;
    // The tap sound every button action plays first.
    std::function<void()> play_tap;
    // Told each time the lobby is switched on (start-up timing, tests).
    std::function<void()> on_lobby_shown;
    // The offline choices (mode, player count, colour) that the lobby's "Play offline" opens.
    std::function<void()> open_offline_choices;
};

} // namespace vexo::shell
