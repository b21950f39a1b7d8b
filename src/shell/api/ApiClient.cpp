/*
 * Sends the API's GET and form POST requests and turns each transport result into one checked
 * answer, delivered through a future. Request and RequestGet log the call and build it, Checked
 * raises the loader and supplies the completion, and Send either refuses the address or passes the
 * request to the HTTP client. When the response arrives it is logged first, then classified, then
 * the loader is dealt with and the future resolved. The completions carry copies instead of a
 * pointer to the client, so they can run after it is gone.
 */
#include "shell/api/ApiClient.h"

#include "net/TransportRule.h"
#include "shell/api/Masking.h"
#include "ui/Overlays.h"

namespace vexo::shell::api {
namespace {

// Refused and Empty are where the two visible modes differ: a status 0 answer hides the loader
// under Show but leaves it up under UntilSuccess. An Unreadable answer leaves it up in both.
bool HidesLoader(Loader loader, Outcome outcome) {
    switch (loader) {
    case Loader::None:
        return false;
    case Loader::Show:
        return outcome != Outcome::Unreadable;
    case Loader::UntilSuccess:
        return outcome == Outcome::Success || outcome == Outcome::Unreachable;
    }
    return false;
}

} // namespace

ApiAnswer CheckAnswer(const net::HttpResponse& response) {
    ApiAnswer answer;
    answer.http_status = response.status;
    // Tested before any parsing: without an answer there is no body to read, so the envelope keeps
    // its defaults and only the error text explains the failure.
    if (!response.Answered()) {
        answer.outcome = Outcome::Unreachable;
        answer.error = "the server cannot be reached: " + response.error_message;
        return answer;
    }
    answer.envelope = ReadEnvelope(response);
    switch (answer.envelope.kind) {
    case AnswerKind::Empty:
        answer.outcome = Outcome::Empty;
        break;
    case AnswerKind::Unreadable:
        answer.outcome = Outcome::Unreadable;
        answer.error = answer.envelope.problem;
        break;
    case AnswerKind::Read:
        // Any status but 1 counts as Refused, so 0 and 3 share an outcome and a caller tells them
        // apart through Status().
        answer.outcome = answer.envelope.status == 1 ? Outcome::Success : Outcome::Refused;
        break;
    }
    return answer;
}

// Joins base and path, dropping one slash when both have it: "api/" and "/auto-login" give
// "api/auto-login". No slash is ever added, so a base without its final "/" would run straight
// into the path.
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

engine::Future<ApiAnswer> ApiClient::Request(const std::string& path, Form form, Loader loader) {
    // The form must be logged before it is moved into the request below, since nothing dependable
    // is left in it afterwards.
    Log("[api] POST " + MaskPath(path) + " " + MaskForm(form, Secrets()));
    net::HttpRequest request;
    request.method = net::HttpMethod::PostForm;
    request.url = Url(path);
    request.fields = std::move(form);
    return Checked(path, std::move(request), loader);
}

engine::Future<ApiAnswer> ApiClient::RequestGet(const std::string& path, Loader loader) {
    Log("[api] GET " + MaskPath(path));
    net::HttpRequest request;
    request.method = net::HttpMethod::Get;
    request.url = Url(path);
    return Checked(path, std::move(request), loader);
}

engine::Future<ApiAnswer> ApiClient::Checked(const std::string& path, net::HttpRequest request,
                                             Loader loader) {
    engine::Future<ApiAnswer> checked;
    // Null stands for both "no loader wanted" and "no overlays given", so the completion needs a
    // single check.
    ui::Overlays* overlays = loader == Loader::None ? nullptr : m_overlays;
    if (overlays != nullptr) {
        overlays->ShowHud("Loading...");
    }
    // A plain completion, not a routine of the screen that asked: the loader is taken down even
    // when that screen is already gone.
    Send(MaskPath(path), std::move(request), [checked, loader, overlays](net::HttpResponse response) {
        ApiAnswer answer = CheckAnswer(response);
        if (overlays != nullptr && HidesLoader(loader, answer.outcome)) {
            overlays->HudHide();
        }
        // Resolved last, so whoever waits on the answer finds the loader already handled. The
        // captured future is a copy that settles the same result as the one returned to the
        // caller.
        checked.Resolve(std::move(answer));
    });
    return checked;
}

void ApiClient::Send(const std::string& logged_path, net::HttpRequest request,
                     std::function<void(net::HttpResponse)> done) {
    // A base that breaks the transport rule is never called: the request ends as unreachable.
    if (!net::TransportAllowed(request.url, net::Transport::Http)) {
        net::HttpResponse refused;
        refused.error = net::TransportError::InvalidRequest;
        refused.error_message = std::string(kRefusedAddress);
        Log("[api] " + logged_path + " not sent: " + refused.error_message);
        // Runs the completion right here, before Send returns, so for a refused address the caller
        // receives a future that is already resolved.
        done(std::move(refused));
        return;
    }
    // The completion may outlive this client (a scene change); it only needs the hooks' copy.
    m_http.Send(std::move(request), [done = std::move(done), logged_path,
                                     hooks = m_hooks](net::HttpResponse response) {
        if (hooks.log) {
            // Secrets are fetched when the answer arrives, not when the request left, so the
            // masking uses the values current at that moment.
            const auto secrets = hooks.secrets ? hooks.secrets() : std::vector<std::string>{};
            std::string line = "[api] answer " + logged_path + " HTTP " + std::to_string(response.status);
            if (!response.Answered()) {
                line += " failed: " + response.error_message;
            }
            hooks.log(line + " " + MaskText(response.body, secrets));
        }
        // The response is moved away here, so the logging that reads its status and body has to
        // come first.
        done(std::move(response));
    });
}

} // namespace vexo::shell::api
