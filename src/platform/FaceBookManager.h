// The Facebook sign-in manager over the platform's Facebook SDK. This machine has no SDK: the
// stand-in keeps the SDK's state itself (initialised, logged in), records every call the game
// makes, and lets its owner deliver a login result as the SDK's dialog would.
#pragma once

#include "platform/ListenerList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::platform {

// What the SDK hands back from its login dialog.
struct FacebookLoginResult {
    bool error = false;
    bool cancelled = false;
    std::string message; // the SDK's error text
    std::string user_id; // "user_id" of a successful login
};

class FaceBookManager {
public:
    using LoginListener = std::function<void(const FacebookLoginResult&)>;
    using ListenerId = ListenerList<LoginListener>::Id;

    struct Hooks {
        // Takes the loader overlay down when a login ends without reaching the game.
        std::function<void()> hide_loader;
        std::function<void(const std::string&)> log;
    };

    explicit FaceBookManager(Hooks hooks = {})
        : m_hooks(std::move(hooks)) {}

    // Initialises the SDK once; later calls copy the SDK's logged-in state into IsLoggedIn.
    void Init();
    // Opens the SDK's login dialog with the read permission "public_profile"; the result comes
    // back through FBLoginCallBack.
    void FBLogin();
    // Logs the SDK out when it is logged in.
    void LogOut();
    // The profile and picture requests of the SDK (the stand-in has neither: only recorded).
    void GetProfile();

    // The SDK's answer to FBLogin: a failed or cancelled login only takes the loader down;
    // otherwise MyId is kept and onComplateLogin is raised.
    void FBLoginCallBack(const FacebookLoginResult& result);

    // onComplateLogin: raised after every successful SDK login. Listeners may be removed at
    // any time, from inside a listener too.
    ListenerId AddLoginListener(LoginListener listener);
    void RemoveLoginListener(ListenerId id);
    std::size_t LoginListenerCount() const { return m_login_listeners.Size(); }

    bool IsLoggedIn = false;
    std::string MyId;
    std::string UserName;
    std::string FirstName;
    std::string LastName;

    // The stand-in's SDK state and the record of the game's calls.
    bool SdkInitialised() const { return m_sdk_initialised; }
    bool SdkLoggedIn() const { return m_sdk_logged_in; }
    // What the SDK would report as its logged-in state (a login that survived a restart).
    void SetSdkLoggedIn(bool logged_in) { m_sdk_logged_in = logged_in; }
    int InitCalls() const { return m_init_calls; }
    int LoginRequests() const { return m_login_requests; }
    int LogOutCalls() const { return m_logout_calls; }
    int ProfileRequests() const { return m_profile_requests; }
    const std::vector<std::string>& RequestedPermissions() const { return m_permissions; }

private:
    void SetInit();
    void Log(const std::string& line) const;

    Hooks m_hooks;
    bool m_sdk_initialised = false;
    bool m_sdk_logged_in = false;
    int m_init_calls = 0;
    int m_login_requests = 0;
    int m_logout_calls = 0;
    int m_profile_requests = 0;
    std::vector<std::string> m_permissions;
    ListenerList<LoginListener> m_login_listeners;
};

} // namespace vexo::platform
