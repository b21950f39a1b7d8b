// Sign-in through the app object as a player taps it: the mobile number, the code the back end
// printed, and the profile's user name.
#pragma once

#include "DevServer.h"
#include "app/vexo/App.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "shell/CheckInternet.h"
#include "shell/QorHud.h"
#include "shell/Splash.h"
#include "shell/ToastMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vexo::testing {

// The splash and the menu with the overlays they use, for a runner that starts at the splash.
inline void RegisterMenuScenes(app::App& app) {
    app.Scenes().AddPersistent<shell::QorHud>();
    app.Scenes().AddPersistent<shell::CheckInternet>(
        shell::OverlaySounds{}, [] { return engine::Reachability::ViaLocalAreaNetwork; });
    app.Scenes().AddPersistent<shell::ToastMessage>();
    app.RegisterScene(0, "splash", &shell::Splash::Build);
    app.RegisterScene(1, "menu", app::MenuScene::Build);
}

// Frames of the manual clock, with real time for the server's answers in between.
inline bool Until(app::HeadlessRunner& runner, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        runner.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// From the title screen to the password panel with the code typed in.
inline void TypeTheCode(app::HeadlessRunner& runner, DevServer& server, const std::string& mobile) {
    ASSERT_TRUE(runner.Tap("btnMobileLogin"));
    runner.Advance(0.6);
    ASSERT_TRUE(runner.Tap("EnterMobileNumber"));
    runner.Type(mobile);
    ASSERT_TRUE(runner.Tap("btnSendOtp"));
    ASSERT_TRUE(Until(runner, [&] { return runner.Find("enterOtpUI")->LocalPosition().x == 0; }))
        << server.Output();
    const std::string code = server.WaitForOtp(mobile);
    ASSERT_EQ(code.size(), 6u);
    ASSERT_TRUE(runner.Tap("EnterOtp"));
    runner.Type(code);
}

// Verifies the typed code and completes the profile with `username`.
inline void CompleteSignIn(app::HeadlessRunner& runner, const std::string& username) {
    ASSERT_TRUE(runner.Tap("btnVerifyOtp"));
    ASSERT_TRUE(Until(runner, [&] { return runner.Find("signupUpdateProfile")->LocalPosition().x == 0; }));
    ASSERT_TRUE(runner.Tap("EnterUsername"));
    runner.Type(username);
    ASSERT_TRUE(runner.Tap("btnUpdateProfile"));
}

} // namespace vexo::testing
