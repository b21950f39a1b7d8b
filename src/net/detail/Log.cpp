/*
 * Tags each line with "[net] " and gives it to the caller's sink, or to spdlog without one.
 */
#include "net/detail/Log.h"

#include <spdlog/spdlog.h>

namespace vexo::net::detail {

void WriteLog(const LogSink& sink, LogLevel level, const std::string& text) {
    const std::string line = "[net] " + text;
    if (sink) {
        sink(level, line);
        return;
    }
    switch (level) {
    case LogLevel::Debug:
        // Passed as an argument, since braces in the text would otherwise be read as format
        // fields.
        spdlog::debug("{}", line);
        break;
    case LogLevel::Info:
        spdlog::info("{}", line);
        break;
    case LogLevel::Warn:
        spdlog::warn("{}", line);
        break;
    case LogLevel::Error:
        spdlog::error("{}", line);
        break;
    }
}

} // namespace vexo::net::detail
