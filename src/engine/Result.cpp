// Turning exceptions that reach the engine into reported messages.
#include "Result.h"

#include <cstdio>
#include <exception>

namespace vexo::engine {

// Runs a callback and turns whatever it throws into one line of text; the report is made after the
// catch blocks, so an exception thrown by the handler itself goes on to the caller.
void RunCatching(const char* where, const std::function<void()>& fn, const ErrorHandler& handler) {
    std::string message;
    try {
        fn();
        return;
    } catch (const std::exception& e) {
        message = std::string(where) + " threw: " + e.what();
    } catch (...) {
        message = std::string(where) + " threw a non-standard exception";
    }
    if (handler) {
        handler(message);
        return;
    }
    std::fprintf(stderr, "[engine] %s\n", message.c_str());
}

} // namespace vexo::engine
