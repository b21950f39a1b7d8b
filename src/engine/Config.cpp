// Configuration: default file, user override, environment, with strict typed reads.
#include "Config.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace vexo::engine {

namespace {

// Builds one JSON tree of settings and answers typed lookups on it. Load and FromText parse the
// defaults, lay the user's object over them with MergeInto, and keep the environment callback for
// later. A typed read asks that callback first and walks the merged tree only when it gives
// nothing, so an environment value hides the file value even when its text does not parse. The
// reads that take a fallback ask Has first, so the fallback covers absence and not a bad value.
// Failures come back as Result errors that say which file, key or variable was at fault.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

// Wording for WrongType. JSON text yields no other kinds than those tested here and null, so the
// last return needs no test.
const char* TypeName(const nlohmann::json& value) {
    if (value.is_boolean()) {
        return "a boolean";
    }
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return "an integer";
    }
    if (value.is_number_float()) {
        return "a number with a fraction";
    }
    if (value.is_string()) {
        return "a string";
    }
    if (value.is_object()) {
        return "an object";
    }
    if (value.is_array()) {
        return "an array";
    }
    return "null";
}

// The final `false` turns off the parser's exceptions, so bad text comes back as a discarded value
// that must be tested before use. Valid JSON such as `[1]` or `3` is refused too, because
// MergeInto and Find look members up by name from the root. `origin` only serves the messages.
Result<nlohmann::json> ParseObject(std::string_view text, const std::string& origin) {
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return Fail("config: " + origin + " is not valid JSON");
    }
    if (!value.is_object()) {
        return Fail("config: " + origin + " must hold a JSON object");
    }
    return value;
}

// The size is tested before the file is opened, so an oversized file is not loaded into memory;
// exactly 1048576 bytes still passes. The error_code overload turns a missing file into a Result
// instead of an exception.
Result<std::string> ReadSmallFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        return Fail("config: cannot read " + file.string() + ": " + ec.message());
    }
    if (size > kMaxConfigBytes) {
        return Fail("config: " + file.string() + " is larger than 1 MiB");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Fail("config: cannot open " + file.string());
    }
    std::ostringstream text;
    // Inserting an empty buffer sets failbit on `text`, which does no harm: str() still returns
    // the empty string.
    text << in.rdbuf();
    return text.str();
}

// Objects merge key by key; anything else in the override replaces the default.
void MergeInto(nlohmann::json& base, const nlohmann::json& override_values) {
    for (const auto& [key, value] : override_values.items()) {
        auto it = base.find(key);
        // Recursion needs an object on both sides. With the default {"ads":{"id":1,"on":true}} and
        // the override {"ads":{"id":2}}, "ads" recurses and only "id" is replaced, giving
        // {"ads":{"id":2,"on":true}}. The override {"ads":null} stores null in place of the whole
        // object; it does not remove the key.
        if (it != base.end() && it->is_object() && value.is_object()) {
            MergeInto(*it, value);
        } else {
            base[key] = value;
        }
    }
}

// A variable that is set but empty gives an empty string, not nullopt. It therefore counts as
// present: GetString returns "" and the number and boolean reads refuse it.
std::optional<std::string> ProcessEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

// An unreadable link gives an empty path, which tells StandardSources to leave out the places
// relative to the program.
std::filesystem::path ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast matters: tolower is undefined for a negative value, which a plain char above
        // 0x7f can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

// The mapping is not reversible: "ads.id", "ads-id" and "ADS_ID" all become VEXO_ADS_ID, so keys
// that differ only in case or punctuation share one variable.
std::string Config::EnvironmentName(std::string_view key) {
    std::string name = "VEXO_";
    for (const char c : key) {
        const auto u = static_cast<unsigned char>(c);
        name += std::isalnum(u) ? static_cast<char>(std::toupper(u)) : '_';
    }
    return name;
}

