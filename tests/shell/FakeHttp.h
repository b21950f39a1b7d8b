// A stand-in for the HTTP client: records every request and lets the test answer each one
// when it chooses (or never), on the test's own thread.
#pragma once

#include "net/HttpClient.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vexo::testing {

class FakeHttp final : public net::IHttpClient {
public:
    struct Pending {
        net::HttpRequestId id;
        net::HttpRequest request;
        net::HttpCallback done;
    };

    net::HttpRequestId Send(net::HttpRequest request, net::HttpCallback done) override {
        sent.push_back(request);
        pending.push_back({++m_next_id, std::move(request), std::move(done)});
        return m_next_id;
    }
    void Cancel(net::HttpRequestId id) override {
        std::erase_if(pending, [id](const Pending& p) { return p.id == id; });
    }

    // Answers the oldest open request with `body` (HTTP 200). Returns false when none is open.
    bool Answer(const std::string& body, long status = 200) {
        net::HttpResponse response;
        response.status = status;
        response.body = body;
        return Complete(std::move(response));
    }
    // Fails the oldest open request as a network failure (no answer).
    bool Fail(net::TransportError error = net::TransportError::Connect) {
        net::HttpResponse response;
        response.error = error;
        response.error_message = "connection refused";
        return Complete(std::move(response));
    }
    bool Complete(net::HttpResponse response) {
        if (pending.empty()) {
            return false;
        }
        auto next = std::move(pending.front());
        pending.pop_front();
        next.done(std::move(response));
        return true;
    }

    // The path of a request under `base` ("http://api/" + "auto-login" gives "auto-login").
    static std::string PathOf(const net::HttpRequest& request, const std::string& base) {
        return request.url.rfind(base, 0) == 0 ? request.url.substr(base.size()) : request.url;
    }
    static std::vector<std::string> FieldNames(const net::HttpRequest& request) {
        std::vector<std::string> names;
        for (const auto& f : request.fields) {
            names.push_back(f.name);
        }
        return names;
    }
    static std::string Field(const net::HttpRequest& request, const std::string& name) {
        for (const auto& f : request.fields) {
            if (f.name == name) {
                return f.value;
            }
        }
        return "<absent>";
    }

    std::vector<net::HttpRequest> sent;
    std::deque<Pending> pending;

private:
    net::HttpRequestId m_next_id = 0;
};

} // namespace vexo::testing
