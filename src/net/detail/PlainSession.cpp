// Sessions over plain TCP (ws).
#include "net/detail/WebSocketSession.h"

namespace vexo::net::detail {

// A plain stream is ready for the websocket once connected.
template <> struct StreamSetup<PacedStream> {
    static asio::awaitable<std::string> Secure(PacedStream&, const std::string&) { co_return std::string(); }
};

std::shared_ptr<SessionBase> MakePlainSession(SocketIoCore& core, SocketUrl where) {
    return std::make_shared<WebSocketSession<PacedStream>>(core, std::move(where), core.io);
}

} // namespace vexo::net::detail
