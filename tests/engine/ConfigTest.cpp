// Configuration: override order, nesting, environment names, strict types, file errors.
#include "engine/Config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace vexo::engine {
namespace {

// Checks how configuration values are layered and read. Text or files supply defaults and optional
// user overrides, a lookup function stands in for the process environment, and typed getters
// return either a value or an error message. Most cases build a Config from strings through
// FromText and this fake environment; the ConfigFileTest fixture writes real files and goes
// through Load. Tests ask for a result's value only where success is expected, and look for a
// fragment of the message where it is not.
std::function<std::optional<std::string>(const std::string&)>
FakeEnvironment(std::map<std::string, std::string> values) {
    // The map is moved into the closure, so the returned function stays usable after this call
    // ends. A name that is not in the map gives nullopt, which differs from a variable set to an
    // empty string.
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

// Holds one value of each kind the getters must tell apart (string, boolean, integer, fraction,
// nested object), so several tests can share it.
constexpr const char* kDefaults = R"({
    "api_url": "http://127.0.0.1:8080/api/",
    "socket_url": "http://127.0.0.1:8080",
    "developer_mode": false,
    "port": 8080,
    "time_scale": 1.5,
    "support": {"email": "help@example.invalid", "telegram": "t.me/example"},
    "ads": {"interstitial_id": "unit-1"}
})";

TEST(Config, EnvironmentBeatsUserFileBeatsDefaults) {
    // The port is set in all three layers (8080, 9000 and "7000"), while the other keys differ in
    // one or two, so each row of the table below shows a different winner.
    const auto config =
        Config::FromText(kDefaults,
                         R"({"socket_url": "http://user:9000", "support": {"email": "me@example.invalid"},
                                             "port": 9000})",
                         FakeEnvironment({{"VEXO_PORT", "7000"}, {"VEXO_SUPPORT_TELEGRAM", "t.me/env"}}));
    ASSERT_TRUE(config) << config.ErrorMessage();
    struct Case {
        const char* key;
        std::string expected;
    };
    const Case strings[] = {
        {"api_url", "http://127.0.0.1:8080/api/"}, // default only
        {"socket_url", "http://user:9000"},        // user file over default
        {"support.email", "me@example.invalid"},   // nested objects merge key by key
        {"support.telegram", "t.me/env"},          // environment over both
        {"ads.interstitial_id", "unit-1"},         // untouched nested default
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.key);
        const auto value = config->GetString(c.key);
        ASSERT_TRUE(value) << value.ErrorMessage();
        EXPECT_EQ(*value, c.expected);
    }
    const auto port = config->GetInt("port");
    ASSERT_TRUE(port);
    // The environment supplies text, so the winning "7000" has to be parsed into an integer when
    // it is read.
    EXPECT_EQ(*port, 7000);
}

TEST(Config, WrongTypesAreReportedNotGuessed) {
    // The empty user text adds no overrides. Both variables hide valid defaults (false and 1.5),
    // so silently falling back to those would go unnoticed without the error checks below.
    const auto config = Config::FromText(
        kDefaults, "", FakeEnvironment({{"VEXO_DEVELOPER_MODE", "maybe"}, {"VEXO_TIME_SCALE", "2x"}}));
    // Unusable environment text does not stop loading; it is reported when a getter asks for that
    // key with a type.
    ASSERT_TRUE(config);
    struct Case {
        const char* name;
        // Wrapping the read in a function lets one table cover getters with different result
        // types, since all of them reduce to a message.
        std::function<std::string()> read; // the error message, empty when the read succeeded
        const char* expected_fragment;
    };
    const Case cases[] = {
        {"string read as int", [&] { return config->GetInt("api_url").ErrorMessage(); },
         "\"api_url\" is a string, not an integer"},
        {"int read as string", [&] { return config->GetString("port").ErrorMessage(); },
         "\"port\" is an integer, not a string"},
        {"object read as int", [&] { return config->GetInt("ads").ErrorMessage(); },
         "\"ads\" is an object, not an integer"},
        {"string read as number", [&] { return config->GetNumber("support.email").ErrorMessage(); },
         "is a string, not a number"},
        {"missing key", [&] { return config->GetString("nope.deeper").ErrorMessage(); },
         "no value for \"nope.deeper\""},
        {"bad environment bool", [&] { return config->GetBool("developer_mode").ErrorMessage(); },
         "VEXO_DEVELOPER_MODE=\"maybe\" is not a boolean"},
        {"bad environment number", [&] { return config->GetNumber("time_scale").ErrorMessage(); },
         "VEXO_TIME_SCALE=\"2x\" is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = c.read();
        EXPECT_NE(message.find(c.expected_fragment), std::string::npos) << message;
    }
    // An integer read refuses 2.5 rather than rounding it, while the same value is fine as a
    // number.
    const auto fraction = Config::FromText(R"({"delay": 2.5})");
    ASSERT_TRUE(fraction);
    EXPECT_NE(fraction->GetInt("delay").ErrorMessage().find("a number with a fraction"), std::string::npos);
    EXPECT_DOUBLE_EQ(*fraction->GetNumber("delay"), 2.5);
}

TEST(Config, EnvironmentTextIsParsedStrictly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> as_int;
        std::optional<bool> as_bool;
    };
    // "1" and "0" are valid both as integers and as booleans, but 42 is no boolean. "4 2" must not
    // be read as 4, and the twenty-digit number exceeds the 64-bit maximum of 9223372036854775807,
    // so it has to fail rather than wrap or clamp.
    const Case cases[] = {
        {"42", 42, std::nullopt},
        {"-7", -7, std::nullopt},
        {"1", 1, true},
        {"0", 0, false},
        {"TRUE", std::nullopt, true},
        {"off", std::nullopt, false},
        {"4 2", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The key exists in neither JSON text, so the result comes from VEXO_VALUE alone.
        const auto config = Config::FromText("{}", "", FakeEnvironment({{"VEXO_VALUE", c.text}}));
        ASSERT_TRUE(config);
        const auto as_int = config->GetInt("value");
        // Compares success itself, so a row fails both when a bad text is accepted and when a good
        // one is refused.
        EXPECT_EQ(as_int.Ok(), c.as_int.has_value()) << as_int.ErrorMessage();
        if (c.as_int && as_int) {
            EXPECT_EQ(*as_int, *c.as_int);
        }
        const auto as_bool = config->GetBool("value");
        EXPECT_EQ(as_bool.Ok(), c.as_bool.has_value()) << as_bool.ErrorMessage();
        if (c.as_bool && as_bool) {
            EXPECT_EQ(*as_bool, *c.as_bool);
        }
    }
}

TEST(Config, FallbacksOnlyCoverMissingKeys) {
    const auto config = Config::FromText(kDefaults);
    ASSERT_TRUE(config);
    EXPECT_EQ(*config->GetString("absent", "fallback"), "fallback");
    EXPECT_EQ(*config->GetInt("absent", 3), 3);
    EXPECT_DOUBLE_EQ(*config->GetNumber("absent", 0.25), 0.25);
    EXPECT_DOUBLE_EQ(*config->GetNumber("time_scale", 0.25), 1.5);
    // The stored value is false and the fallback is true, so this catches a getter that takes a
    // false value for a missing one.
    EXPECT_FALSE(*config->GetBool("developer_mode", true));
    EXPECT_FALSE(config->GetInt("api_url", 3)) << "a wrong type is still an error";
}

TEST(Config, EnvironmentNames) {
    EXPECT_EQ(Config::EnvironmentName("api_url"), "VEXO_API_URL");
    // Dots and hyphens both turn into underscores, and underscores stay. "ads.interstitial-id" and
    // "ads.interstitial_id" therefore share one variable, so keys should not differ in these
    // characters alone.
    EXPECT_EQ(Config::EnvironmentName("ads.interstitial-id"), "VEXO_ADS_INTERSTITIAL_ID");
}

// Gives each test an empty folder of its own for configuration files and removes it afterwards.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test: CTest runs the cases of this fixture in parallel processes.
        folder = std::filesystem::path(VEXO_BINARY_ROOT) / "test-output" / "config-test" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A run that was aborted never reached TearDown, so leftovers are cleared here as well.
        // Otherwise an old file could satisfy or break a test.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Creates or replaces a file in the test folder and returns its path, ready to be put into
    // ConfigSources. The stream is a temporary that is closed at the end of its statement, so the
    // text is fully written before the caller loads it.
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path folder;
};