// The candidates are tried in the order they are added and the first regular file wins. For a
// program in /opt/app/bin that is /opt/app/share/vexo/vexo.json, then
// /opt/app/bin/config/vexo.json, then the source tree if it was compiled in. Nothing is read here
// beyond testing that the files exist.
ConfigSources Config::StandardSources() {
    ConfigSources sources;
    const auto program = ProgramFolder();
    std::vector<std::filesystem::path> candidates;
    if (!program.empty()) {
        candidates.push_back(program.parent_path() / "share" / "vexo" / "vexo.json");
        candidates.push_back(program / "config" / "vexo.json");
    }
#ifdef VEXO_SOURCE_ROOT
    // A program run from its build tree reads the source tree's defaults.
    candidates.push_back(std::filesystem::path(VEXO_SOURCE_ROOT) / "config" / "vexo.json");
#endif
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            sources.defaults_file = candidate;
            break;
        }
    }
    if (sources.defaults_file.empty() && !candidates.empty()) {
        sources.defaults_file = candidates.back(); // Load() reports it as missing
    }

    // XDG: a relative XDG_CONFIG_HOME is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An unset, empty or relative XDG_CONFIG_HOME falls through to HOME, which must pass the same
    // test. When both fail, user_file stays empty and Load leaves out the user's layer.
    if (xdg && std::filesystem::path(xdg).is_absolute()) {
        sources.user_file = std::filesystem::path(xdg) / "vexo" / "vexo.json";
    } else if (home && std::filesystem::path(home).is_absolute()) {
        sources.user_file = std::filesystem::path(home) / ".config" / "vexo" / "vexo.json";
    }
    sources.environment = ProcessEnvironment;
    return sources;
}

// Both files are read before either is parsed, so an unreadable user file is reported ahead of
// malformed defaults. The first failure ends the load; a partly merged configuration is not
// returned.
Result<Config> Config::Load(const ConfigSources& sources) {
    if (sources.defaults_file.empty()) {
        return Fail("config: no default configuration file was found");
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sources.defaults_file, ec)) {
        return Fail("config: missing default configuration " + sources.defaults_file.string());
    }
    auto defaults_text = ReadSmallFile(sources.defaults_file);
    if (!defaults_text) {
        return defaults_text.GetError();
    }
    std::string user_text;
    // Absence of the user file is normal, but one that exists and cannot be read fails the whole
    // load, so the user's settings are not silently dropped.
    if (!sources.user_file.empty() && std::filesystem::exists(sources.user_file, ec)) {
        auto text = ReadSmallFile(sources.user_file);
        if (!text) {
            return text.GetError();
        }
        user_text = std::move(*text);
    }
    auto defaults = ParseObject(*defaults_text, sources.defaults_file.string());
    if (!defaults) {
        return defaults.GetError();
    }
    Config config;
    config.m_values = std::move(*defaults);
    // A user file of zero bytes counts as no overrides. One that holds only spaces is still
    // parsed, and fails as invalid JSON.
    if (!user_text.empty()) {
        auto user = ParseObject(user_text, sources.user_file.string());
        if (!user) {
            return user.GetError();
        }
        MergeInto(config.m_values, *user);
    }
    config.m_environment = sources.environment;
    return config;
}

// Layers the texts as Load does, without touching the disk. An empty `user_text` means no user
// layer, while empty defaults fail to parse, so the least a caller can pass is `{}`.
Result<Config> Config::FromText(std::string_view defaults_text, std::string_view user_text,
                                std::function<std::optional<std::string>(const std::string&)> environment) {
    auto defaults = ParseObject(defaults_text, "the default configuration");
    if (!defaults) {
        return defaults.GetError();
    }
    Config config;
    config.m_values = std::move(*defaults);
    if (!user_text.empty()) {
        auto user = ParseObject(user_text, "the user configuration");
        if (!user) {
            return user.GetError();
        }
        MergeInto(config.m_values, *user);
    }
    config.m_environment = std::move(environment);
    return config;
}

// Takes one dotted part per pass. For "ads.id" the first pass finds "ads" and cuts the key to
// "id"; the second sees no dot and returns that node. A member whose own name holds a dot cannot
// be reached. The pointer leads into m_values, so it lasts only as long as this object is left
// unchanged.
const nlohmann::json* Config::Find(std::string_view key) const {
    const nlohmann::json* node = &m_values;
    while (true) {
        const auto dot = key.find('.');
        const std::string part(key.substr(0, dot));
        // A path that runs through a plain value, such as "port.x" when "port" is 80, counts as
        // missing, not as a wrong type.
        if (!node->is_object()) {
            return nullptr;
        }
        const auto it = node->find(part);
        if (it == node->end()) {
            return nullptr;
        }
        node = &*it;
        if (dot == std::string_view::npos) {
            return node;
        }
        key.remove_prefix(dot + 1);
    }
}

std::optional<std::string> Config::FromEnvironment(std::string_view key) const {
    // Calling an empty std::function throws, so a configuration without an environment stops here.
    if (!m_environment) {
        return std::nullopt;
    }
    return m_environment(EnvironmentName(key));
}

// Tests presence only: a null or a value of the wrong type counts. The fallback reads rely on this
// to let the strict read report such values.
bool Config::Has(std::string_view key) const {
    return FromEnvironment(key).has_value() || Find(key) != nullptr;
}

