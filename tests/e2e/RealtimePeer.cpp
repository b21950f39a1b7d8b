/*
 * Turns two asynchronous clients into blocking calls that a test can make one after another. Each
 * request goes out with a callback, and the caller then sleeps on a future or a condition variable
 * until that callback has stored the answer or the wait runs out. What the server pushes lands in
 * a state block shared by the socket handlers and the waiting methods, under one mutex. Failures
 * come back as null, an empty string or false, so the test decides what to assert.
 */
#include "RealtimePeer.h"

#include "net/HttpClient.h"

#include <future>

namespace vexo::testing {

namespace {

// Runs posted work at once on the calling thread (the client's own), which is all a peer needs.
net::Post Inline() {
    return [](std::function<void()> fn) { fn(); };
}

} // namespace

net::Json PostForm(const std::string& api_base, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
    net::HttpClient http(Inline());
    std::vector<net::FormField> form;
    for (const auto& [name, value] : fields) {
        form.push_back({name, value});
    }
    std::promise<net::HttpResponse> answered;
    auto answer = answered.get_future();
    http.Send(net::HttpRequest::Form(api_base + path, std::move(form)),
              [&answered](net::HttpResponse response) { answered.set_value(std::move(response)); });
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        return nullptr;
    }
    const net::HttpResponse response = answer.get();
    // Parsing with exceptions off turns a malformed body into a discarded value, which fails the
    // callers' is_object() check.
    return net::Json::parse(response.body, nullptr, false);
}

std::string SignInOverApi(const std::string& api_base, const std::string& mobile, const std::string& otp) {
    const net::Json sent =
        PostForm(api_base, "login-send-otp", {{"mobile_no", mobile}, {"device_id", "e2e-peer"}});
    // The type is tested first because value() throws on anything but an object, such as the null
    // of a time-out.
    if (!sent.is_object() || sent.value("status", 0) != 1) {
        return {};
    }
    const net::Json verified = PostForm(api_base, "login-verify-otp", {{"mobile_no", mobile}, {"otp", otp}});
    if (!verified.is_object() || verified.value("status", 0) != 1 || !verified.contains("data")) {
        return {};
    }
    return verified["data"].value("token", "");
}

struct RealtimePeer::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    std::vector<long long> counts;
};

RealtimePeer::RealtimePeer(const std::string& socket_url)
    : m_state(std::make_shared<State>()) {
    net::SocketIoSettings settings;
    settings.reconnect = false;
    m_client = std::make_unique<net::SocketIoClient>(Inline(), settings);
    // The handlers capture their own share of the state instead of `this`, so it lives as long as
    // they do.
    auto state = m_state;
    m_client->On("connect", [state](const net::SocketIoEvent&) {
        std::lock_guard lock(state->mutex);
        state->connected = true;
        state->changed.notify_all();
    });
    m_client->On("broadcast_count", [state](const net::SocketIoEvent& event) {
        const net::Json& payload = event.Payload();
        if (payload.is_object() && payload.contains("count") && payload["count"].is_number_integer()) {
            std::lock_guard lock(state->mutex);
            state->counts.push_back(payload["count"].get<long long>());
            state->changed.notify_all();
        }
    });
    // Connecting comes last: with the handlers already in place, the "connect" event cannot slip
    // by unrecorded.
    m_client->Connect(socket_url);
}

RealtimePeer::~RealtimePeer() {
    m_client.reset();
}

bool RealtimePeer::Connected(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_state->mutex);
    // The predicate is checked before sleeping, so a connection made earlier returns at once.
    return m_state->changed.wait_for(lock, wait, [this] { return m_state->connected; });
}

net::Json RealtimePeer::Ask(const std::string& event, net::Json payload, std::chrono::milliseconds wait) {
    // The callback shares ownership of the promise, so an answer arriving after the time-out still
    // has somewhere to go.
    auto answered = std::make_shared<std::promise<net::Json>>();
    auto answer = answered->get_future();
    const auto sent = m_client->Emit(event, std::move(payload), [answered](const net::Json& args) {
        answered->set_value(net::FirstArgument(args));
    });
    // An event that was not sent returns here at once, without sitting out the wait.
    if (sent != net::EmitResult::Sent || answer.wait_for(wait) != std::future_status::ready) {
        return nullptr;
    }
    return answer.get();
}

bool RealtimePeer::SawCount(long long count, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_state->mutex);
    // Only the newest count matters: after pushes of 1 and then 2, asking for 1 waits for another
    // 1.
    return m_state->changed.wait_for(
        lock, wait, [&] { return !m_state->counts.empty() && m_state->counts.back() == count; });
}

void RealtimePeer::Close() {
    m_client->Close();
}

} // namespace vexo::testing
