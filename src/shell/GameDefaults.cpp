// Session properties over SecurePrefs: the key, kind and fallback of each is fixed here and must
// stay so for the life of the stored data.
#include "shell/GameDefaults.h"

#include "engine/Config.h"
#include "engine/Log.h"
#include "shell/SecurePrefs.h"

#include <charconv>
#include <iterator>

namespace vexo::shell {
namespace {

// A static inside a function is built on first use, so code that runs before main can reach the
// settings without depending on the order in which files are initialised.
GameDefaults::BuildSettings& Settings() {
    static GameDefaults::BuildSettings settings;
    return settings;
}

// Returned as a reference to the pointer so that UseLog can replace it; the log itself is not
// owned here.
engine::Log*& LogTarget() {
    static engine::Log* log = nullptr;
    return log;
}

// The last secret handed to the current log: reading the token again registers nothing new.
std::string& LastRegistered() {
    static std::string last;
    return last;
}

// Passes a secret on unless there is no log, the text is empty or it equals the last one passed.
// Just one value is remembered: the sequence A, A, B, A registers A, B and A again. Without a log
// nothing is remembered either, so the same secret still goes through once a log is set.
void RegisterSecret(const std::string& secret) {
    if (LogTarget() == nullptr || secret.empty() || secret == LastRegistered()) {
        return;
    }
    LogTarget()->RegisterSecret(secret);
    LastRegistered() = secret;
}

} // namespace

int GameDefaults::TimerModeTime = 0;

// Reads and checks one key at a time and returns the first error, so a caller never sees
// half-filled settings. The values are moved out of their results after the first five reads have
// succeeded.
engine::Result<GameDefaults::BuildSettings> GameDefaults::SettingsFrom(const engine::Config& config) {
    BuildSettings settings;
    auto api = config.GetString("api_url");
    if (!api) {
        return api.GetError();
    }
    auto socket = config.GetString("socket_url");
    if (!socket) {
        return socket.GetError();
    }
    auto developer = config.GetBool("developer_mode", false);
    if (!developer) {
        return developer.GetError();
    }
    auto support_email = config.GetString("support.email", "");
    if (!support_email) {
        return support_email.GetError();
    }
    auto telegram = config.GetString("support.telegram", "");
    if (!telegram) {
        return telegram.GetError();
    }
    settings.api_url = std::move(api).Value();
    settings.socket_url = std::move(socket).Value();
    settings.support_email = std::move(support_email).Value();
    settings.telegram_url = std::move(telegram).Value();
    // Paths can then be appended directly: "base" becomes "base/", while "base/" stays as it is.
    // An empty address is left empty, since a lone "/" would look like a configured one.
    if (!settings.api_url.empty() && settings.api_url.back() != '/') {
        settings.api_url += '/';
    }
    // Outside developer mode the key is not even looked up, so a build without it still starts;
    // session_data then stays empty and RegisterSecret ignores it.
    if (*developer) {
        auto access = config.GetString("session_data");
        if (!access) {
            return access.GetError();
        }
        settings.session_data = std::move(access).Value();
    }
    return settings;
}

// Works before or after UseLog. If no log is set yet, the registration here does nothing and
// UseLog makes up for it.
void GameDefaults::UseSettings(BuildSettings settings) {
    Settings() = std::move(settings);
    RegisterSecret(Settings().session_data);
}

void GameDefaults::UseLog(engine::Log* log) {
    LogTarget() = log;
    // The new log has not been told any secret. Without this reset, an access string already given
    // to the previous log would count as a repeat and be skipped.
    LastRegistered().clear();
    RegisterSecret(Settings().session_data);
}
// The reference points into the shared settings object, so a later UseSettings changes the text
// behind it. Copy the text if it must outlast such a call.
const std::string& GameDefaults::APIURL() {
    return Settings().api_url;
}
const std::string& GameDefaults::SOCKETURL() {
    return Settings().socket_url;
}
const std::string& GameDefaults::SESSION_DATA() {
    return Settings().session_data;
}
const std::string& GameDefaults::SUPPORT_EMAIL() {
    return Settings().support_email;
}
const std::string& GameDefaults::TELEGRAM_URL() {
    return Settings().telegram_url;
}

void GameDefaults::MyLog(std::string_view text) {
    if (LogTarget() != nullptr) {
        LogTarget()->Info("shell", text);
    }
}

// The result of the read is not looked at: `value` starts empty, and whatever the store leaves in
// it is returned.
std::string GameDefaults::GetText(std::string_view key) {
    std::string value;
    SecurePrefs::GetString(key, value);
    return value;
}

// Each call saves by itself, so writing five properties in a row means five saves.
void GameDefaults::SetText(std::string_view key, std::string_view value) {
    SecurePrefs::SetString(key, value);
    SecurePrefs::Save();
}

// Starts from 0 and returns what the store leaves there, without telling the caller whether the
// read succeeded.
int GameDefaults::GetNumber(std::string_view key) {
    int value = 0;
    SecurePrefs::GetInt(key, value);
    return value;
}

void GameDefaults::SetNumber(std::string_view key, int value) {
    SecurePrefs::SetInt(key, value);
    SecurePrefs::Save();
}

// Both parts matter: a failed read is false even if it left a nonzero number such as -1 behind,
// which the second test alone would take for true.
bool GameDefaults::GetFlag(std::string_view key) {
    int value = 0;
    return SecurePrefs::GetInt(key, value) && value != 0;
}

// Flags are kept as the numbers 1 and 0, and SetNumber also does the saving.
void GameDefaults::SetFlag(std::string_view key, bool value) {
    SetNumber(key, value ? 1 : 0);
}

// Balances are stored as text. std::from_chars ignores the locale, so the decimal point is read
// the same way on a device set to a language that writes a comma.
float GameDefaults::GetAmount(std::string_view key) {
    const std::string text = GetText(key);
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number: "12.5" gives 12.5, but "12.5x", " 12.5" and empty text
    // give 0.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

void GameDefaults::SetAmount(std::string_view key, float value) {
    // The shortest text that parses back into the same float.
    char text[32];
    const auto [end, ec] = std::to_chars(std::begin(text), std::end(text), value);
    // On a failure the previously stored amount stays in place.
    if (ec != std::errc()) {
        MyLog("prefs: an amount could not be written as text");
        return;
    }
    // std::to_chars writes no terminating zero, so the length must come from `end`: 12.5 fills
    // four characters.
    SetText(key, std::string_view(text, static_cast<std::size_t>(end - text)));
}

// Registering on the read covers a token saved by an earlier run, before the caller can put it
// into a log line.
std::string GameDefaults::AUTH_KEY() {
    std::string token = GetText("auth_key");
    RegisterSecret(token);
    return token;
}
// The new token is registered before it is stored, so a line logged during the write is covered
// too.
void GameDefaults::AUTH_KEY(std::string_view value) {
    RegisterSecret(std::string(value));
    // This branch bypasses SetText and therefore has to save the deletion itself.
    if (value.empty()) {
        SecurePrefs::DeleteKey("auth_key");
        SecurePrefs::Save();
        return;
    }
    SetText("auth_key", value);
}

std::string GameDefaults::USERID() {
    return GetText("userid");
}
void GameDefaults::USERID(std::string_view value) {
    SetText("userid", value);
}
std::string GameDefaults::USERNAME() {
    return GetText("username");
}
void GameDefaults::USERNAME(std::string_view value) {
    SetText("username", value);
}
std::string GameDefaults::FULLNAME() {
    return GetText("fullname");
}
void GameDefaults::FULLNAME(std::string_view value) {
    SetText("fullname", value);
}
std::string GameDefaults::EMAIL() {
    return GetText("email");
}
void GameDefaults::EMAIL(std::string_view value) {
    SetText("email", value);
}
std::string GameDefaults::PHONE() {
    return GetText("phone");
}
void GameDefaults::PHONE(std::string_view value) {
    SetText("phone", value);
}
std::string GameDefaults::REFCODE() {
    return GetText("refcode");
}
void GameDefaults::REFCODE(std::string_view value) {
    SetText("refcode", value);
}
std::string GameDefaults::PROFILEPIC() {
    return GetText("profilepic");
}
void GameDefaults::PROFILEPIC(std::string_view value) {
    SetText("profilepic", value);
}
std::string GameDefaults::PUSHID() {
    return GetText("pushid");
}
void GameDefaults::PUSHID(std::string_view value) {
    SetText("pushid", value);
}
std::string GameDefaults::WHATSUPNO() {
    return GetText("whatsupno");
}
void GameDefaults::WHATSUPNO(std::string_view value) {
    SetText("whatsupno", value);
}
std::string GameDefaults::CONTACTEMAIL() {
    return GetText("contactemail");
}
void GameDefaults::CONTACTEMAIL(std::string_view value) {
    SetText("contactemail", value);
}

// Goes through the text form rather than GetNumber, which would lose the fraction.
float GameDefaults::WALLET() {
    return GetAmount("wallet");
}
void GameDefaults::WALLET(float value) {
    SetAmount("wallet", value);
}
float GameDefaults::WINAMOUNT() {
    return GetAmount("_winamount");
}
void GameDefaults::WINAMOUNT(float value) {
    SetAmount("_winamount", value);
}

bool GameDefaults::EMAIL_VERIFIED() {
    return GetFlag("email_verified");
}
void GameDefaults::EMAIL_VERIFIED(bool value) {
    SetFlag("email_verified", value);
}
bool GameDefaults::MOBILE_VERIFIED() {
    return GetFlag("mobile_verified");
}
void GameDefaults::MOBILE_VERIFIED(bool value) {
    SetFlag("mobile_verified", value);
}
bool GameDefaults::IsNameValid() {
    return GetFlag("isNameValid");
}
void GameDefaults::IsNameValid(bool value) {
    SetFlag("isNameValid", value);
}
bool GameDefaults::IsAddressValid() {
    return GetFlag("isAddressValid");
}
void GameDefaults::IsAddressValid(bool value) {
    SetFlag("isAddressValid", value);
}
// With nothing stored this reads false, as NOTIFICATION does, so a device that should begin with
// either one on needs a write first.
bool GameDefaults::VIBRATION() {
    return GetFlag("_vibration");
}
void GameDefaults::VIBRATION(bool value) {
    SetFlag("_vibration", value);
}
bool GameDefaults::NOTIFICATION() {
    return GetFlag("_notification");
}
void GameDefaults::NOTIFICATION(bool value) {
    SetFlag("_notification", value);
}

// There is no increment: a caller reads, adds one and writes back, which is sound because the
// class is used on one thread.
int GameDefaults::TOTALMATCH() {
    return GetNumber("total_match");
}
void GameDefaults::TOTALMATCH(int value) {
    SetNumber("total_match", value);
}
int GameDefaults::TOTALWINMATCH() {
    return GetNumber("total_win");
}
void GameDefaults::TOTALWINMATCH(int value) {
    SetNumber("total_win", value);
}
int GameDefaults::LASTCOLOR() {
    return GetNumber("lastcolor");
}
void GameDefaults::LASTCOLOR(int value) {
    SetNumber("lastcolor", value);
}

// Touches the store alone. The build settings, TimerModeTime, the log and the last registered
// secret are held in memory and stay as they are.
void GameDefaults::DeleteAll() {
    SecurePrefs::DeleteAll();
}

} // namespace vexo::shell
