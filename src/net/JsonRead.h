// Reading fields of incoming JSON (realtime events, acks and API answers) by the game's rules:
// a field in the wrong JSON type is reported, never guessed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexo::net {

using Json = nlohmann::ordered_json;

enum class ReadError {
    NotAnObject, // the node holding the field is not a JSON object
    Missing,     // no member of that name
    WrongType,   // the member has a JSON type this reading does not accept
    BadText,     // text that should hold a number or flag does not
    OutOfRange,  // a number outside the range of the target type
};

// The value read, or why there is none (with a message naming the field, for the log).
template <class T> class Read {
public:
    Read(T value)
        : m_value(std::move(value)) {}
    Read(ReadError error, std::string message)
        : m_error(error)
        , m_message(std::move(message)) {}

    explicit operator bool() const { return m_value.has_value(); }
    bool Ok() const { return m_value.has_value(); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T ValueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    ReadError Error() const { return m_error; }
    const std::string& Message() const { return m_message; }

private:
    std::optional<T> m_value;
    ReadError m_error = ReadError::Missing;
    std::string m_message;
};

// The member `key` of `node`, or nullptr when `node` is not an object or has no such member.
const Json* FindMember(const Json& node, std::string_view key);

// Realtime fields.
// Number field: a JSON integer (a quoted "1" or 1.5 fails).
Read<std::int64_t> ReadNumberField(const Json& node, std::string_view key);
// The same, within the range of a 32-bit int.
Read<int> ReadIntField(const Json& node, std::string_view key);
// String field: a JSON string (a bare number fails). The value is the decoded string.
Read<std::string> ReadStringField(const Json& node, std::string_view key);
// A JSON true or false.
Read<bool> ReadBoolField(const Json& node, std::string_view key);
// A JSON string that holds a decimal integer ("2"); a bare number fails.
Read<std::int64_t> ReadIntegerTextField(const Json& node, std::string_view key);

// Fields read from their text, as the API envelope and the user record are read: a JSON number
// or a JSON string holding the number are both accepted.
// Integer: "status", counts, a room code given either way.
Read<std::int64_t> ReadLooseInteger(const Json& node, std::string_view key);
// 32-bit integer (counts).
Read<int> ReadLooseInt32(const Json& node, std::string_view key);
// 32-bit float (balances): a finite number.
Read<float> ReadLooseFloat(const Json& node, std::string_view key);
// Flag: JSON true/false, or a string "true"/"false" in any letter case.
Read<bool> ReadLooseFlag(const Json& node, std::string_view key);

// Parsing of number text used by the loose readings: optional sign and decimal digits only.
std::optional<std::int64_t> ParseDecimalInteger(std::string_view text);
std::optional<float> ParseFloatText(std::string_view text);

// The compact JSON text of a value (a string keeps its double quotes), as a screen shows a member
// "as its JSON text". Invalid UTF-8 is replaced, never thrown.
std::string JsonText(const Json& value);

} // namespace vexo::net
