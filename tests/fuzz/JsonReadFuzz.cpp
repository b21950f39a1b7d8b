// Fuzzes the reading helpers on arbitrary JSON from the server: every reading of every member
// either yields a value or reports why, and the strict and loose readings agree.
#include "net/JsonRead.h"
#include "net/SocketIoPacket.h"

#include <cstdint>
#include <cstdlib>

using namespace vexo::net;

namespace {

// Feeds arbitrary bytes to the number and JSON parsers and aborts when two readings of the same
// input contradict each other. The entry point tries the whole input as a number and then as JSON,
// and walks the members of nested objects through the strict and loose readers.
void Require(bool condition) {
    if (!condition)
        std::abort();
}

void ReadAll(const Json& node, int depth) {
    // Objects are read at depths 0 to 3; arrays are not entered, so objects inside them are not
    // visited.
    if (depth > 3 || !node.is_object())
        return;
    for (const auto& [key, value] : node.items()) {
        const auto number = ReadNumberField(node, key);
        const auto loose = ReadLooseInteger(node, key);
        if (number)
            Require(loose && *loose == *number);
        const auto text = ReadStringField(node, key);
        const auto integer_text = ReadIntegerTextField(node, key);
        if (integer_text) {
            Require(text.Ok());
            Require(ParseDecimalInteger(*text) == *integer_text);
        }
        // For text members, the loose reading must succeed exactly when the integer-text reading
        // does.
        if (text && !number)
            Require(loose.Ok() == integer_text.Ok());
        const auto flag = ReadLooseFlag(node, key);
        if (const auto strict = ReadBoolField(node, key))
            Require(flag && *flag == *strict);
        (void)ReadIntField(node, key);
        (void)ReadLooseInt32(node, key);
        (void)ReadLooseFloat(node, key);
        (void)JsonText(value);
        ReadAll(value, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Compares values, not text, so the input need not be spelled as to_string writes it.
    if (const auto value = ParseDecimalInteger(text))
        Require(ParseDecimalInteger(std::to_string(*value)) == value);
    (void)ParseFloatText(text);
    if (auto json = ParseJsonText(text))
        ReadAll(*json, 0);
    return 0;
}
