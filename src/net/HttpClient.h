// HTTP requests for the API and picture downloads: form posts, multipart posts and GETs,
// run on a worker thread and completed on the owner's thread through Post.
#pragma once

#include "net/Post.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexo::net {

// One field of a form; forms are sent with their fields in the order given.
struct FormField {
    std::string name;
    std::string value;
};

// One file of a multipart post: the bytes are sent as they are, whatever they hold.
struct FilePart {
    std::string field_name;
    std::string file_name;
    std::string content_type;
    std::string bytes;
};

enum class HttpMethod { Get, PostForm, PostMultipart };

// How much of an answer body has arrived: `received` bytes of `total` (0 while the size is not
// known). Runs on the owner's thread, at most about every 50 ms while the body comes in, and once
// more when it is complete (then `received` == `total`), before the request's own callback.
using HttpProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<FormField> fields; // URL-encoded or multipart text fields, in this order
    std::vector<FilePart> files;   // multipart posts only
    std::vector<std::pair<std::string, std::string>> headers; // extra request headers (name, value)
    HttpProgress on_progress; // optional: download progress of the answer body

    static HttpRequest Get(std::string url);
    static HttpRequest Form(std::string url, std::vector<FormField> fields);
    static HttpRequest Multipart(std::string url, std::vector<FormField> fields, std::vector<FilePart> files);
};

// Why no answer came back. None means an answer arrived, whatever its HTTP status.
enum class TransportError {
    None,
    InvalidRequest, // bad URL or a request the client refuses to send
    Resolve,        // the host name did not resolve
    Connect,        // no connection to the host
    Tls,            // TLS failed, including a peer certificate that does not verify
    Timeout,        // the overall time-out passed
    TooLarge,       // the answer exceeded the body size limit
    Cancelled,      // the client shut down before the answer came
    Other,
};

struct HttpResponse {
    long status = 0;  // HTTP status; 0 when no answer arrived
    std::string body; // answer body as received (text or bytes); empty when no answer arrived
    TransportError error = TransportError::None;
    std::string error_message; // empty when error is None

    // True when the server answered (any HTTP status). Callers treat !Answered() as an empty answer.
    bool Answered() const { return error == TransportError::None; }
};

struct HttpSettings {
    // No request lives longer than this, connection and transfer included.
    std::chrono::milliseconds timeout{60'000};
    // Extra trusted certificate authorities (PEM file) on top of the system store; empty for none.
    std::string ca_file;
    // An answer body larger than this ends the request with TransportError::TooLarge.
    std::size_t max_body_bytes = 32u * 1024u * 1024u;
    std::string user_agent = "VexoVadu/0.1";
    LogSink log;
};

using HttpCallback = std::function<void(HttpResponse)>;
using HttpRequestId = std::uint64_t;

// What the API layer codes against; tests substitute a fake.
class IHttpClient {
public:
    virtual ~IHttpClient() = default;

    // Starts a request. `done` runs exactly once on the owner's thread (through Post), unless the
    // request is cancelled or the client is destroyed first, in which case it never runs.
    // There are no automatic retries. Returns an id for Cancel.
    virtual HttpRequestId Send(HttpRequest request, HttpCallback done) = 0;

    // Abandons a request; its callback will not run. Unknown or finished ids are ignored.
    virtual void Cancel(HttpRequestId id) = 0;
};

// libcurl (multi interface) on one worker thread. TLS peers are always verified for https.
class HttpClient final : public IHttpClient {
public:
    explicit HttpClient(Post post, HttpSettings settings = {});
    ~HttpClient() override; // abandons open requests and joins the worker; no callback runs afterwards

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpRequestId Send(HttpRequest request, HttpCallback done) override;
    void Cancel(HttpRequestId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vexo::net
