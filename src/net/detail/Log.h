// The network layer's log lines, sent to the caller's sink or to spdlog.
#pragma once

#include "net/Post.h"

#include <string>

namespace vexo::net::detail {

void WriteLog(const LogSink& sink, LogLevel level, const std::string& text);

} // namespace vexo::net::detail
