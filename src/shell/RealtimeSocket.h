// The app's one socket.io client, kept across scenes: the menu and the match controllers look
// it up when they are created and keep it as their `socket`.
#pragma once

#include "engine/SceneManager.h"
#include "net/SocketIoClient.h"

#include <memory>

namespace vexo::shell {

class RealtimeSocket : public engine::SceneController {
public:
    explicit RealtimeSocket(std::unique_ptr<net::ISocketIoClient> client)
        : m_client(std::move(client)) {}

    net::ISocketIoClient& Client() { return *m_client; }

    // Adds the holder to the objects that live across scenes.
    static RealtimeSocket& Install(engine::SceneManager& scenes,
                                   std::unique_ptr<net::ISocketIoClient> client) {
        return scenes.AddPersistent<RealtimeSocket>(std::move(client));
    }
    // The installed client, or null when the program has none.
    static net::ISocketIoClient* Find(engine::SceneManager& scenes) {
        auto* holder = scenes.FindPersistent<RealtimeSocket>();
        return holder ? &holder->Client() : nullptr;
    }

private:
    std::unique_ptr<net::ISocketIoClient> m_client;
};

} // namespace vexo::shell
