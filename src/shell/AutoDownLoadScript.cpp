/*
 * Fetches an update package, saves it, checks its detached signature and hands it to the opener,
 * all in one routine. Action_Open_Web starts Download, which awaits Get twice: first for the
 * package, then for the signature. Each way out of Download goes through Finish, which records the
 * outcome and clears m_running so that a new tap can start over. The latest status text is kept in
 * m_status and copied to the debug text when there is one.
 */
#include "shell/AutoDownLoadScript.h"

#include "net/TransportRule.h"
#include "shell/GameDefaults.h"

#include <sodium.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vexo::shell {
namespace {

// Decodes 64 hex digits or base64 (with or without padding) into exactly `size` bytes.
bool DecodeKeyText(const std::string& text, unsigned char* out, std::size_t size) {
    std::size_t length = 0;
    // Hex is tried only at exactly twice the byte count, 64 characters for a 32-byte key. Padded
    // base64 of the same key has 44, so the two forms cannot be confused.
    if (text.size() == size * 2 &&
        sodium_hex2bin(out, size, text.data(), text.size(), nullptr, &length, nullptr) == 0 &&
        length == size) {
        return true;
    }
    // libsodium's decoder is strict about alphabet and padding, so each variant is tried in turn.
    // The length test matters as well: "AAAA" decodes without error, but to 3 bytes, and must not
    // pass as a key.
    for (const int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
                              sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_URLSAFE_NO_PADDING}) {
        if (sodium_base642bin(out, size, text.data(), text.size(), " \r\n", &length, nullptr, variant) == 0 &&
            length == size) {
            return true;
        }
    }
    return false;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \r\n\t");
    // Text of nothing but whitespace has no first character to keep, and substr would throw on
    // npos.
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \r\n\t") - first + 1);
}

} // namespace

AutoDownLoadScript::AutoDownLoadScript(engine::RoutineScheduler& scheduler, net::IHttpClient& http,
                                       Settings settings,
                                       std::function<bool(const std::string&, std::string*)> open_file,
                                       engine::Text* TextDebug)
    : m_scheduler(scheduler)
    , m_http(http)
    , m_settings(std::move(settings))
    , m_open_file(std::move(open_file))
    , m_debug(TextDebug) {}

std::string AutoDownLoadScript::TargetName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The name comes from an address and becomes part of a local path, so only plain characters
    // pass. "." and ".." consist of allowed characters and need their own test. An address ending
    // in a slash leaves an empty name, and "my%20app.pkg" fails on the percent sign; both get the
    // fallback name.
    const bool plain =
        !name.empty() && name != "." && name != ".." &&
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
            std::string::npos;
    return plain && name.size() <= 128 ? name : "vexo-update.pkg";
}

bool AutoDownLoadScript::AllowedAddress(const std::string& url) {
    return net::TransportAllowed(url, net::Transport::Http);
}

bool AutoDownLoadScript::VerifySignature(const std::string& bytes, const std::string& signature,
                                         const std::string& public_key, std::string* error) {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        *error = "the signature library did not start";
        return false;
    }
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    if (!DecodeKeyText(Trimmed(public_key), key, sizeof key)) {
        *error = "no valid update signing key is configured";
        return false;
    }
    unsigned char sig[crypto_sign_BYTES];
    // The raw form is tested before any trimming, because a raw signature may begin or end with a
    // byte that looks like whitespace. Base64 of 64 bytes takes at least 86 characters, so text of
    // that kind never lands in this branch.
    if (signature.size() == sizeof sig) {
        std::copy(signature.begin(), signature.end(), sig);
    } else if (!DecodeKeyText(Trimmed(signature), sig, sizeof sig)) {
        *error = "the package signature is malformed";
        return false;
    }
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                    key) != 0) {
        *error = "the package signature does not verify";
        return false;
    }
    return true;
}

void AutoDownLoadScript::Show(const std::string& text) {
    m_status = text;
    if (m_debug) {
        m_debug->SetText(text);
    }
    GameDefaults::MyLog("[update] " + text);
}

// "Start: " and the share of the package received so far, rounded down to hundredths so that
// "Start: 1" means the whole package. Not logged: it changes many times a second.
void AutoDownLoadScript::ShowProgress(std::uint64_t received, std::uint64_t total) {
    if (total == 0) {
        return; // the size is not known yet: the text keeps its last value
    }
    // The cap holds the share at 1 if more arrives than was announced. 999 of 1000 bytes gives
    // 99.9, floored to 99, and shows "Start: 0.99".
    const double share =
        std::floor(std::min(1.0, static_cast<double>(received) / static_cast<double>(total)) * 100.0) / 100.0;
    std::ostringstream text;
    text << "Start: " << share;
    m_status = text.str();
    if (m_debug) {
        m_debug->SetText(m_status);
    }
}

