// The reading and writing halves of the TLS session (see TlsSession.h).
#include "net/detail/TlsSession.h"

namespace vexo::net::detail {

template asio::awaitable<void> WebSocketSession<TlsStream>::ReadLoop();
template asio::awaitable<void>
WebSocketSession<TlsStream>::WriteLoop(std::shared_ptr<WebSocketSession<TlsStream>> self);

} // namespace vexo::net::detail
