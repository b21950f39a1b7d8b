/*
 * Runs HTTP transfers through libcurl's multi interface on one worker thread and hands results
 * back to the owner's thread through Post. Send queues a request under the mutex and wakes the
 * worker; TakeWork turns it into a Transfer with Prepare, Run drives the transfers, and Finish
 * builds the response and posts it. The threads share the two queues and the stop flag under that
 * mutex, plus one atomic flag per request that decides whether its callbacks may still run. Send,
 * Cancel and the destructor use the map of open requests without a lock, so they must run on the
 * owner's thread.
 */
#include "net/HttpClient.h"

#include "net/detail/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace vexo::net {

HttpRequest HttpRequest::Get(std::string url) {
    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::Form(std::string url, std::vector<FormField> fields) {
    HttpRequest request;
    request.method = HttpMethod::PostForm;
    request.url = std::move(url);
    request.fields = std::move(fields);
    return request;
}

HttpRequest HttpRequest::Multipart(std::string url, std::vector<FormField> fields,
                                   std::vector<FilePart> files) {
    HttpRequest request;
    request.method = HttpMethod::PostMultipart;
    request.url = std::move(url);
    request.fields = std::move(fields);
    request.files = std::move(files);
    return request;
}

namespace {

void GlobalInitOnce() {
    static std::once_flag once;
    // Global set-up must come before other libcurl use and must not race with itself, so clients
    // created on several threads share this one call.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttps(const std::string& url) {
    static constexpr std::string_view kScheme = "https://";
    return url.size() >= kScheme.size() &&
           std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Codes without a case of their own end up as Other, for example too many redirects. The write
// error raised by OnBody would land there too, which is why Finish looks at too_large before
// calling this.
TransportError Classify(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return TransportError::None;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return TransportError::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransportError::Resolve;
    case CURLE_COULDNT_CONNECT:
        return TransportError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return TransportError::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        return TransportError::Tls;
    default:
        return TransportError::Other;
    }
}

// One request in flight on the worker thread.
struct Transfer {
    HttpRequestId id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    // Decoded bytes received so far; Finish moves them into the response.
    std::string body;
    std::size_t max_body = 0;
    bool too_large = false;
    // libcurl writes its error text here while the transfer runs, so the buffer has to live as
    // long as the easy handle.
    char error[CURL_ERROR_SIZE] = {};
    std::string extra_ca;
    HttpProgress progress; // worker side: hands each report to the owner's thread
    std::chrono::steady_clock::time_point last_progress{};
    bool progress_reported = false;

    ~Transfer() {
        // The easy handle goes first because it still refers to the header list and the mime tree,
        // which libcurl does not copy. It must already be out of the multi handle at this point;
        // the code that erases from `running` sees to that.
        if (easy)
            curl_easy_cleanup(easy);
        if (headers)
            curl_slist_free_all(headers);
        if (mime)
            curl_mime_free(mime);
    }
};

// libcurl calls this on the worker for each piece of the body. Returning fewer bytes than were
// offered makes libcurl abort the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Tested before appending, so the buffer never grows past the limit. A body of exactly
    // max_body bytes is accepted: with a limit of 100 and 90 bytes held, a piece of 10 passes and
    // a piece of 11 ends the transfer.
    if (transfer->body.size() + bytes > transfer->max_body) {
        transfer->too_large = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer->body.append(data, bytes);
    if (transfer->progress) {
        // At most one report per interval; the last one comes from Finish, when the body is whole.
        constexpr auto kInterval = std::chrono::milliseconds(50);
        const auto now = std::chrono::steady_clock::now();
        if (!transfer->progress_reported || now - transfer->last_progress >= kInterval) {
            // Stays -1 when the server announces no length, which turns into a total of 0 below.
            // With 1000 bytes announced, 400 received reports (400, 1000), and 1500 decoded bytes
            // report (1500, 0).
            curl_off_t length = -1;
            curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            const auto received = static_cast<std::uint64_t>(transfer->body.size());
            // A compressed answer can decode to more than its announced length: then the size is
            // not known after all.
            const auto total = length > 0 && static_cast<std::uint64_t>(length) >= received
                                   ? static_cast<std::uint64_t>(length)
                                   : 0;
            // A read that brings the rest of an announced body leaves the report of the whole to
            // Finish, so that only the completion says "all of it".
            if (total == 0 || received < total) {
                transfer->progress_reported = true;
                transfer->last_progress = now;
                transfer->progress(received, total);
            }
        }
    }
    return bytes;
}

// Adds the configured CA file to the verification store next to the system's authorities.
CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->extra_ca.empty())
        return CURLE_OK;
    // This is the store that libcurl has already set up for the connection, so loading into it
    // adds authorities and replaces none.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // OpenSSL returns 1 on success. Any other result fails the transfer here, and Classify reports
    // the code as a TLS error, so an unreadable CA file is not silently ignored.
    if (X509_STORE_load_locations(store, transfer->extra_ca.c_str(), nullptr) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

} // namespace

struct HttpClient::Impl {
    Impl(Post post_fn, HttpSettings s)
        : post(std::move(post_fn))
        , settings(std::move(s)) {}

    Post post;
    HttpSettings settings;
    CURLM* multi = nullptr;
    std::thread worker;

    // Owner's thread: the cancel flag of every request whose callback may still run.
    std::unordered_map<HttpRequestId, std::shared_ptr<std::atomic<bool>>> open;
    // Used by Send alone, so it needs no lock. Counting starts at 1, which leaves 0 as the value
    // of a Transfer that has no request yet.
    HttpRequestId next_id = 1;

    // Shared with the worker, under `mutex`.
    struct Pending {
        HttpRequestId id;
        HttpRequest request;
        std::function<void(HttpResponse)> finish;
    };
    // Guards `incoming`, `cancelled` and `stop`. It is held only for short queue operations, not
    // while libcurl or a callback runs.
    std::mutex mutex;
    std::deque<Pending> incoming;
    std::vector<HttpRequestId> cancelled;
    bool stop = false;

    // Worker thread only.
    std::map<CURL*, std::pair<std::unique_ptr<Transfer>, std::function<void(HttpResponse)>>> running;

    void Log(LogLevel level, const std::string& text) const { detail::WriteLog(settings.log, level, text); }

    // Builds a configured easy handle for the request, or returns null with the reason in
    // `refusal`. On the null paths the unique_ptr frees whatever was already attached. The
    // callbacks receive the Transfer's raw address, which stays valid when the unique_ptr is later
    // moved into `running`, because the object itself does not move.
    std::unique_ptr<Transfer> Prepare(HttpRequestId id, const HttpRequest& request, HttpResponse& refusal) {
        auto t = std::make_unique<Transfer>();
        t->id = id;
        t->max_body = settings.max_body_bytes;
        t->extra_ca = settings.ca_file;
        t->progress = request.on_progress;
        t->easy = curl_easy_init();
        if (!t->easy) {
            refusal = {0, {}, TransportError::Other, "cannot create a transfer"};
            return nullptr;
        }
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        // Only web protocols: addresses that come from answers (pictures) must not reach files.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // A request made over TLS never follows a redirect out of it.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(request.url) ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        // A sixth redirect fails the request, and Classify reports that as Other.
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        // Keeps libcurl from using signals for its time-outs; signals act on the whole process and
        // do not suit a worker thread.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names the host being contacted, in addition to
        // the chain check above.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
        curl_easy_setopt(e, CURLOPT_USERAGENT, settings.user_agent.c_str());
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

        for (const auto& [name, value] : request.headers) {
            // A line break would end the header early and start another one, and a colon in the
            // name would move the split between name and value. Such a request is refused before
            // anything is sent.
            if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
                name.find(':') != std::string::npos) {
                refusal = {0, {}, TransportError::InvalidRequest, "bad request header " + name};
                return nullptr;
            }
            t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
        }
        // libcurl keeps only the pointer to this list, so the Transfer owns it until the handle is
        // cleaned up.
        if (t->headers)
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

        switch (request.method) {
        case HttpMethod::Get:
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            break;
        case HttpMethod::PostForm: {
            std::string form;
            for (const auto& field : request.fields) {
                // Escaping keeps '&' and '=' inside a value from being read as separators: the
                // fields a="1" and b="x&y" become "a=1&b=x%26y". The returned strings belong to
                // libcurl and are released with curl_free.
                char* name = curl_easy_escape(e, field.name.data(), static_cast<int>(field.name.size()));
                char* value = curl_easy_escape(e, field.value.data(), static_cast<int>(field.value.size()));
                if (!form.empty())
                    form += '&';
                form += std::string(name ? name : "") + "=" + std::string(value ? value : "");
                curl_free(name);
                curl_free(value);
            }
            // The size has to be set before COPYPOSTFIELDS, which uses it to decide how many bytes
            // to copy. The copy is needed because `form` is gone once this case ends.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, form.c_str());
            break;
        }
        case HttpMethod::PostMultipart: {
            // Text fields come before files, each group in the order given. Contents are passed
            // with an explicit size, so zero bytes inside a file survive, and libcurl copies them,
            // so the request need not outlive this call.
            t->mime = curl_mime_init(e);
            for (const auto& field : request.fields) {
                curl_mimepart* part = curl_mime_addpart(t->mime);
                curl_mime_name(part, field.name.c_str());
                curl_mime_data(part, field.value.data(), field.value.size());
            }
            for (const auto& file : request.files) {
                curl_mimepart* part = curl_mime_addpart(t->mime);
                curl_mime_name(part, file.field_name.c_str());
                curl_mime_filename(part, file.file_name.c_str());
                if (!file.content_type.empty())
                    curl_mime_type(part, file.content_type.c_str());
                curl_mime_data(part, file.bytes.data(), file.bytes.size());
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
            break;
        }
        }
        return t;
    }

    // Ends one transfer on the worker: builds the response, releases the handle, then passes the
    // response on. CURLE_OK means an answer arrived, so a 404 or 500 takes the success branch too
    // and keeps its body.
    void Finish(CURL* easy, CURLcode code) {
        const auto it = running.find(easy);
        if (it == running.end())
            return;
        auto& transfer = *it->second.first;
        HttpResponse response;
        if (code == CURLE_OK) {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
            // Reported before the body is moved out, since the size is read from it. An empty body
            // gives (0, 0).
            if (transfer.progress)
                transfer.progress(transfer.body.size(), transfer.body.size());
            response.body = std::move(transfer.body);
        } else {
            response.error = transfer.too_large ? TransportError::TooLarge : Classify(code);
            response.error_message =
                transfer.error[0] ? std::string(transfer.error) : curl_easy_strerror(code);
            if (transfer.too_large)
                response.error_message =
                    "answer larger than " + std::to_string(settings.max_body_bytes) + " bytes";
            Log(LogLevel::Warn, "request failed: " + response.error_message);
        }
        // Taken out first because erasing the entry destroys both the Transfer and the stored
        // function. The handle must also leave the multi handle before that erase cleans it up,
        // and `transfer` must not be used afterwards.
        auto finish = std::move(it->second.second);
        curl_multi_remove_handle(multi, easy);
        running.erase(it);
        finish(std::move(response));
    }

    // Swaps both queues out under the lock and works on the local copies, so Send and Cancel do
    // not wait while handles are prepared.
    void TakeWork() {
        std::deque<Pending> fresh;
        std::vector<HttpRequestId> dropped;
        {
            std::lock_guard lock(mutex);
            fresh.swap(incoming);
            dropped.swap(cancelled);
        }
        for (auto& pending : fresh) {
            HttpResponse refusal;
            auto transfer = Prepare(pending.id, pending.request, refusal);
            if (!transfer) {
                pending.finish(std::move(refusal));
                continue;
            }
            // Read before the move on the next line, which empties `transfer`.
            CURL* easy = transfer->easy;
            running.emplace(easy, std::make_pair(std::move(transfer), std::move(pending.finish)));
            curl_multi_add_handle(multi, easy);
        }
        // Handled after the new requests: one sent and cancelled before the worker woke is in both
        // lists, and the reverse order would miss it and let it run. An id that has already
        // finished matches nothing here.
        for (const auto id : dropped) {
            for (auto it = running.begin(); it != running.end(); ++it) {
                if (it->second.first->id == id) {
                    curl_multi_remove_handle(multi, it->first);
                    running.erase(it);
                    break;
                }
            }
        }
    }

    void Run() {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                // Requests still queued or running at this point are abandoned without a response.
                if (stop)
                    break;
            }
            TakeWork();
            int still_running = 0;
            curl_multi_perform(multi, &still_running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                // Finish gets the handle and the result by value, because removing the handle from
                // the multi handle invalidates `message`.
                if (message->msg == CURLMSG_DONE)
                    Finish(message->easy_handle, message->data.result);
            }
            // Sleeps until there is socket activity, a libcurl timer is due, a wakeup arrives or
            // one second passes. A wakeup sent while the worker is busy above is remembered and
            // ends the next poll at once, so new work is not left waiting.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Handles are detached before clear() because destroying a Transfer cleans up its easy
        // handle.
        for (auto& [easy, entry] : running)
            curl_multi_remove_handle(multi, easy);
        running.clear();
    }
};

