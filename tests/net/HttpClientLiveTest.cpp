// The HTTP client against the test peer's HTTP echo: field order, exact bytes, statuses,
// transport errors, time-outs, cancellation and TLS verification.
#include "net/HttpClient.h"
#include "support/ChildProcess.h"
#include "support/LivePeer.h"
#include "support/MainQueue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

namespace vexo::net {
namespace {

using namespace std::chrono_literals;
using testing::MainQueue;
using testing::TestPeer;
using Json = nlohmann::ordered_json;

// Byte k of the result is k mod 256, the pattern the download tests expect in the peer's generated
// bodies. It holds NUL, CR, LF and bytes that are not valid UTF-8, so a step that treats a body as
// text would show up as a difference.
std::string AllByteValues(std::size_t repeat) {
    std::string bytes;
    for (std::size_t r = 0; r < repeat; ++r) {
        for (int i = 0; i < 256; ++i)
            bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

// Takes three bytes as one 24-bit number and cuts it into four 6-bit table indexes; a tail of one
// or two bytes is filled up with '='. "JPEG" becomes "SlBF" for the first three bytes and "Rw=="
// for the G. The multipart test needs it because raw file bytes cannot travel inside the peer's
// JSON reply.
std::string Base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Adding to `i` instead of subtracting from the size matters: the size is unsigned, so
    // `in.size() - 2` would wrap round for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Each byte goes through unsigned char first. Where plain char is signed, a byte from 0x80
        // up would otherwise be sign-extended, and `v >> 18` would run past the 64-entry table.
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v =
            (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
    }
    return out;
}

class HttpLive : public testing::LivePeerTest {
protected:
    // Turns the asynchronous Send into a plain call: it runs the main queue on the test's thread
    // until the completion has filled `got`. On time-out it records a failure and returns a
    // default response, so the caller's own checks still have an object to look at.
    HttpResponse Fetch(IHttpClient& client, HttpRequest request, std::chrono::milliseconds limit = 10s) {
        std::optional<HttpResponse> got;
        client.Send(std::move(request), [&](HttpResponse r) { got = std::move(r); });
        EXPECT_TRUE(m_main.RunUntil([&] { return got.has_value(); }, limit)) << "no completion";
        return got.value_or(HttpResponse{});
    }

    // Completions and progress reports are posted here and wait until a test runs the queue, so
    // callbacks need no locking against the test body. As a fixture member it outlives every
    // client made inside a test.
    MainQueue m_main;
};

TEST_F(HttpLive, FormFieldsArriveInTheirOrderAndEncoding) {
    HttpClient client(m_main.AsPost());
    // Each value is awkward in its own way. A plus sign must be escaped, as form decoding reads a
    // bare one as a space; "%41 literal" must have its percent sign escaped or it comes back as "A
    // literal"; "token" appears twice and both must survive in place; the empty value must not be
    // dropped.
    const std::vector<FormField> fields = {
        {"token", "a+b c&d=e"}, {"mobile", "9876543210"}, {"name", "\u0930\u093e\u091c \u00e9"},
        {"empty", ""},          {"token", "again"},       {"session-data", "%41 literal"},
    };
    const auto r = Fetch(client, HttpRequest::Form(m_peer.HttpUrl("/echo/form"), fields));
    ASSERT_TRUE(r.Answered()) << r.error_message;
    EXPECT_EQ(r.status, 200);
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body.at("contentType"), "application/x-www-form-urlencoded");
    // An ASSERT, because the loop below indexes the reply up to fields.size(), and operator[] on a
    // const Json does no checking of its own.
    ASSERT_EQ(body.at("fields").size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(body["fields"][i][0], fields[i].name);
        EXPECT_EQ(body["fields"][i][1], fields[i].value);
    }
}

TEST_F(HttpLive, MultipartCarriesTextFieldsAndExactFileBytes) {
    HttpClient client(m_main.AsPost());
    // 40 * 256 + 14 + 3 = 10257 bytes. The middle looks like a multipart delimiter line and must
    // not end the part early; the NULs at the end would be lost by code that measures the content
    // as a C string. The explicit 14 is the length of the delimiter text.
    const std::string picture =
        AllByteValues(40) + std::string("\r\n--boundary\r\n", 14) + std::string(3, '\0');
    const auto r = Fetch(client, HttpRequest::Multipart(m_peer.HttpUrl("/echo/multipart"),
                                                        {{"token", "t1"}, {"doc_type", "pan"}},
                                                        {{"profile_pic", "me.png", "image/png", picture},
                                                         {"doc", "id card.jpg", "image/jpeg", "JPEG"}}));
    ASSERT_TRUE(r.Answered()) << r.error_message;
    ASSERT_EQ(r.status, 200);
    const Json body = Json::parse(r.body);
    // The peer lists the fields as an array of pairs, so this comparison checks their order as
    // well as their values.
    EXPECT_EQ(body.at("fields"), Json::parse(R"([["token","t1"],["doc_type","pan"]])"));
    ASSERT_EQ(body.at("files").size(), 2u);
    const auto& file = body["files"][0];
    EXPECT_EQ(file.at("field"), "profile_pic");
    EXPECT_EQ(file.at("name"), "me.png");
    EXPECT_EQ(file.at("type"), "image/png");
    EXPECT_EQ(file.at("size"), picture.size());
    EXPECT_EQ(file.at("base64"), Base64(picture));
    EXPECT_EQ(body["files"][1].at("name"), "id card.jpg");
    // Four bytes leave a tail of one, so this also goes through the padded branch of Base64, which
    // the 10257-byte picture, a multiple of three, does not reach.
    EXPECT_EQ(body["files"][1].at("base64"), Base64("JPEG"));
}

TEST_F(HttpLive, GetsCarryTheirHeaderAndDownloadExactBytes) {
    HttpClient client(m_main.AsPost());
    auto request = HttpRequest::Get(m_peer.HttpUrl("/echo/get?mobile=98765"));
    // Sent in mixed case and looked up below in lower case: HTTP header names are
    // case-insensitive, and the peer reports them lowered.
    request.headers.push_back({"X-Vexo-Test", "yes"});
    const auto echo = Fetch(client, request);
    ASSERT_TRUE(echo.Answered()) << echo.error_message;
    const Json body = Json::parse(echo.body);
    EXPECT_EQ(body.at("method"), "GET");
    EXPECT_EQ(body.at("url"), "/echo/get?mobile=98765");
    EXPECT_EQ(body.at("headers").at("x-vexo-test"), "yes");

    const auto bytes = Fetch(client, HttpRequest::Get(m_peer.HttpUrl("/bytes?n=300000")));
    ASSERT_TRUE(bytes.Answered());
    ASSERT_EQ(bytes.body.size(), 300000u);
    // The size check above covers all 300000 bytes; the content is compared for the first 25600,
    // which is 100 rounds of the pattern.
    EXPECT_EQ(bytes.body.substr(0, 256 * 100), AllByteValues(100));
}

// Answered() tells whether an HTTP response came back, not whether the server was content. Code
// that uses the client must therefore look at the status too.
TEST_F(HttpLive, AnHttpErrorWithABodyIsAnAnswer) {
    HttpClient client(m_main.AsPost());
    const auto r = Fetch(client, HttpRequest::Get(m_peer.HttpUrl("/status/503")));
    EXPECT_TRUE(r.Answered());
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "status 503");
}

TEST_F(HttpLive, TransportFailuresLeaveNoAnswer) {
    // The limits are set well under what the peer is asked for: 300 ms against a reply after 3000
    // ms, and 1000 bytes against a body of 5000. One client serves all the cases, so a failed
    // request must also leave it usable for the next.
    HttpSettings settings;
    settings.timeout = 300ms;
    settings.max_body_bytes = 1000;
    HttpClient client(m_main.AsPost(), settings);
    struct Case {
        const char* name;
        HttpRequest request;
        TransportError error;
    };
    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/";
    auto injected = HttpRequest::Get(m_peer.HttpUrl("/echo/get"));
    // Written out unchanged, the CR LF in this value would end the header and start a second one.
    // The whole request has to be refused, not sent with a trimmed value.
    injected.headers.push_back({"X-A", "1\r\nX-Injected: 2"});
    const Case cases[] = {
        {"nothing listens", HttpRequest::Get(dead), TransportError::Connect},
        {"too slow", HttpRequest::Get(m_peer.HttpUrl("/slow?ms=3000")), TransportError::Timeout},
        {"too large", HttpRequest::Get(m_peer.HttpUrl("/bytes?n=5000")), TransportError::TooLarge},
        {"a file address", HttpRequest::Get("file:///etc/hostname"), TransportError::InvalidRequest},
        {"no scheme", HttpRequest::Get("not a url"), TransportError::InvalidRequest},
        {"header injection", injected, TransportError::InvalidRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Fetch(client, c.request);
        EXPECT_FALSE(r.Answered());
        EXPECT_EQ(r.error, c.error) << r.error_message;
        // A failure carries status 0 and no body, even where the peer did send data, as in the
        // "too large" case. Callers never see a cut-off body that could pass for a complete one.
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.body.empty());
        EXPECT_FALSE(r.error_message.empty());
    }
}

TEST_F(HttpLive, ACancelledRequestNeverCompletes) {
    HttpClient client(m_main.AsPost());
    bool cancelled_ran = false;
    // The peer would answer this one after 200 ms and the request below after 400 ms, so by the
    // time Fetch returns, a completion that had survived Cancel would have had its chance to run.
    const auto id = client.Send(HttpRequest::Get(m_peer.HttpUrl("/slow?ms=200")),
                                [&](HttpResponse) { cancelled_ran = true; });
    client.Cancel(id);
    // Another request still completes, and afterwards the cancelled one has not run.
    const auto r = Fetch(client, HttpRequest::Get(m_peer.HttpUrl("/slow?ms=400")));
    EXPECT_EQ(r.body, "late");
    // Runs the queue a little longer, for a completion posted just behind the one Fetch was
    // waiting for.
    m_main.RunFor(50ms);
    EXPECT_FALSE(cancelled_ran);
    client.Cancel(id); // twice, or after the end, is harmless
    client.Cancel(987654);
}

TEST_F(HttpLive, ACompletionQueuedWhenTheClientGoesIsNotRun) {
    bool ran = false;
    {
        // The inner scope destroys the client while m_main lives on with the completion still
        // queued.
        HttpClient client(m_main.AsPost());
        client.Send(HttpRequest::Get(m_peer.HttpUrl("/echo/get")), [&](HttpResponse) { ran = true; });
        // Let the answer arrive and wait in the queue without draining it.
        const auto until = std::chrono::steady_clock::now() + 5s;
        // Polls Pending() and sleeps, since RunUntil would run the very completion that has to
        // stay queued.
        while (m_main.Pending() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(m_main.Pending(), 1u);
        // Still open when the scope ends, as the peer holds its reply for 5000 ms. Both
        // completions set the same flag, so either of them running fails the test.
        client.Send(HttpRequest::Get(m_peer.HttpUrl("/slow?ms=5000")), [&](HttpResponse) { ran = true; });
    } // destroyed with one request open and one completion queued
    // The queued entry is reached only now, after the client is gone. It has to notice that and
    // drop the callback without touching the client.
    m_main.RunFor(50ms);
    EXPECT_FALSE(ran);
}

TEST_F(HttpLive, RequestsRunSideBySide) {
    HttpClient client(m_main.AsPost());
    std::vector<std::string> order;
    // The slow request goes out first on purpose. If the client ran one request at a time, "late"
    // would come first in `order`; side by side, the quick one overtakes it.
    client.Send(HttpRequest::Get(m_peer.HttpUrl("/slow?ms=600")),
                [&](HttpResponse r) { order.push_back(r.body); });
    client.Send(HttpRequest::Get(m_peer.HttpUrl("/status/200")),
                [&](HttpResponse r) { order.push_back(r.body); });
    ASSERT_TRUE(m_main.RunUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"status 200", "late"}));
}

