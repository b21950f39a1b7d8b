// Sends the API's requests and hands the answers to awaiting routines: a routine does
// `auto answer = co_await api.Post("auto-login", form);` and resumes between frames.
// Every request and raw answer is logged with the session token and access string masked.
// No call is retried and none sets a time-out of its own.
#pragma once

#include "engine/Future.h"
#include "net/HttpClient.h"
#include "shell/api/ApiForms.h"

#include <functional>
#include <string>
#include <vector>

namespace vexo::shell::api {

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
    ApiClient(net::IHttpClient& http, ApiClientHooks hooks)
        : m_http(http)
        , m_hooks(std::move(hooks)) {}

    // A URL-encoded form post to base URL + `path`.
    engine::Future<net::HttpResponse> Post(const std::string& path, Form form);
    // A GET of base URL + `path`.
    engine::Future<net::HttpResponse> Get(const std::string& path);

    std::string Url(const std::string& path) const;

private:
    engine::Future<net::HttpResponse> Send(const std::string& path, net::HttpRequest request);
    void Log(const std::string& line) const;
    std::vector<std::string> Secrets() const;

    net::IHttpClient& m_http;
    ApiClientHooks m_hooks;
};

} // namespace vexo::shell::api