HttpClient::HttpClient(Post post, HttpSettings settings)
    : m_impl(std::make_unique<Impl>(std::move(post), std::move(settings))) {
    GlobalInitOnce();
    m_impl->multi = curl_multi_init();
    // Started last, as Run uses the multi handle straight away. The raw pointer stays valid
    // because the destructor joins the thread before Impl is freed.
    m_impl->worker = std::thread([impl = m_impl.get()] { impl->Run(); });
}

HttpClient::~HttpClient() {
    // Set first, so completions and progress reports already posted but not yet run turn into
    // no-ops and do not touch the freed Impl.
    for (auto& [id, flag] : m_impl->open)
        *flag = true;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stop = true;
    }
    curl_multi_wakeup(m_impl->multi);
    // The worker uses the multi handle until it returns, so the cleanup has to wait for the join.
    m_impl->worker.join();
    curl_multi_cleanup(m_impl->multi);
}

HttpRequestId HttpClient::Send(HttpRequest request, HttpCallback done) {
    const auto id = m_impl->next_id++;
    // Shared by the open map and the posted closures, so it outlives the client when a closure is
    // still waiting to run. True means that no further callback may run.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    m_impl->open.emplace(id, flag);
    if (request.on_progress) {
        // Runs on the worker; each report reaches the owner's thread ahead of the completion, and
        // none runs once the request is cancelled or the client is gone.
        auto report = std::make_shared<HttpProgress>(std::move(request.on_progress));
        request.on_progress = [post = m_impl->post, flag, report](std::uint64_t received,
                                                                  std::uint64_t total) {
            post([flag, report, received, total] {
                if (!*flag)
                    (*report)(received, total);
            });
        };
    }
    // Runs on the worker; hands the response to the owner's thread, where the flag decides.
    auto finish = [post = m_impl->post, flag, done = std::move(done), impl = m_impl.get(),
                   id](HttpResponse response) mutable {
        post([flag, done = std::move(done), impl, id, response = std::move(response)]() mutable {
            if (*flag)
                return;
            *flag = true;
            // The flag is set and the entry removed before `done` runs, so a Cancel of this id
            // from inside the callback finds nothing. Nothing touches `impl` after `done` is
            // called.
            impl->open.erase(id);
            if (done)
                done(std::move(response));
        });
    };
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->incoming.push_back({id, std::move(request), std::move(finish)});
    }
    curl_multi_wakeup(m_impl->multi);
    return id;
}

void HttpClient::Cancel(HttpRequestId id) {
    // Requests that completed or were cancelled have left the map, so their ids end here.
    // Otherwise the flag silences anything already posted, and the queued id lets the worker drop
    // the transfer itself.
    const auto it = m_impl->open.find(id);
    if (it == m_impl->open.end())
        return;
    *it->second = true;
    m_impl->open.erase(it);
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->cancelled.push_back(id);
    }
    curl_multi_wakeup(m_impl->multi);
}

} // namespace vexo::net
