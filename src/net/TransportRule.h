// Which addresses the client may reach without TLS: none but this machine's own (the local back
// end). One rule for the API, the socket and the update download.
#pragma once

#include <string_view>

namespace vexo::net {

enum class Transport { Http, WebSocket };

// True for a URL over TLS with a host (https://, and for a socket also wss://), and for one in
// the clear (http://, and for a socket also ws://) when the host is a loopback address:
// 127.0.0.0/8, ::1 (in brackets) or "localhost". Schemes and host names in any letter case. A URL
// with user information ("http://127.0.0.1@elsewhere/") or any other scheme is refused.
bool TransportAllowed(std::string_view url, Transport kind);

// A host as it appears in a URL (IPv6 in brackets) that names this machine.
bool IsLoopbackHost(std::string_view host);

} // namespace vexo::net
