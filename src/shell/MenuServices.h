// What the menu needs from the app around it: the routine scheduler, the API, the overlays
// that live across scenes, scene loading and the platform's services. The app fills it in;
// tests fill it with recorders.
#pragma once

#include "engine/Node.h"
#include "engine/RoutineScheduler.h"
#include "engine/Text.h"
#include "net/SocketIoClient.h"
#include "platform/Analytics.h"
#include "platform/FaceBookManager.h"
#include "platform/ImagePicker.h"
#include "platform/Screen.h"
#include "shell/api/ApiClient.h"
#include "shell/api/ApiForms.h"
#include "ui/Overlays.h"

#include <functional>
#include <string>

namespace vexo::shell {

struct MenuServices {
    engine::RoutineScheduler* scheduler = nullptr;
    api::ApiClient* api = nullptr;
    api::ApiForms* forms = nullptr;
    platform::Analytics* analytics = nullptr;
    api::DeviceFields device;

    // The loader, toasts, the warning dialog and delayed calls; none show while it is null.
    ui::Overlays* overlays = nullptr;

    // The notices carried by the connectivity watcher: update required, under maintenance.
    engine::Node* version_ui = nullptr;
    engine::Node* under_maintenance_ui = nullptr;
    engine::Text* txt_under_maint_message = nullptr;

    std::function<void(int build_index)> load_scene;
    std::function<void(const std::string& url)> open_url;
    // The platform's share sheet (title, text, subject) and clipboard; each may be missing.
    std::function<void(const std::string& title, const std::string& text, const std::string& subject)> share;
    std::function<void(const std::string& text)> copy_to_clipboard;
    std::function<void()> quit;

    // The app's one socket.io client (RealtimeSocket). Without one the menu does not start: it
    // loads the splash, which brings the objects that live across scenes.
    net::ISocketIoClient* socket = nullptr;

    // Platform services the menu uses at start-up and session end; each may be missing.
    platform::ImagePicker* image_picker = nullptr;
    platform::FaceBookManager* facebook = nullptr;
    platform::Screen* screen = nullptr;
    std::function<void()> clear_download_cache;
    // A picked picture's path, handed to the profile-picture upload (UploadImage).
    std::function<void(const std::string& path)> upload_image;
    // A Facebook login that reached the game, handed to the Facebook sign-in (FacebookLoginProcess).
    std::function<void()> facebook_login_process;

    // The sound player (SoundManager): the tap sound every button action plays first, the
    // turn-timer tick's stop, and the sound switch (stores the choice, sets the master volume).
    std::function<void()> play_tap;
    std::function<void()> stop_tick;
    std::function<void(bool on)> set_sound_state;
    // Told each time the lobby is switched on (start-up timing, tests).
    std::function<void()> on_lobby_shown;
};

} // namespace vexo::shell