void AutoDownLoadScript::Finish(Outcome outcome, const std::string& text) {
    m_outcome = outcome;
    m_running = false;
    Show(text);
}

void AutoDownLoadScript::Action_Open_Web() {
    if (m_running) {
        return;
    }
    // Both are set before the routine starts, so an outcome that Download reaches on its very
    // first step is not overwritten here.
    m_running = true;
    m_outcome = Outcome::Running;
    m_scheduler.StartRoutine(m_lifetime, Download());
}

engine::Future<net::HttpResponse> AutoDownLoadScript::Get(const std::string& url,
                                                          net::HttpProgress progress) {
    // Turns the client's callback into something a routine can await: the callback resolves its
    // own copy of the future while the caller awaits the returned one, which relies on the copies
    // sharing one result.
    engine::Future<net::HttpResponse> answer;
    net::HttpRequest request;
    request.method = net::HttpMethod::Get;
    request.url = url;
    request.headers.push_back({"User-Agent", kUserAgent});
    request.on_progress = std::move(progress);
    m_http.Send(std::move(request),
                [answer](net::HttpResponse response) { answer.Resolve(std::move(response)); });
    return answer;
}

engine::Routine AutoDownLoadScript::Download() {
    const std::string url = m_settings.package_url;
    if (!AllowedAddress(url)) {
        Finish(Outcome::Refused, "Error: the update address must use HTTPS");
        co_return;
    }
    Show("Start: 0");
    const net::HttpResponse package =
        co_await Get(url, m_lifetime.Guard([this](std::uint64_t received, std::uint64_t total) {
            // A report that arrives after Finish must not replace the final text.
            if (m_running) {
                ShowProgress(received, total);
            }
        }));
    // Two failures end here: no answer at all, which is shown with the client's error message, and
    // an answer with a status other than 200, shown as for example "HTTP 404".
    if (!package.Answered() || package.status != 200) {
        Finish(Outcome::DownloadFailed,
               "Error: " +
                   (package.Answered() ? "HTTP " + std::to_string(package.status) : package.error_message));
        co_return;
    }
    Show("Start: 1");
    Show("Done downloading. Size: " + std::to_string(package.body.size()));

    const std::filesystem::path folder = m_settings.data_folder / "data";
    // The error_code overloads keep filesystem errors from throwing out of the routine.
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        Show("Created Dir");
    }
    m_target = folder / TargetName(url);
    {
        // The enclosing braces close the file before it is read back for the signature check. An
        // earlier package of the same name is replaced, not appended to.
        std::ofstream out(m_target, std::ios::binary | std::ios::trunc);
        out.write(package.body.data(), static_cast<std::streamsize>(package.body.size()));
        if (!out) {
            GameDefaults::MyLog("[update] cannot write " + m_target.string());
            GameDefaults::MyLog("[update] the package is not kept");
            Finish(Outcome::SaveFailed, "Error Saving Data");
            co_return;
        }
    }
    Show("Saved Data");

    co_await engine::Wait(kSettleSeconds);

    // The check runs on the bytes as saved, which are the bytes that would be opened.
    std::string saved;
    {
        std::ifstream in(m_target, std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const net::HttpResponse signature = co_await Get(url + ".sig");
    // Doubles as the verdict: VerifySignature fills it on each false return, so an empty string
    // below means that the signature was fetched and verified.
    std::string error;
    if (!signature.Answered() || signature.status != 200) {
        error = "the package signature could not be fetched";
    } else if (VerifySignature(saved, signature.body, m_settings.public_key, &error)) {
        error.clear();
    }
    if (!error.empty()) {
        std::filesystem::remove(m_target, ec); // never left where it could be opened by mistake
        Finish(Outcome::BadSignature, "Error: " + error);
        co_return;
    }

    Show("Installing App");
    std::string open_error;
    // An unset opener and one that fails without giving a reason both leave open_error empty, and
    // are both reported as "no handler".
    if (!m_open_file || !m_open_file("file://" + m_target.string(), &open_error)) {
        Finish(Outcome::OpenFailed,
               "Error: " + (open_error.empty() ? std::string("no handler") : open_error));
        co_return;
    }
    Finish(Outcome::Opened, "Success");
}

} // namespace vexo::shell