TEST(HttpTls, ASelfSignedCertificateIsRefusedUnlessTrusted) {
    const auto dir = testing::MakeTempDir("http-tls");
    std::string cert, key;
    if (!testing::MakeSelfSignedCertificate(dir, cert, key))
        VEXO_NEED_LIVE_PART("openssl is missing");
    auto peer = TestPeer::Start(0, {"--cert", cert, "--key", key});
    if (!peer)
        VEXO_NEED_LIVE_PART("node or the devserver packages are missing");
    const std::string url = "https://127.0.0.1:" + std::to_string(peer->port) + "/status/200";
    MainQueue main;
    // The certificate is self-signed, so naming it as the CA file is enough for it to verify. Each
    // round builds a new client because the settings are handed over at construction.
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        HttpSettings settings;
        if (trusted)
            settings.ca_file = cert;
        HttpClient client(main.AsPost(), settings);
        std::optional<HttpResponse> got;
        client.Send(HttpRequest::Get(url), [&](HttpResponse r) { got = std::move(r); });
        ASSERT_TRUE(main.RunUntil([&] { return got.has_value(); }));
        if (trusted) {
            EXPECT_TRUE(got->Answered()) << got->error_message;
            EXPECT_EQ(got->body, "status 200");
        } else {
            EXPECT_EQ(got->error, TransportError::Tls) << got->error_message;
            EXPECT_TRUE(got->body.empty());
        }
    }
    std::filesystem::remove_all(dir);
}

