/*
 * Reads typed fields out of JSON objects and reports what went wrong as a ReadError with a message
 * naming the field. The readers find their member through WithMember, then check its type and
 * convert it. Strict readers accept one JSON type, while the loose ones also accept text, which
 * goes through the parsers at the end. The 32-bit readers take the 64-bit result and narrow it. No
 * state is kept between calls.
 */
#include "net/JsonRead.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vexo::net {

namespace {

template <class T> Read<T> Fail(ReadError error, std::string_view key, std::string_view what) {
    return Read<T>(error, "field \"" + std::string(key) + "\": " + std::string(what));
}

// Finds `key` in `node` and hands the member to `read`; a non-object or a missing key fails first.
template <class T, class F> Read<T> WithMember(const Json& node, std::string_view key, F&& read) {
    // FindMember returns null both for a non-object and for an absent key, so the type is tested
    // first to keep the two errors apart.
    if (!node.is_object())
        return Fail<T>(ReadError::NotAnObject, key, "not read from a non-object");
    const Json* member = FindMember(node, key);
    if (!member)
        return Fail<T>(ReadError::Missing, key, "missing");
    // A member that is present but null gets this far, so the readers report it as WrongType and
    // not as Missing.
    return read(*member);
}

// from_chars takes no '+': one leading '+' is dropped, and false means a lone or doubled sign or
// no text at all, which is no number.
bool TakeSign(std::string_view& text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+5" becomes "5", while "+-5" has to be refused here, since dropping the '+' would leave
        // a valid "-5". A leading '-' stays in place for from_chars, which itself rejects "-" and
        // "--5".
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return false;
    }
    return !text.empty();
}

