#include "shell/api/ApiClient.h"

#include "shell/api/Masking.h"

namespace vexo::shell::api {

std::string ApiClient::Url(const std::string& path) const {
    std::string base = m_hooks.base_url ? m_hooks.base_url() : std::string();
    // Paths are given without a leading "/" unless they have one; the base ends in "/".
    if (!base.empty() && base.back() == '/' && !path.empty() && path.front() == '/') {
        base.pop_back();
    }
    return base + path;
}

void ApiClient::Log(const std::string& line) const {
    if (m_hooks.log) {
        m_hooks.log(line);
    }
}

std::vector<std::string> ApiClient::Secrets() const {
    return m_hooks.secrets ? m_hooks.secrets() : std::vector<std::string>{};
}

engine::Future<net::HttpResponse> ApiClient::Post(const std::string& path, Form form) {
    Log("[api] POST " + path + " " + MaskForm(form, Secrets()));
    net::HttpRequest request;
    request.method = net::HttpMethod::PostForm;
    request.url = Url(path);
    request.fields = std::move(form);
    return Send(path, std::move(request));
}

engine::Future<net::HttpResponse> ApiClient::Get(const std::string& path) {
    Log("[api] GET " + path);
    net::HttpRequest request;
    request.method = net::HttpMethod::Get;
    request.url = Url(path);
    return Send(path, std::move(request));
}

engine::Future<net::HttpResponse> ApiClient::Send(const std::string& path, net::HttpRequest request) {
    engine::Future<net::HttpResponse> answer;
    // The completion may outlive this client (a scene change); it only needs the hooks' copy.
    m_http.Send(std::move(request), [answer, path, hooks = m_hooks](net::HttpResponse response) {
        if (hooks.log) {
            const auto secrets = hooks.secrets ? hooks.secrets() : std::vector<std::string>{};
            std::string line = "[api] answer " + path + " HTTP " + std::to_string(response.status);
            if (!response.Answered()) {
                line += " failed: " + response.error_message;
            }
            hooks.log(line + " " + MaskText(response.body, secrets));
        }
        answer.Resolve(std::move(response));
    });
    return answer;
}

} // namespace vexo::shell::api
