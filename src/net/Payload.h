// Builds the game's outgoing realtime payloads: a flat JSON object whose values are all strings.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <string>

namespace vexo::net {

using Json = nlohmann::ordered_json;

// Members keep the order they were added in; adding a key again replaces its value in place.
class Payload {
public:
    Payload& Add(const std::string& key, std::string value);
    Payload& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
    // Booleans go out as "True" / "False".
    Payload& Add(const std::string& key, bool value);
    // Integers go out as decimal text: the seat 2 is sent as "2".
    template <std::integral T>
    requires(!std::same_as<T, bool>) Payload& Add(const std::string& key, T value) {
        return Add(key, std::to_string(value));
    }

    const Json& ToJson() const { return m_object; }
    operator const Json&() const { return m_object; }

private:
    Json m_object = Json::object();
};

} // namespace vexo::net
