// The whole game headless against a local API, with a store of its own in a scratch folder and a
// recorded realtime connection: the fixture for tests that start the app signed in with a stored
// token.
#pragma once

#include "LocalApi.h"
#include "app/vexo/App.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/MenuScene.h"
#include "engine/PreferenceStore.h"
#include "shell/GameDefaults.h"
#include "shell/RealtimeSocket.h"
#include "shell/SecurePrefs.h"
#include "shell/ShellServices.h"
#include "support/FakeSocketIoClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace vexo::app::testing_support {

class SignedInApp : public ::testing::Test {
protected:
    // The local API answers the session check with `record` and the version check with 8; the
    // store lives in a new folder named after `folder_prefix`.
    void Prepare(const std::string& record, const std::string& folder_prefix) {
        ASSERT_TRUE(api.Started());
        api.Answer("auto-login", std::string(R"({"status":1,"message":"ok","data":)") + record + "}");
        api.Answer("app_version", R"({"status":1,"message":"","data":{"value":8}})");
        std::random_device random;
        m_dir = std::filesystem::temp_directory_path() /
                (folder_prefix + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_dir);
        m_store = engine::PreferenceStore::Open(m_dir / engine::PreferenceStore::kFileName);
        ASSERT_TRUE(
            shell::SecurePrefs::Init(*m_store, "app-test-device", m_dir / shell::SecurePrefs::kSecretFileName)
                .Ok());
        shell::GameDefaults::UseSettings({api.Base(), "http://127.0.0.1:9/", "app-test-access"});
    }
    void TearDown() override {
        runner.reset();
        shell::SecurePrefs::Shutdown();
        m_store.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // The overlays and a recorded connection, for the runner's set-up.
    void InstallServices(App& app) {
        shell::ShellServices::InstallOverlays(app.Scenes(), MenuScene::Sounds(),
                                              [] { return engine::Reachability::ViaLocalAreaNetwork; });
        auto socket = std::make_unique<net::FakeSocketIoClient>();
        m_socket = socket.get();
        shell::RealtimeSocket::Install(app.Scenes(), std::move(socket));
    }

    // Frames of the manual clock until `done`, with a little real time for the API's answers.
    bool Until(const std::function<bool()>& done,
               std::chrono::milliseconds budget = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + budget;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            runner->Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    testing::LocalApi api;
    std::unique_ptr<HeadlessRunner> runner;
    net::FakeSocketIoClient* m_socket = nullptr;

private:
    std::filesystem::path m_dir;
    std::unique_ptr<engine::PreferenceStore> m_store;
};

} // namespace vexo::app::testing_support
