// The TLS session's stream, and the split of its code: TlsSessionIo.cpp instantiates the reading
// and writing halves, TlsSession.cpp the rest, so that no one file compiles all of it.
#pragma once

#include "net/detail/WebSocketSession.h"

#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <memory>

namespace vexo::net::detail {

using TlsStream = beast::ssl_stream<PacedStream>;

extern template asio::awaitable<void> WebSocketSession<TlsStream>::ReadLoop();
extern template asio::awaitable<void>
WebSocketSession<TlsStream>::WriteLoop(std::shared_ptr<WebSocketSession<TlsStream>> self);

} // namespace vexo::net::detail