namespace {
Error Missing(std::string_view key) {
    return Fail("config: no value for \"" + std::string(key) + "\"");
}
Error WrongType(std::string_view key, const nlohmann::json& value, const char* wanted) {
    return Fail("config: \"" + std::string(key) + "\" is " + TypeName(value) + ", not " + wanted);
}
// Names the variable instead of the key, since that is what the user has to change. The variable's
// text is copied into the message.
Error BadEnvironment(std::string_view key, const std::string& text, const char* wanted) {
    return Fail("config: " + Config::EnvironmentName(key) + "=\"" + text + "\" is not " + wanted);
}
} // namespace

// Environment text is returned as it stands, untrimmed and possibly empty.
Result<std::string> Config::GetString(std::string_view key) const {
    if (auto env = FromEnvironment(key)) {
        return *env;
    }
    const nlohmann::json* value = Find(key);
    if (!value) {
        return Missing(key);
    }
    if (!value->is_string()) {
        return WrongType(key, *value, "a string");
    }
    return value->get<std::string>();
}

Result<std::int64_t> Config::GetInt(std::string_view key) const {
    if (auto env = FromEnvironment(key)) {
        std::int64_t parsed = 0;
        const char* begin = env->data();
        const char* end = begin + env->size();
        const auto [ptr, ec] = std::from_chars(begin, end, parsed);
        // from_chars stops at the first character it cannot use, so `ptr != end` is what refuses
        // "12px" after 12 was read. Leading spaces and a plus sign are refused as well, and a
        // value outside 64 bits sets `ec`.
        if (env->empty() || ec != std::errc() || ptr != end) {
            return BadEnvironment(key, *env, "an integer");
        }
        return parsed;
    }
    const nlohmann::json* value = Find(key);
    if (!value) {
        return Missing(key);
    }
    // The library counts unsigned values as integers too, and stores literals without a minus sign
    // as unsigned. This branch is thus left with the negative ones.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        // 9223372036854775808, one above INT64_MAX, is refused here; the cast below would turn it
        // negative.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            return Fail("config: \"" + std::string(key) + "\" is too large for an integer");
        }
        return static_cast<std::int64_t>(u);
    }
    return WrongType(key, *value, "an integer");
}

// Whole numbers in the files are accepted and converted, so 3 reads as 3.0. from_chars ignores the
// locale: the decimal separator is a point everywhere.
Result<double> Config::GetNumber(std::string_view key) const {
    if (auto env = FromEnvironment(key)) {
        double parsed = 0;
        const char* begin = env->data();
        const char* end = begin + env->size();
        const auto [ptr, ec] = std::from_chars(begin, end, parsed);
        if (env->empty() || ec != std::errc() || ptr != end) {
            return BadEnvironment(key, *env, "a number");
        }
        return parsed;
    }
    const nlohmann::json* value = Find(key);
    if (!value) {
        return Missing(key);
    }
    if (!value->is_number()) {
        return WrongType(key, *value, "a number");
    }
    return value->get<double>();
}

// The word forms are for the environment only, in any letter case. In the files just true and
// false count, so 1 or "yes" there is a wrong type.
Result<bool> Config::GetBool(std::string_view key) const {
    if (auto env = FromEnvironment(key)) {
        const std::string lowered = Lowered(*env);
        if (lowered == "true" || lowered == "1" || lowered == "yes" || lowered == "on") {
            return true;
        }
        if (lowered == "false" || lowered == "0" || lowered == "no" || lowered == "off") {
            return false;
        }
        return BadEnvironment(key, *env, "a boolean (true/false, 1/0, yes/no, on/off)");
    }
    const nlohmann::json* value = Find(key);
    if (!value) {
        return Missing(key);
    }
    if (!value->is_boolean()) {
        return WrongType(key, *value, "a boolean");
    }
    return value->get<bool>();
}

// Has is asked first because an error from the strict read does not tell a missing key from a
// wrong type.
Result<std::string> Config::GetString(std::string_view key, std::string fallback) const {
    if (!Has(key)) {
        return fallback;
    }
    return GetString(key);
}

// With "60" stored as a string the result is an error, not `fallback`.
Result<std::int64_t> Config::GetInt(std::string_view key, std::int64_t fallback) const {
    if (!Has(key)) {
        return fallback;
    }
    return GetInt(key);
}

Result<double> Config::GetNumber(std::string_view key, double fallback) const {
    if (!Has(key)) {
        return fallback;
    }
    return GetNumber(key);
}

// An environment value such as "maybe" is likewise an error, whatever the fallback.
Result<bool> Config::GetBool(std::string_view key, bool fallback) const {
    if (!Has(key)) {
        return fallback;
    }
    return GetBool(key);
}

} // namespace vexo::engine