// The JSON library keeps signed and unsigned integers apart, and is_number_integer is true for
// both, hence the second test. An unsigned 9223372036854775807 still fits; 9223372036854775808
// gives nullopt, where a plain cast would turn it negative.
std::optional<std::int64_t> IntegerOf(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

Read<int> NarrowToInt(Read<std::int64_t> wide, std::string_view key) {
    // An earlier failure passes through with its code and message unchanged; only the value type
    // differs.
    if (!wide)
        return Read<int>(wide.Error(), wide.Message());
    // Compared while still 64 bits wide, before the cast could lose anything: 2147483647 passes,
    // 2147483648 is OutOfRange.
    if (*wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return Fail<int>(ReadError::OutOfRange, key, "outside the 32-bit range");
    return static_cast<int>(*wide);
}

// Folds only A to Z, so the result does not depend on the locale; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

// The pointer refers into `node`, so it is valid only while that object lives and the member is
// not removed.
const Json* FindMember(const Json& node, std::string_view key) {
    if (!node.is_object())
        return nullptr;
    const auto it = node.find(key);
    if (it == node.end())
        return nullptr;
    return &*it;
}

Read<std::int64_t> ReadNumberField(const Json& node, std::string_view key) {
    return WithMember<std::int64_t>(node, key, [&](const Json& member) -> Read<std::int64_t> {
        // Fractional numbers fail this test, and so does 5.0, because the library stores it as
        // floating point; they are reported as WrongType.
        if (member.is_number_integer()) {
            if (auto value = IntegerOf(member))
                return *value;
            return Fail<std::int64_t>(ReadError::OutOfRange, key, "outside the 64-bit range");
        }
        return Fail<std::int64_t>(ReadError::WrongType, key,
                                  "expected a JSON integer, got " + JsonText(member));
    });
}

Read<int> ReadIntField(const Json& node, std::string_view key) {
    return NarrowToInt(ReadNumberField(node, key), key);
}

Read<std::string> ReadStringField(const Json& node, std::string_view key) {
    return WithMember<std::string>(node, key, [&](const Json& member) -> Read<std::string> {
        if (!member.is_string())
            return Fail<std::string>(ReadError::WrongType, key,
                                     "expected a JSON string, got " + JsonText(member));
        return member.get<std::string>();
    });
}

Read<bool> ReadBoolField(const Json& node, std::string_view key) {
    return WithMember<bool>(node, key, [&](const Json& member) -> Read<bool> {
        if (!member.is_boolean())
            return Fail<bool>(ReadError::WrongType, key, "expected true or false, got " + JsonText(member));
        return member.get<bool>();
    });
}

// The whole string must be the number: "+42" gives 42, while "", " 42" and "4.2" are BadText.
// Digits beyond the 64-bit range are BadText too, since the parser returns nullopt for both cases.
Read<std::int64_t> ReadIntegerTextField(const Json& node, std::string_view key) {
    return WithMember<std::int64_t>(node, key, [&](const Json& member) -> Read<std::int64_t> {
        if (!member.is_string())
            return Fail<std::int64_t>(ReadError::WrongType, key,
                                      "expected a string holding an integer, got " + JsonText(member));
        if (auto value = ParseDecimalInteger(member.get_ref<const std::string&>()))
            return *value;
        return Fail<std::int64_t>(ReadError::BadText, key, "no decimal integer in " + JsonText(member));
    });
}

Read<std::int64_t> ReadLooseInteger(const Json& node, std::string_view key) {
    return WithMember<std::int64_t>(node, key, [&](const Json& member) -> Read<std::int64_t> {
        // Hands over to the strict reader for the type found, which looks the member up again and
        // supplies its own errors. So 7 and "7" both give 7, and 7.0 is WrongType.
        if (member.is_number_integer())
            return ReadNumberField(node, key);
        if (member.is_string())
            return ReadIntegerTextField(node, key);
        return Fail<std::int64_t>(ReadError::WrongType, key, "expected an integer, got " + JsonText(member));
    });
}

// Text is parsed at 64 bits first, so "3000000000" is OutOfRange here and not BadText.
Read<int> ReadLooseInt32(const Json& node, std::string_view key) {
    return NarrowToInt(ReadLooseInteger(node, key), key);
}

Read<float> ReadLooseFloat(const Json& node, std::string_view key) {
    return WithMember<float>(node, key, [&](const Json& member) -> Read<float> {
        std::optional<float> value;
        if (member.is_number()) {
            const double wide = member.get<double>();
            // The range is checked as a double because converting a value outside the float range
            // is undefined. The number 1e39 leaves `value` empty and becomes OutOfRange below,
            // whereas the text "1e39" fails in ParseFloatText and is BadText.
            if (std::fabs(wide) <= std::numeric_limits<float>::max())
                value = static_cast<float>(wide);
        } else if (member.is_string()) {
            value = ParseFloatText(member.get_ref<const std::string&>());
            if (!value)
                return Fail<float>(ReadError::BadText, key, "no number in " + JsonText(member));
        } else {
            return Fail<float>(ReadError::WrongType, key, "expected a number, got " + JsonText(member));
        }
        if (!value)
            return Fail<float>(ReadError::OutOfRange, key, "outside the float range");
        return *value;
    });
}

// Accepts a JSON boolean or the words true and false in any letter case. The number 1 is
// WrongType, and the text "1" is BadText.
Read<bool> ReadLooseFlag(const Json& node, std::string_view key) {
    return WithMember<bool>(node, key, [&](const Json& member) -> Read<bool> {
        if (member.is_boolean())
            return member.get<bool>();
        if (!member.is_string())
            return Fail<bool>(ReadError::WrongType, key, "expected a flag, got " + JsonText(member));
        const auto& text = member.get_ref<const std::string&>();
        if (EqualsNoCase(text, "true"))
            return true;
        if (EqualsNoCase(text, "false"))
            return false;
        return Fail<bool>(ReadError::BadText, key, "no true or false in " + JsonText(member));
    });
}

std::optional<std::int64_t> ParseDecimalInteger(std::string_view text) {
    if (!TakeSign(text))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so "12x" is
    // caught only by comparing `end`. Overflow shows up in `ec`.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<float> ParseFloatText(std::string_view text) {
    if (!TakeSign(text))
        return std::nullopt;
    float value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan" as floats, so the finite check is what refuses them.
    // Exponents are allowed: "1e3" gives 1000.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string JsonText(const Json& value) {
    // Writes compact text on one line. Invalid UTF-8 is replaced, because the default handler
    // would throw while an error message is being built.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vexo::net
