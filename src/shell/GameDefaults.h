// The session state of the client: the signed-in player's token, identity, balances, flags,
// counters and device settings, each one a key of the enciphered store.
#pragma once

#include "engine/Result.h"

#include <string>
#include <string_view>

namespace vexo::engine {
class Config;
class Log;
} // namespace vexo::engine

namespace vexo::shell {

// Every property reads the store afresh (the store is the one source of truth) and every write
// is saved to disk at once. A reading call `AUTH_KEY()` returns the value; a writing call
// `AUTH_KEY(value)` stores it. Unreadable records read as their fallback: empty text, -1 for a
// counter, false for a flag, 0 for a balance. Main thread only.
class GameDefaults {
public:
    // The client's version number, compared with the server's current version.
    static constexpr int VERSION = 8;

    // Settings of the build, taken from the configuration at start-up.
    struct BuildSettings {
        std::string api_url;       // base URL of the API, ending in "/"
        std::string socket_url;    // URL of the realtime server
        std::string session_data;  // the developer-mode access string; a secret
        std::string support_email; // the support address named when the server gives none
        std::string telegram_url;  // the game's Telegram channel
    };
    // Reads "api_url", "socket_url", when "developer_mode" is on "session_data", and the optional
    // "support.email" and "support.telegram"; fails naming the first key that is missing or of the
    // wrong type.
    [[nodiscard]] static engine::Result<BuildSettings> SettingsFrom(const engine::Config& config);
    static void UseSettings(BuildSettings settings);
    static const std::string& APIURL();
    static const std::string& SOCKETURL();
    static const std::string& SESSION_DATA();
    static const std::string& SUPPORT_EMAIL();
    static const std::string& TELEGRAM_URL();

    // Match length in seconds of the timer mode; 0 until the version check sets it.
    static int TimerModeTime;

    // The log MyLog writes to (owned by the app; null drops the lines). The developer access
    // string and every session token read or written from now on are registered with it as
    // secrets, so they never reach a line.
    static void UseLog(engine::Log* log);
    // One line to the debug log.
    static void MyLog(std::string_view text);

    // Setting it empty removes the token from the store, so that it reads empty everywhere.
    static std::string AUTH_KEY();
    static void AUTH_KEY(std::string_view value);
    // Setting one of these empty keeps the previous value.
    static std::string USERID();
    static void USERID(std::string_view value);
    static std::string USERNAME();
    static void USERNAME(std::string_view value);
    static std::string FULLNAME();
    static void FULLNAME(std::string_view value);
    static std::string EMAIL();
    static void EMAIL(std::string_view value);
    static std::string PHONE();
    static void PHONE(std::string_view value);
    static std::string REFCODE();
    static void REFCODE(std::string_view value);
    static std::string PROFILEPIC();
    static void PROFILEPIC(std::string_view value);
    static std::string PUSHID();
    static void PUSHID(std::string_view value);
    static std::string WHATSUPNO();
    static void WHATSUPNO(std::string_view value);
    static std::string CONTACTEMAIL();
    static void CONTACTEMAIL(std::string_view value);

    // Balances in rupees; 0 when nothing is stored yet or the stored text is not a number.
    static float WALLET();
    static void WALLET(float value);
    static float WINAMOUNT();
    static void WINAMOUNT(float value);

    static bool EMAIL_VERIFIED();
    static void EMAIL_VERIFIED(bool value);
    static bool MOBILE_VERIFIED();
    static void MOBILE_VERIFIED(bool value);
    static bool IsNameValid();
    static void IsNameValid(bool value);
    static bool IsAddressValid();
    static void IsAddressValid(bool value);
    static bool VIBRATION();
    static void VIBRATION(bool value);
    static bool NOTIFICATION();
    static void NOTIFICATION(bool value);

    static int TOTALMATCH();
    static void TOTALMATCH(int value);
    static int TOTALWINMATCH();
    static void TOTALWINMATCH(int value);
    static int LASTCOLOR();
    static void LASTCOLOR(int value);

    // Erases the whole store, enciphered and plain keys, and saves: every property reads its
    // default again.
    static void DeleteAll();

    // Reading and writing by stored key, for the few keys kept outside this table.
    static std::string GetText(std::string_view key);
    static void SetText(std::string_view key, std::string_view value);
    static int GetNumber(std::string_view key);
    static void SetNumber(std::string_view key, int value);
    static bool GetFlag(std::string_view key);
    static void SetFlag(std::string_view key, bool value);
    static float GetAmount(std::string_view key);
    static void SetAmount(std::string_view key, float value);
};

} // namespace vexo::shell
