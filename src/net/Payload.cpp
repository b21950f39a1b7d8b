/*
 * Stores outgoing members as JSON strings; flags are turned into text first, then take the same
 * path.
 */
#include "net/Payload.h"

namespace vexo::net {

Payload& Payload::Add(const std::string& key, std::string value) {
    m_object[key] = std::move(value);
    return *this;
}

Payload& Payload::Add(const std::string& key, bool value) {
    return Add(key, std::string(value ? "True" : "False"));
}

} // namespace vexo::net
