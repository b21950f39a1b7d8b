// The socket client's state: the owner's side (handlers, session id, pending acks), the I/O
// thread's side (connection manager, retry timer, current session) and the hand-over between them.
#pragma once

#include "net/SocketIoClient.h"
#include "net/detail/HandlerRegistry.h"
#include "net/detail/Log.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vexo::net::detail {

struct SessionBase;
struct SessionOutcome;
struct SocketUrl;

// Everything the owner's thread sees; touched only there.
struct MainSide {
    bool alive = true;
    HandlerRegistry handlers;
    std::uint64_t generation = 0; // connection whose "connect" was delivered last; 0 while none
    std::string sid;
    struct PendingAck {
        std::uint64_t generation;
        ISocketIoClient::AckHandler handler;
    };
    std::unordered_map<std::uint64_t, PendingAck> acks;
    std::uint64_t next_ack_token = 1;

    void Deliver(const SocketIoEvent& event) { handlers.Deliver(event, alive); }
    void RunAck(std::uint64_t token, const Json& args);
};

// One item bound for the owner's thread. Events and acks, the bulk of the traffic, travel without
// a closure of their own.
struct Delivery {
    enum class Kind { Event, Ack, Call } kind = Kind::Call;
    SocketIoEvent event; // Event: the event; Ack: the ack's arguments in event.args
    std::uint64_t token = 0;
    std::function<void(MainSide&)> call;

    void Run(MainSide& m);
};

struct SocketIoCore {
    SocketIoCore(Post post_fn, SocketIoSettings s);

    // Declared first so that it is destroyed last. One thread runs it.
    boost::asio::io_context io{1};
    Post post;
    SocketIoSettings settings;
    std::shared_ptr<MainSide> main = std::make_shared<MainSide>();
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::atomic<bool> alive_flag{false};
    std::atomic<ConnectionState> state{ConnectionState::Idle};

    // I/O-thread state.
    bool closed = false;
    std::uint64_t epoch = 0;
    std::uint64_t generation_counter = 0;
    boost::asio::steady_timer retry_timer;
    std::shared_ptr<SessionBase> session;
    std::mt19937_64 rng;

    std::thread thread;

    void Log(LogLevel level, const std::string& text) const { WriteLog(settings.log, level, text); }

    // Closures bound for the owner's thread, handed over in batches: while one posted drain is
    // pending, later closures join its batch instead of waking the owner again. Order is kept.
    struct Outbox {
        std::mutex mutex;
        std::vector<Delivery> batch;
        bool drain_posted = false;
    };
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();

    enum class Flush { Now, Later };

    // Largest batch held back for more; a steady stream is still handed over in pieces this big.
    static constexpr std::size_t kMaxBatch = 64;

    // Runs the item on the owner's thread unless the client is gone by then. Flush::Later holds it
    // until the I/O thread has nothing more to read right now (see ScheduleIdleFlush), so a burst of
    // frames wakes the owner once.
    void ToMain(Delivery item, Flush flush = Flush::Now);
    void ToMain(std::function<void(MainSide&)> fn);

    // A handler at the back of the I/O queue: while frames keep being handled between two of its
    // runs, more are already buffered and it waits another round; once a round passes without one,
    // the thread is about to wait for the network and the batch goes to the owner.
    std::uint64_t frames_handled = 0;
    bool idle_flush_pending = false;

    void ScheduleIdleFlush();
    void IdleFlush(std::uint64_t seen);
    void FlushToMain();

    void PostEvent(std::string name, Json args, Flush flush = Flush::Now);
    void PostConnect(std::uint64_t generation, std::string sid);
    void PostDisconnect(std::uint64_t generation, std::string reason);
    void PostConnectError(Json data);
    void PostAck(std::uint64_t token, Json args);
    void PostDropAck(std::uint64_t token);

    // The connection manager, on the I/O thread: one session at a time, retried with backoff until
    // the epoch changes (a new Connect, Close or shutdown) or the session says not to.
    boost::asio::awaitable<SessionOutcome> RunSession(std::shared_ptr<SessionBase> s);
    boost::asio::awaitable<void> RunLoop(std::uint64_t my_epoch, std::string url);

    void EmitOnIo(std::uint64_t generation, std::string name, Json payload, std::uint64_t ack_token);
    void StopOnIo();
};

} // namespace vexo::net::detail
