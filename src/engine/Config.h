// Build settings (API and socket addresses, developer mode, support contacts, ids) from JSON:
// the default file, a user override file, and VEXO_<KEY> environment variables, in rising order.
#pragma once

#include "Result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexo::engine {

// Where a configuration comes from. Missing optional files are skipped.
struct ConfigSources {
    // The defaults (config/vexo.json of the source tree or of the installation). Required.
    std::filesystem::path defaults_file;
    // The user's override ($XDG_CONFIG_HOME/vexo/vexo.json); optional.
    std::filesystem::path user_file;
    // Reads one environment variable; empty means no environment overrides.
    std::function<std::optional<std::string>(const std::string& name)> environment;
};

class Config {
public:
    // Values nest: the key "ads.interstitial_id" reads {"ads": {"interstitial_id": ...}}.
    // The environment variable of a key is VEXO_ followed by the key in upper case with every
    // character other than a letter or digit turned into '_' (VEXO_ADS_INTERSTITIAL_ID).
    static std::string EnvironmentName(std::string_view key);

    // The standard places: the source tree's config/vexo.json when it exists, else
    // <program folder>/../share/vexo/vexo.json or <program folder>/config/vexo.json; the user
    // file under $XDG_CONFIG_HOME (or ~/.config); the process environment.
    static ConfigSources StandardSources();

    // Reads the files. Fails on a missing defaults file, on a file that is not a JSON object,
    // or on a file larger than 1 MiB; the message names the file.
    [[nodiscard]] static Result<Config> Load(const ConfigSources& sources);
    // A configuration from JSON text and an optional environment (tests).
    [[nodiscard]] static Result<Config>
    FromText(std::string_view defaults_text, std::string_view user_text = {},
             std::function<std::optional<std::string>(const std::string&)> environment = {});

    bool Has(std::string_view key) const;
    // Typed reads. A key that is missing, or holds another type, is an error naming the key and
    // the type found; numbers are never read from strings in the files, nor strings from
    // numbers. Environment values are text and are parsed strictly into the asked type.
    [[nodiscard]] Result<std::string> GetString(std::string_view key) const;
    [[nodiscard]] Result<std::int64_t> GetInt(std::string_view key) const;
    [[nodiscard]] Result<double> GetNumber(std::string_view key) const;
    [[nodiscard]] Result<bool> GetBool(std::string_view key) const;
    // Like the typed reads, but a missing key gives `fallback`; a wrong type is still an error.
    [[nodiscard]] Result<std::string> GetString(std::string_view key, std::string fallback) const;
    [[nodiscard]] Result<std::int64_t> GetInt(std::string_view key, std::int64_t fallback) const;
    [[nodiscard]] Result<double> GetNumber(std::string_view key, double fallback) const;
    [[nodiscard]] Result<bool> GetBool(std::string_view key, bool fallback) const;

    // The merged file values (environment overrides are applied on read, not here).
    const nlohmann::json& Values() const { return m_values; }

private:
    const nlohmann::json* Find(std::string_view key) const;
    std::optional<std::string> FromEnvironment(std::string_view key) const;

    nlohmann::json m_values = nlohmann::json::object();
    std::function<std::optional<std::string>(const std::string&)> m_environment;
};

} // namespace vexo::engine
