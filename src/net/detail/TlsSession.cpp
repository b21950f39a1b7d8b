// Sessions over TLS (wss): the peer is verified against the system's authorities and the host
// name, and the host is sent as SNI.
#include "net/detail/TlsSession.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/error.hpp>

#include <openssl/ssl.h>

namespace vexo::net::detail {

namespace ssl = asio::ssl;

template <> struct StreamSetup<TlsStream> {
    static asio::awaitable<std::string> Secure(TlsStream& stream, const std::string& host) {
        // Must come before the handshake, because the name travels in the client's first message.
        SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
        stream.set_verify_mode(ssl::verify_peer);
        // Runs during the handshake and adds the host name check to the chain check, so a valid
        // certificate for another host is refused too.
        stream.set_verify_callback(ssl::host_name_verification(host));
        auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
        if (ec) {
            // The text becomes the session's abort reason; an empty string means the stream is
            // ready.
            co_return "TLS with " + host + ": " + ec.message();
        }
        co_return std::string();
    }
};

std::shared_ptr<ssl::context> MakeTlsContext(const SocketIoSettings& settings) {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    tls->set_default_verify_paths();
    if (!settings.ca_file.empty()) {
        beast::error_code ec;
        // With the error code overload a bad file does not throw: the context is still returned,
        // with the default paths set above.
        tls->load_verify_file(settings.ca_file, ec);
        if (ec) {
            WriteLog(settings.log, LogLevel::Error,
                     "cannot load CA file " + settings.ca_file + ": " + ec.message());
        }
    }
    tls->set_verify_mode(ssl::verify_peer);
    return tls;
}

std::shared_ptr<SessionBase> MakeTlsSession(SocketIoCore& core, SocketUrl where, ssl::context& tls) {
    // The last two arguments are forwarded to the websocket's constructor to build the TLS stream
    // on the core's I/O context.
    return std::make_shared<WebSocketSession<TlsStream>>(core, std::move(where), core.io, tls);
}

} // namespace vexo::net::detail
