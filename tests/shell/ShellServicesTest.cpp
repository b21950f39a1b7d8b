// Start-up wiring: the session store in its folder, build settings from the configuration,
// secrets kept out of the log, the overlays in place, and the local address lookup.
#include "shell/ShellServices.h"

#include "engine/Clock.h"
#include "engine/Config.h"
#include "engine/Log.h"
#include "engine/MainLoop.h"
#include "engine/PreferenceStore.h"
#include "engine/SceneManager.h"
#include "engine/Tween.h"
#include "shell/CallBackDelay.h"
#include "shell/CheckInternet.h"
#include "shell/GameDefaults.h"
#include "shell/IPManager.h"
#include "shell/QorHud.h"
#include "shell/SecurePrefs.h"
#include "shell/ToastMessage.h"
#include "shell/WarningScreen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::shell {
namespace {

namespace fs = std::filesystem;

// Each test works on its own folder, log and store. GameDefaults and SecurePrefs are called
// through static functions, so what a test leaves in them would reach the next one; TearDown
// therefore puts them back.
class ShellServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The process id and a random number together keep test processes that run at the same
        // time out of each other's folders. The path is only built here; the tests expect opening
        // the store to produce the folder and its files.
        m_dir = fs::temp_directory_path() /
                ("vexo-shell-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        // The sink copies every line, since it receives only a view of the text. It writes into
        // the fixture through `this`, so one list gathers the output of every log a test creates.
        m_log = engine::Log::ToSink(
            [this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override {
        // SecurePrefs goes down while the store still exists, and the store is released before its
        // folder is deleted. The log pointer is withdrawn from GameDefaults because m_log dies
        // with the fixture.
        SecurePrefs::Shutdown();
        GameDefaults::UseLog(nullptr);
        GameDefaults::UseSettings({});
        m_store.reset();
        std::error_code ec;
        // The overload with an error code does not throw when the folder was never created, which
        // is the case in tests that only apply a configuration.
        fs::remove_all(m_dir, ec);
    }

    // Calling this again after a shutdown plays a restart: the folder is the same, so the new
    // store reads what the last one left there.
    void Open() { m_store = ShellServices::OpenSessionStore(m_log.get(), m_dir); }

    // Joins the captured lines with a newline after each, so one search covers the whole output
    // and a failing check can print it.
    std::string AllLines() const {
        std::string all;
        for (const auto& line : lines) {
            all += line + "\n";
        }
        return all;
    }

    fs::path m_dir;
    std::unique_ptr<engine::Log> m_log;
    std::unique_ptr<engine::PreferenceStore> m_store;
    std::vector<std::string> lines;
};

// Proves persistence by going through a full shutdown and a second open, not by reading values
// back from the same store object.
TEST_F(ShellServicesTest, SessionStoreLivesInItsFolderAndSurvivesARestart) {
    Open();
    ASSERT_TRUE(m_store->IsPersistent());
    EXPECT_TRUE(fs::exists(m_dir / engine::PreferenceStore::kFileName));
    struct stat info {};
    ASSERT_EQ(::stat((m_dir / SecurePrefs::kSecretFileName).c_str(), &info), 0);
    // The mask drops the file type bits that stat also puts into st_mode and keeps the
    // permissions. 0600 means that the owner may read and write the secret file and nobody else
    // may do either.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    GameDefaults::USERNAME("asha_rao");
    GameDefaults::WALLET(99.5f);
    // Same order as in TearDown: SecurePrefs first, then the store it works on. Only after both
    // are gone does Open stand for a new process.
    SecurePrefs::Shutdown();
    m_store.reset();
    Open();
    EXPECT_EQ(GameDefaults::USERNAME(), "asha_rao");
    // 99.5 has an exact binary form, so comparing floats for equality is sound here as long as the
    // stored value keeps its full precision.
    EXPECT_EQ(GameDefaults::WALLET(), 99.5f);
}

// Covers both ways a token becomes known: set during the session, and read back from the store at
// start-up. Each half writes the token in a different shape, once inside JSON and once as a form
// field.
TEST_F(ShellServicesTest, SessionTokenNeverReachesTheLog) {
    Open();
    const std::string token = "tok-7f3a9c1e5b2d4f60";
    GameDefaults::AUTH_KEY(token);
    GameDefaults::MyLog("auto-login answer {\"token\":\"" + token + "\"}");
    // A token restored from the store at start-up is masked as well.
    SecurePrefs::Shutdown();
    m_store.reset();
    // Replacing the log destroys the old one, so Open has to follow and hand over the new pointer
    // before MyLog is used. The lines are not cleared, which lets the final search cover both
    // runs.
    m_log =
        engine::Log::ToSink([this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    Open();
    GameDefaults::MyLog("form token=" + token);
    // Confirms that the token really was restored. Without this the second half could pass merely
    // because there was no token to mask.
    ASSERT_EQ(GameDefaults::AUTH_KEY(), token);
    const std::string all = AllLines();
    // The text around the token has to be present. Otherwise a log that dropped these lines
    // altogether would satisfy the search for the token below.
    EXPECT_NE(all.find("auto-login answer"), std::string::npos);
    EXPECT_NE(all.find("form token="), std::string::npos);
    EXPECT_EQ(all.find(token), std::string::npos) << all;
}

// Applies three configurations in a row to the same static settings, so each step also shows that
// values from the step before are replaced and not merged.
TEST_F(ShellServicesTest, BuildSettingsComeFromTheConfiguration) {
    auto config =
        engine::Config::FromText(R"({"api_url": "http://api.test/api", "socket_url": "http://api.test",
        "developer_mode": true, "session_data": "DEVACCESS0123456789"})");
    ASSERT_TRUE(config.Ok()) << config.ErrorMessage();
    // No store is opened in this test, so the log has to be given to GameDefaults directly for
    // MyLog to reach the captured lines.
    GameDefaults::UseLog(m_log.get());
    ASSERT_TRUE(ShellServices::ApplyConfig(*config).Ok());
    EXPECT_EQ(GameDefaults::APIURL(), "http://api.test/api/") << "the base URL always ends in a slash";
    EXPECT_EQ(GameDefaults::SOCKETURL(), "http://api.test");
    EXPECT_EQ(GameDefaults::SESSION_DATA(), "DEVACCESS0123456789");
    // The access string is a secret just like the session token, and has to be masked once the
    // configuration has supplied it.
    GameDefaults::MyLog("session-data=DEVACCESS0123456789");
    EXPECT_EQ(AllLines().find("DEVACCESS0123456789"), std::string::npos) << AllLines();

    // Out of developer mode the access string is not taken at all.
    auto plain = engine::Config::FromText(R"({"api_url": "http://a/api/", "socket_url": "http://a",
        "developer_mode": false, "session_data": "DEVACCESS0123456789"})");
    ASSERT_TRUE(plain.Ok());
    ASSERT_TRUE(ShellServices::ApplyConfig(*plain).Ok());
    // The first configuration had set this to the access string, so an empty result shows that
    // applying the second one cleared it, although its text carries the same string.
    EXPECT_EQ(GameDefaults::SESSION_DATA(), "");
    EXPECT_EQ(GameDefaults::SUPPORT_EMAIL(), "") << "the support contacts are optional";
    EXPECT_EQ(GameDefaults::TELEGRAM_URL(), "");

    // This text leaves out developer_mode as well, so its success also shows that the key may be
    // absent.
    auto support = engine::Config::FromText(R"({"api_url": "http://a/api/", "socket_url": "http://a",
        "support": {"email": "help@vexo.test", "telegram": "https://t.me/vexo_test"}})");
    ASSERT_TRUE(support.Ok());
    ASSERT_TRUE(ShellServices::ApplyConfig(*support).Ok());
    EXPECT_EQ(GameDefaults::SUPPORT_EMAIL(), "help@vexo.test");
    EXPECT_EQ(GameDefaults::TELEGRAM_URL(), "https://t.me/vexo_test");
}

// A refused address is not a start-up error: ApplyConfig still succeeds and the refusal shows only
// in the log. The two addresses are judged separately, so the last two cases each refuse one and
// accept the other.
TEST_F(ShellServicesTest, AddressesWithoutTlsToAnotherMachineAreRefusedAtStartUp) {
    struct Case {
        const char* name;
        const char* api;
        const char* socket;
        bool api_refused;
        bool socket_refused;
    };
    const Case cases[] = {
        {"both on this machine", "http://127.0.0.1:8080/api/", "http://127.0.0.1:8080", false, false},
        {"both over TLS", "https://api.example/api/", "wss://api.example", false, false},
        {"API in the clear", "http://api.example/api/", "wss://api.example", true, false},
        {"socket in the clear", "https://api.example/api/", "ws://api.example/?token=abc", false, true},
    };
    GameDefaults::UseLog(m_log.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the API refusal logged by the third case would still be found in the
        // fourth, which expects none.
        lines.clear();
        const std::string text =
            std::string(R"({"api_url": ")") + c.api + R"(", "socket_url": ")" + c.socket + R"("})";
        auto config = engine::Config::FromText(text);
        ASSERT_TRUE(config.Ok()) << config.ErrorMessage();
        ASSERT_TRUE(ShellServices::ApplyConfig(*config).Ok()) << "the app starts; the address is not used";
        const std::string all = AllLines();
        // Comparing two booleans checks both directions: the refusal must be logged when expected
        // and must be absent otherwise.
        EXPECT_EQ(all.find("refused the API address") != std::string::npos, c.api_refused) << all;
        EXPECT_EQ(all.find("refused the socket address") != std::string::npos, c.socket_refused) << all;
        // The fourth case carries a token in the query of its refused socket address, so the
        // message about the refusal must leave that part out.
        EXPECT_EQ(all.find("token=abc"), std::string::npos) << "no query in the log";
    }
}

TEST_F(ShellServicesTest, BadConfigurationNamesTheKeyAndChangesNothing) {
    // Known values to compare with after each failure. Most cases carry a valid api_url of "x/",
    // so settings stored before the whole configuration was checked would show up as "x/" in place
    // of the kept address.
    GameDefaults::UseSettings({"http://kept/api/", "http://kept", ""});
    struct Case {
        const char* name;
        const char* text;
        // Text the error message has to contain. A nested key is written with its path, as in
        // support.email, so that it can be found in the file.
        const char* key;
    };
    const Case cases[] = {
        {"no API address", R"({"socket_url": "http://a"})", "api_url"},
        {"socket address a number", R"({"api_url": "http://a/api/", "socket_url": 8080})", "socket_url"},
        {"developer mode as text", R"({"api_url": "x/", "socket_url": "y", "developer_mode": "yes"})",
         "developer_mode"},
        {"developer mode without access string",
         R"({"api_url": "x/", "socket_url": "y", "developer_mode": true})", "session_data"},
        {"support address a number", R"({"api_url": "x/", "socket_url": "y", "support": {"email": 1}})",
         "support.email"},
        {"Telegram channel a list", R"({"api_url": "x/", "socket_url": "y", "support": {"telegram": []}})",
         "support.telegram"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = engine::Config::FromText(c.text);
        // All the texts are well-formed JSON. The failure therefore has to come from ApplyConfig,
        // which checks types and required keys, and not from the parser.
        ASSERT_TRUE(config.Ok()) << config.ErrorMessage();
        auto applied = ShellServices::ApplyConfig(*config);
        ASSERT_FALSE(applied.Ok());
        EXPECT_NE(applied.ErrorMessage().find(c.key), std::string::npos) << applied.ErrorMessage();
        EXPECT_EQ(GameDefaults::APIURL(), "http://kept/api/");
    }
}

// Reads the real file from the source tree, so a changed or missing key in the shipped defaults
// fails here.
TEST_F(ShellServicesTest, ShippedConfigurationPointsAtTheLocalBackEnd) {
    engine::ConfigSources sources;
    sources.defaults_file = fs::path(VEXO_SOURCE_ROOT) / "config" / "vexo.json";
    auto config = engine::Config::Load(sources);
    ASSERT_TRUE(config.Ok()) << config.ErrorMessage();
    ASSERT_TRUE(ShellServices::ApplyConfig(*config).Ok());
    EXPECT_EQ(GameDefaults::APIURL(), "http://127.0.0.1:8080/api/");
    EXPECT_EQ(GameDefaults::SOCKETURL(), "http://127.0.0.1:8080");
    // The fallbacks are chosen to fail: 0 is not 60, and true is not the expected false below. A
    // missing key or one of the wrong type cannot pass as the right value.
    EXPECT_EQ(config->GetInt("http_timeout_seconds").ValueOr(0), 60);
    EXPECT_FALSE(config->GetBool("developer_mode").ValueOr(true));
    EXPECT_TRUE(config->GetString("update.public_key").Ok());
    EXPECT_EQ(GameDefaults::SUPPORT_EMAIL(), "support@vexovadu.example");
    EXPECT_FALSE(GameDefaults::TELEGRAM_URL().empty());
}

TEST_F(ShellServicesTest, OverlaysAreInstalledInDrawingOrder) {
    engine::ManualClock clock;
    engine::MainLoop loop{clock};
    engine::TweenManager tweens;
    {
        engine::SceneManager scenes{loop, tweens};
        // A fixed answer for reachability keeps the test independent of the network of the machine
        // it runs on.
        ShellServices::InstallOverlays(scenes, {}, [] { return engine::Reachability::ViaLocalAreaNetwork; });
        // These are ASSERTs because the checks below dereference the instances; a null one has to
        // end the test here.
        ASSERT_NE(QorHud::Instance, nullptr);
        ASSERT_NE(ToastMessage::Instance, nullptr);
        ASSERT_NE(WarningScreen::instance, nullptr);
        ASSERT_NE(CheckInternet::Instance, nullptr);
        ASSERT_NE(CallBackDelay::Instace, nullptr);
        engine::Node& root = scenes.PersistentRoot();
        // Counting from the end leaves room for other children before these. With exactly four,
        // the toast is child 3, the loader child 2 and the warning child 1.
        ASSERT_GE(root.ChildCount(), 4u);
        EXPECT_EQ(root.Child(root.ChildCount() - 1), ToastMessage::Instance->Toast);
        EXPECT_EQ(root.Child(root.ChildCount() - 2), QorHud::Instance->Hud);
        EXPECT_EQ(root.Child(root.ChildCount() - 3), WarningScreen::instance->canvas);
        scenes.Shutdown();
    }
    // Once the scene manager is gone the static pointers must be null again, or the next user
    // would reach destroyed overlays.
    EXPECT_EQ(QorHud::Instance, nullptr);
    EXPECT_EQ(ToastMessage::Instance, nullptr);
    EXPECT_EQ(WarningScreen::instance, nullptr);
    EXPECT_EQ(CheckInternet::Instance, nullptr);
    EXPECT_EQ(CallBackDelay::Instace, nullptr);
}

// Builds one interface entry that is up. The name goes through string_view because comparing two
// const char* values would compare pointers and not the text.
engine::InterfaceAddress Address(const char* name, engine::AddressFamily family, const char* text) {
    engine::InterfaceAddress address;
    address.interface_name = name;
    address.family = family;
    address.address = text;
    address.up = true;
    address.loopback = std::string_view(name) == "lo";
    return address;
}

TEST(IPManager, GetIPTakesTheLastAddressOfTheFamily) {
    using engine::AddressFamily;
    const std::vector<engine::InterfaceAddress> addresses = {
        Address("lo", AddressFamily::IPv4, "127.0.0.1"),
        Address("lo", AddressFamily::IPv6, "::1"),
        Address("eth0", AddressFamily::IPv4, "192.168.1.20"),
        Address("eth0", AddressFamily::IPv6, "fe80::1c2b:3aff:fe4d:5e6f"),
        Address("wlan0", AddressFamily::IPv4, "10.0.0.7"),
    };
    struct Case {
        const char* name;
        ADDRESSFAM family;
        std::vector<engine::InterfaceAddress> list;
        bool ipv6_supported;
        // No value and an empty string mean different things: nullopt says the system does not
        // support the family, "" says that it does but no address was found.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"last IPv4", ADDRESSFAM::IPv4, addresses, true, "10.0.0.7"},
        {"last IPv6", ADDRESSFAM::IPv6, addresses, true, "fe80::1c2b:3aff:fe4d:5e6f"},
        {"IPv6 without system support", ADDRESSFAM::IPv6, addresses, false, std::nullopt},
        {"IPv4 regardless of IPv6 support", ADDRESSFAM::IPv4, addresses, false, "10.0.0.7"},
        {"no address of the family", ADDRESSFAM::IPv6, {addresses[0], addresses[2]}, true, ""},
        {"no interfaces", ADDRESSFAM::IPv4, {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IPManager::GetIP(c.family, c.list, c.ipv6_supported), c.expected);
    }
}

// Runs against the real interfaces, so it checks only the form of the answer. A machine without an
// address of the family gives an empty string, which is accepted.
TEST(IPManager, GetIPOfThisMachineIsAnAddressOfTheFamily) {
    const auto v4 = IPManager::GetIP(ADDRESSFAM::IPv4);
    ASSERT_TRUE(v4.has_value());
    if (!v4->empty()) {
        EXPECT_NE(v4->find('.'), std::string::npos) << *v4;
        EXPECT_EQ(v4->find(':'), std::string::npos) << *v4;
    }
    const auto v6 = IPManager::GetIP(ADDRESSFAM::IPv6);
    // For IPv6 the presence of a value has to agree with what the system reports, whether or not
    // an address exists.
    EXPECT_EQ(v6.has_value(), IPManager::OSSupportsIPv6());
    if (v6 && !v6->empty()) {
        EXPECT_NE(v6->find(':'), std::string::npos) << *v6;
    }
}

} // namespace
} // namespace vexo::shell