TEST_F(ConfigFileTest, LoadsDefaultsAndAnOptionalUserFile) {
    ConfigSources sources;
    sources.defaults_file = Write("vexo.json", kDefaults);
    // Neither the file nor its parent folder exists. A missing user file counts as "no overrides",
    // not as an error.
    sources.user_file = folder / "absent" / "vexo.json";
    auto config = Config::Load(sources);
    ASSERT_TRUE(config) << config.ErrorMessage();
    EXPECT_EQ(*config->GetInt("port"), 8080);

    sources.user_file = Write("user.json", R"({"port": 9100})");
    config = Config::Load(sources);
    ASSERT_TRUE(config) << config.ErrorMessage();
    EXPECT_EQ(*config->GetInt("port"), 9100);
}

TEST_F(ConfigFileTest, BadFilesAreErrorsNamingTheFile) {
    struct Case {
        const char* name;
        std::string defaults_text;
        std::string user_text;
        const char* fragment;
    };
    // A bad user file fails the load even when the defaults are fine. The oversized text is
    // 1,048,576 letters plus 9 characters of JSON around them, so it is just over 1 MiB and would
    // otherwise be valid.
    const Case cases[] = {
        {"broken defaults", "{\"a\": ", "", "vexo.json is not valid JSON"},
        {"defaults not an object", "[1, 2]", "", "must hold a JSON object"},
        {"broken user file", "{}", "{oops}", "user.json is not valid JSON"},
        {"oversized user file", "{}", "{\"x\": \"" + std::string(1 << 20, 'x') + "\"}", "larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case: user.json from an earlier case stays on disk, but it is read
        // only when user_file names it.
        ConfigSources sources;
        sources.defaults_file = Write("vexo.json", c.defaults_text);
        if (!c.user_text.empty()) {
            sources.user_file = Write("user.json", c.user_text);
        }
        const auto config = Config::Load(sources);
        ASSERT_FALSE(config);
        EXPECT_NE(config.ErrorMessage().find(c.fragment), std::string::npos) << config.ErrorMessage();
    }
    ConfigSources missing;
    // The defaults are required, unlike the user file, so a missing one is an error.
    missing.defaults_file = folder / "none.json";
    EXPECT_NE(Config::Load(missing).ErrorMessage().find("missing default configuration"), std::string::npos);
}

TEST(Config, TheShippedDefaultsLoad) {
    ConfigSources sources;
    // Reads the file in the source tree instead of a copy, so a syntax error introduced there
    // fails this test.
    sources.defaults_file = std::filesystem::path(VEXO_SOURCE_ROOT) / "config" / "vexo.json";
    const auto config = Config::Load(sources);
    ASSERT_TRUE(config) << config.ErrorMessage();
    EXPECT_TRUE(config->Values().is_object());
}

} // namespace
} // namespace vexo::engine
