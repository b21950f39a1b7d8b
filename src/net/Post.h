// How the network layer hands work back to its owner's thread.
#pragma once

#include <functional>
#include <string>

namespace vexo::net {

// Queues a closure on the owner's (main) thread. Closures posted from one thread run in the order
// they were posted. The app wires this to the engine's dispatcher; tests drain a queue of their own.
using Post = std::function<void(std::function<void()>)>;

// Severity of a line handed to a LogSink.
enum class LogLevel { Debug, Info, Warn, Error };

// Receives the layer's log lines (already prefixed with "[net]"). May be called from any thread.
// An empty sink sends the lines to the default spdlog logger.
using LogSink = std::function<void(LogLevel, const std::string&)>;

} // namespace vexo::net