// A redirect from https to http is not followed; one that stays on https, or starts in the clear,
// is.
TEST(HttpTls, ARedirectOutOfTlsIsRefused) {
    const auto dir = testing::MakeTempDir("http-redirect");
    std::string cert, key;
    if (!testing::MakeSelfSignedCertificate(dir, cert, key)) {
        VEXO_NEED_LIVE_PART("openssl is missing");
    }
    // Two peers are needed, one behind TLS and one in the clear, so that a redirect can cross from
    // one scheme to the other.
    auto secure = TestPeer::Start(0, {"--cert", cert, "--key", key});
    auto plain = TestPeer::Start(0);
    if (!secure || !plain) {
        VEXO_NEED_LIVE_PART("node or the devserver packages are missing");
    }
    const std::string secure_base = "https://127.0.0.1:" + std::to_string(secure->port);
    const std::string plain_target = plain->HttpUrl("/status/200");
    struct Case {
        const char* name;
        std::string url;
        bool followed;
    };
    const Case cases[] = {
        {"https to http", secure_base + "/redirect?to=" + plain_target, false},
        {"HTTPS in capitals to http",
         "HTTPS://127.0.0.1:" + std::to_string(secure->port) + "/redirect?to=" + plain_target, false},
        {"https to https", secure_base + "/redirect?to=" + secure_base + "/status/200", true},
        {"http to http", plain->HttpUrl("/redirect?to=" + plain_target), true},
    };
    MainQueue main;
    HttpSettings settings;
    // Without this the https cases would already fail at the handshake, and the refusals would
    // prove nothing about redirects.
    settings.ca_file = cert;
    HttpClient client(main.AsPost(), settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<HttpResponse> got;
        client.Send(HttpRequest::Get(c.url), [&](HttpResponse r) { got = std::move(r); });
        ASSERT_TRUE(main.RunUntil([&] { return got.has_value(); }));
        if (c.followed) {
            EXPECT_TRUE(got->Answered()) << got->error_message;
            // This text is the body of the target page, so it shows that the redirect was really
            // followed.
            EXPECT_EQ(got->body, "status 200");
            continue;
        }
        // A refused redirect is reported as no answer at all; the redirect response itself is not
        // handed to the caller.
        EXPECT_FALSE(got->Answered());
        EXPECT_TRUE(got->body.empty()) << got->body;
    }
    std::filesystem::remove_all(dir);
}

