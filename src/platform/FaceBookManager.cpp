/*
 * Tracks Facebook sign-in with two flags: the SDK's own m_sdk_logged_in, and the public
 * IsLoggedIn, which follows it only when Init, LogOut or a login result updates it. FBLogin just
 * records the request; the outcome arrives separately through FBLoginCallBack, which stores the
 * user id, asks for the profile and then tells the listeners.
 */
#include "platform/FaceBookManager.h"

#include <algorithm>

namespace vexo::platform {

void FaceBookManager::Log(const std::string& line) const {
    if (m_hooks.log) {
        m_hooks.log("[platform] facebook: " + line);
    }
}

void FaceBookManager::Init() {
    ++m_init_calls;
    if (m_sdk_initialised) {
        IsLoggedIn = m_sdk_logged_in;
        return;
    }
    m_sdk_initialised = true;
    SetInit();
}

void FaceBookManager::SetInit() {
    // Reached on the first Init only, so a session that survived a restart gets its profile
    // requested once, not on each Init.
    if (m_sdk_logged_in) {
        GetProfile();
    }
    IsLoggedIn = m_sdk_logged_in;
}

void FaceBookManager::FBLogin() {
    ++m_login_requests;
    m_permissions = {"public_profile"};
    Log("login requested");
}

void FaceBookManager::LogOut() {
    ++m_logout_calls;
    if (!m_sdk_logged_in) {
        return;
    }
    m_sdk_logged_in = false;
    IsLoggedIn = false;
    Log("logged out");
}

void FaceBookManager::GetProfile() {
    ++m_profile_requests;
}

void FaceBookManager::FBLoginCallBack(const FacebookLoginResult& result) {
    if (result.error || result.cancelled) {
        // With both flags set, the error wins and its message is logged.
        Log(result.error ? "login failed: " + result.message : "login cancelled");
        if (m_hooks.hide_loader) {
            m_hooks.hide_loader();
        }
        return;
    }
    MyId = result.user_id;
    // The stand-in's SDK counts a login that named a user as logged in.
    m_sdk_logged_in = !result.user_id.empty();
    if (m_sdk_logged_in) {
        IsLoggedIn = true;
        GetProfile();
    } else if (m_hooks.hide_loader) {
        m_hooks.hide_loader();
    }
    // Runs last, so a listener already finds the new MyId in place.
    m_login_listeners.ForEach([&](const LoginListener& listener) {
        if (listener)
            listener(result);
    });
}

FaceBookManager::ListenerId FaceBookManager::AddLoginListener(LoginListener listener) {
    return m_login_listeners.Add(std::move(listener));
}

void FaceBookManager::RemoveLoginListener(ListenerId id) {
    m_login_listeners.Remove(id);
}

} // namespace vexo::platform
