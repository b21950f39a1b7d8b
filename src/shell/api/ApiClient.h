// Sends the API's requests and hands the answers to awaiting routines: a routine does
// `const ApiAnswer answer = co_await api.Request("auto-login", form);` and resumes between
// frames with the checked envelope, the loader already taken care of. Every request and raw
// answer is logged with the session token and access string masked. No call is retried and none
// sets a time-out of its own.
#pragma once

#include "engine/Future.h"
#include "net/HttpClient.h"
#include "shell/api/ApiForms.h"
#include "shell/api/Envelope.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::ui {
class Overlays;
}

namespace vexo::shell::api {

// Why a request to an API base without TLS to another machine is not sent.
inline constexpr std::string_view kRefusedAddress =
    "the API address must use https (http only to this machine)";

// What a request does with the loader ("Loading...") while it waits.
enum class Loader {
    // Nothing: a check the player does not see.
    None,
    // Shown before sending and hidden in every branch, except an answer that cannot be read:
    // that one is left to the loader's watchdog, which shows "Failed" before it goes.
    Show,
    // Shown, and hidden on success or when the server cannot be reached; any other answer leaves
    // it to its watchdog (the re-read of the user record after money moved).
    UntilSuccess,
};

// How a request ended.
enum class Outcome {
    Success,     // status 1
    Refused,     // status 0 (with the server's message) or another status (3: the session is over)
    Unreachable, // no answer at all: connection refused, no route, TLS failure, the client shut down
    Empty,       // an answer without text
    Unreadable,  // text that is not an envelope
};

// The checked answer of a request.
struct ApiAnswer {
    Outcome outcome = Outcome::Empty;
    // The envelope as read: status, message, data and the third member (Success and Refused).
    Envelope envelope;
    // Why nothing could be read (Unreachable, Unreadable), for the log.
    std::string error;
    // The HTTP status of the answer; 0 when none arrived.
    long http_status = 0;

    bool Ok() const { return outcome == Outcome::Success; }
    // No text came back, whatever the reason: the screens show their own failure text.
    bool NoAnswer() const { return outcome == Outcome::Unreachable || outcome == Outcome::Empty; }
    std::int64_t Status() const { return envelope.status; }
    const std::string& Message() const { return envelope.message; }
};

// The outcome of a transport result, as Request reads it.
ApiAnswer CheckAnswer(const net::HttpResponse& response);

struct ApiClientHooks {
    // The API base URL, ending in "/", read at every call (the setting may change).
    std::function<std::string()> base_url;
    // The secrets to mask in the log right now (session token, developer access string).
    std::function<std::vector<std::string>()> secrets;
    // Receives each log line.
    std::function<void(const std::string&)> log;
};

class ApiClient {
public:
    // `overlays` shows the requests' loader (none shows without it); it must outlive the HTTP
    // client's completions.
    ApiClient(net::IHttpClient& http, ApiClientHooks hooks, ui::Overlays* overlays = nullptr)
        : m_http(http)
        , m_hooks(std::move(hooks))
        , m_overlays(overlays) {}

    // The request routine of every API call: posts `form` to base URL + `path`, with the loader as
    // `loader` says, and resolves with the checked answer. A base that breaks the transport rule
    // (net::TransportAllowed) is not called: the answer is Unreachable at once. A request that fails at once
    // resolves (and ends its loader) as soon as the failure is known.
    engine::Future<ApiAnswer> Request(const std::string& path, Form form, Loader loader = Loader::Show);
    // The same for a GET without fields ("app_version").
    engine::Future<ApiAnswer> RequestGet(const std::string& path, Loader loader = Loader::None);

    std::string Url(const std::string& path) const;

private:
    engine::Future<ApiAnswer> Checked(const std::string& path, net::HttpRequest request, Loader loader);
    void Send(const std::string& logged_path, net::HttpRequest request,
              std::function<void(net::HttpResponse)> done);
    void Log(const std::string& line) const;
    std::vector<std::string> Secrets() const;

    net::IHttpClient& m_http;
    ApiClientHooks m_hooks;
    ui::Overlays* m_overlays;
};

} // namespace vexo::shell::api
