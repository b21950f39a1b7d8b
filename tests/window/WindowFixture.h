// What every real-window test starts with: an X server of its own, a fresh data and
// configuration folder (no stored session signs the menu in), the client pointed at a back
// end or at a port where nothing listens, and the window open on a scene.
#pragma once

#include "DevServer.h"
#include "WindowDriver.h"
#include "XvfbDisplay.h"
#include "shell/GameDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace vexo::testing {

enum class BackEnd { None, Running };

class WindowTest : public ::testing::Test {
protected:
    // Starts the X server, the back end when asked, and the window on `scene`. A test calls it
    // first and returns when it fails or skips.
    void OpenWindow(int scene, BackEnd back_end, std::vector<std::string> server_args = {}) {
        if (const auto missing = XvfbDisplay::Unavailable()) {
            GTEST_SKIP() << "no real window here: " << *missing;
        }
        m_display = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(m_display->Started()) << m_display->Error();
        ::setenv("DISPLAY", m_display->Name().c_str(), 1);
        std::random_device random;
        m_folder = std::filesystem::temp_directory_path() /
                   ("vexo-window-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder / "data");
        std::filesystem::create_directories(m_folder / "config");
        ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
        std::string api = "http://127.0.0.1:9/api/"; // the discard port: nothing answers there
        std::string socket = "http://127.0.0.1:9";
        if (back_end == BackEnd::Running) {
            m_server = std::make_unique<DevServer>(std::move(server_args));
            ASSERT_TRUE(m_server->Started()) << m_server->Output();
            api = m_server->ApiBase();
            socket = api.substr(0, api.size() - std::string("/api/").size());
        }
        ::setenv("VEXO_API_URL", api.c_str(), 1);
        ::setenv("VEXO_SOCKET_URL", socket.c_str(), 1);
        m_driver = std::make_unique<WindowDriver>(scene);
        auto opened = m_driver->Open();
        ASSERT_TRUE(opened) << opened.ErrorMessage();
    }

    void TearDown() override {
        m_driver.reset();
        // The build settings (the back end's address among them) are read once a process, as
        // the app runs one menu a process; the next test's window reads its own.
        shell::GameDefaults::UseSettings({});
        m_server.reset();
        m_display.reset();
        for (const char* name : {"VEXO_API_URL", "VEXO_SOCKET_URL", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            ::unsetenv(name);
        }
        if (!m_folder.empty()) {
            std::filesystem::remove_all(m_folder);
        }
    }

    // Signs in through the title screen's panels as a player does: the mobile number, the code
    // the back end printed, the user name; returns once the lobby shows.
    void SignIn(const std::string& mobile, const std::string& username) {
        WindowDriver& w = Window();
        ASSERT_NE(m_server, nullptr) << "signing in needs the back end";
        ASSERT_TRUE(w.ClickUntil("btnMobileLogin", [&] { return w.TakesTap("EnterMobileNumber"); }))
            << w.Describe("btnMobileLogin");
        ASSERT_TRUE(w.ClickUntil("EnterMobileNumber", [&] { return w.Focused("EnterMobileNumber"); }));
        w.Type(mobile);
        ASSERT_TRUE(w.ClickUntil("btnSendOtp", [&] { return w.TakesTap("EnterOtp"); })) << m_server->Output();
        const std::string code = m_server->WaitForOtp(mobile, 1, std::chrono::seconds(60));
        ASSERT_EQ(code.size(), 6u) << "no code printed for " << mobile << "; " << w.Describe()
                                   << "; the back end said:\n"
                                   << m_server->Output();
        ASSERT_TRUE(w.ClickUntil("EnterOtp", [&] { return w.Focused("EnterOtp"); }));
        w.Type(code);
        ASSERT_TRUE(w.ClickUntil("btnVerifyOtp", [&] { return w.TakesTap("EnterUsername"); }))
            << w.Describe();
        ASSERT_TRUE(w.ClickUntil("EnterUsername", [&] { return w.Focused("EnterUsername"); }));
        w.Type(username);
        ASSERT_TRUE(w.ClickUntil("btnUpdateProfile", [&] { return w.TakesTap("btnMyAccount"); }))
            << w.Describe("btnMyAccount");
    }

    WindowDriver& Window() { return *m_driver; }
    DevServer* Server() { return m_server.get(); }

private:
    std::unique_ptr<XvfbDisplay> m_display;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<WindowDriver> m_driver;
    std::filesystem::path m_folder;
};

} // namespace vexo::testing
