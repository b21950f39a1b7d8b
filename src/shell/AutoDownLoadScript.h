// Downloading an update package for the update notice: fetched over HTTPS into the app's
// data folder, checked against the configured Ed25519 public key (detached signature at the
// package address + ".sig"), and opened only when the check passes. Progress and the outcome
// go to the debug text "TextDebug" when the scene has one.
#pragma once

#include "engine/Future.h"
#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"
#include "engine/Text.h"
#include "net/HttpClient.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vexo::shell {

class AutoDownLoadScript {
public:
    static constexpr double kSettleSeconds = 10.5;
    static constexpr const char* kUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/55.0.2883.87 "
        "Safari/537.36";

    struct Settings {
        std::string package_url;           // the configured update-package address
        std::string public_key;            // Ed25519 public key: 64 hex digits or base64 of 32 bytes
        std::filesystem::path data_folder; // the package lands in <data_folder>/data/
    };

    enum class Outcome { Running, Opened, Refused, DownloadFailed, SaveFailed, BadSignature, OpenFailed };

    AutoDownLoadScript(engine::RoutineScheduler& scheduler, net::IHttpClient& http, Settings settings,
                       std::function<bool(const std::string& url, std::string* error)> open_file,
                       engine::Text* TextDebug = nullptr);

    // The update button: starts the download (a second tap while one runs is ignored).
    void Action_Open_Web();

    Outcome Result() const { return m_outcome; }
    const std::string& Status() const { return m_status; }
    const std::filesystem::path& TargetFile() const { return m_target; }

    // The file name the package is saved under: the last part of the address's path when it is a
    // plain name, else "vexo-update.pkg".
    static std::string TargetName(const std::string& url);
    // Whether `url` may be fetched: HTTPS, or plain HTTP to this machine (the development server),
    // by the rule every address of the client follows (net::TransportAllowed).
    static bool AllowedAddress(const std::string& url);
    // Checks `signature` (64 raw bytes, or their base64) of `bytes` against `public_key`.
    static bool VerifySignature(const std::string& bytes, const std::string& signature,
                                const std::string& public_key, std::string* error);

private:
    engine::Routine Download();
    engine::Future<net::HttpResponse> Get(const std::string& url, net::HttpProgress progress = {});
    void Show(const std::string& text);
    void ShowProgress(std::uint64_t received, std::uint64_t total);
    void Finish(Outcome outcome, const std::string& text);

    engine::RoutineScheduler& m_scheduler;
    net::IHttpClient& m_http;
    Settings m_settings;
    std::function<bool(const std::string&, std::string*)> m_open_file;
    engine::Text* m_debug = nullptr;
    std::filesystem::path m_target;
    Outcome m_outcome = Outcome::Running;
    std::string m_status;
    bool m_running = false;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::shell