// A body that arrives in pieces over about a second is reported as it comes: the received count
// only grows, the total is the announced size (or 0 while unannounced), reports are spaced, and the
// last one, with the whole body, comes before the completion.
TEST_F(HttpLive, DownloadProgressRisesToTheTotalBeforeTheCompletion) {
    struct Case {
        const char* name;
        const char* query;
        bool announced;
    };
    // 400000 bytes in 20 chunks are 20000 bytes each, and 50 ms between them spreads the body over
    // about a second.
    const Case cases[] = {
        {"announced size", "/bytes/slow?n=400000&chunks=20&ms=50", true},
        {"chunked, size unknown", "/bytes/slow?n=400000&chunks=20&ms=50&length=0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(m_main.AsPost());
        struct Report {
            std::uint64_t received, total;
            std::chrono::steady_clock::time_point at;
        };
        std::vector<Report> reports;
        bool done_seen = false;
        std::size_t reports_at_done = 0;
        auto request = HttpRequest::Get(m_peer.HttpUrl(c.query));
        // Has to be set before the request is moved into Send.
        request.on_progress = [&](std::uint64_t received, std::uint64_t total) {
            EXPECT_FALSE(done_seen) << "progress after the completion";
            reports.push_back({received, total, std::chrono::steady_clock::now()});
        };
        std::optional<HttpResponse> got;
        client.Send(std::move(request), [&](HttpResponse r) {
            done_seen = true;
            // Keeps the number of reports at the moment of completion. It is compared again after
            // another 100 ms of running the queue, which catches a report that was posted late.
            reports_at_done = reports.size();
            got = std::move(r);
        });
        ASSERT_TRUE(m_main.RunUntil([&] { return got.has_value(); }, 10s));
        m_main.RunFor(100ms);
        ASSERT_TRUE(got->Answered());
        ASSERT_EQ(got->body.size(), 400000u);
        EXPECT_EQ(got->body.substr(0, 256 * 4), AllByteValues(4));
        ASSERT_EQ(reports_at_done, reports.size());
        // About a second of arrival at one report per 50 ms at most: several, but not one per read.
        ASSERT_GE(reports.size(), 4u);
        // One second at one report per 50 ms gives about 20; twice that leaves room for a slow
        // machine.
        EXPECT_LE(reports.size(), 40u);
        for (std::size_t i = 1; i < reports.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(reports[i].received, reports[i - 1].received);
        }
        // Stops short of the last report, which has different rules: it alone must give the full
        // size as received, and also as total when the size was not announced.
        for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
            // Of a body of unknown size the last piece may be reported before the end is seen;
            // of an announced one, only the completion reports the whole.
            if (c.announced) {
                EXPECT_LT(reports[i].received, 400000u) << "an early report claims the whole body";
            }
            EXPECT_EQ(reports[i].total, c.announced ? 400000u : 0u);
        }
        EXPECT_EQ(reports.back().received, 400000u);
        EXPECT_EQ(reports.back().total, 400000u);
        // Together these two show that the reports are spread over the download and not bunched at
        // its end. The indexes are valid because at least four reports were asserted above.
        EXPECT_GT(reports[reports.size() / 2].received, 0u);
        EXPECT_LT(reports[1].received, 400000u);
    }
}

TEST_F(HttpLive, ACancelledDownloadReportsNoMoreProgress) {
    HttpClient client(m_main.AsPost());
    int reports = 0;
    bool ran = false;
    auto request = HttpRequest::Get(m_peer.HttpUrl("/bytes/slow?n=200000&chunks=20&ms=50"));
    request.on_progress = [&](std::uint64_t, std::uint64_t) { ++reports; };
    const auto id = client.Send(std::move(request), [&](HttpResponse) { ran = true; });
    // Waits for a first report so that the cancel lands in the middle of a body that takes about a
    // second to arrive.
    ASSERT_TRUE(m_main.RunUntil([&] { return reports > 0; }, 10s));
    client.Cancel(id);
    // Callbacks run only while this thread runs the queue, so the count cannot change between
    // Cancel and this line.
    const int at_cancel = reports;
    // Longer than the rest of the download would take, so a request that was still alive would
    // have reported again and completed.
    m_main.RunFor(1500ms);
    EXPECT_EQ(reports, at_cancel);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace vexo::net
