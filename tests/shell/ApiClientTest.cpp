/*
 * Drives ApiClient against a fake HTTP client and checks the answer a caller gets, the loader
 * calls made around it and the lines written to the log. A request is started as a routine on the
 * main loop, the fake then supplies the response, and one RunFrame resumes the routine, which
 * stores its ApiAnswer in the fixture. Loader calls are recorded as text, so tests compare whole
 * sequences. One test swaps the recorder for the real loader on the manual clock, and another uses
 * a client that fails inside Send.
 */
#include "shell/api/ApiClient.h"

#include "FakeHttp.h"
#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "shell/OverlayService.h"
#include "shell/QorHud.h"
#include "support/RecordingOverlays.h"

#include <gtest/gtest.h>

#include <functional>

namespace vexo::shell::api {
namespace {

using testing::FakeHttp;

// Holds the loop, the fakes and the results that the tests share. The client reads base and
// secrets through callbacks into this object, so a test can change either one between two requests
// without building a new client.
class ApiClientTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, not copies of its fields. With the default null argument
    // the client has no overlays, which suits tests that look only at URLs, logs or answers.
    ApiClient MakeClient(ui::Overlays* with = nullptr) {
        return ApiClient(http,
                         {[this] { return base; }, [this] { return secrets; },
                          [this](const std::string& line) { log.push_back(line); }},
                         with);
    }
    // The path and the form are taken by value because the coroutine is still suspended after the
    // caller's temporaries are gone. The client is held by reference and must outlive the routine.
    // Nothing is added to answers until the routine resumes, so an empty vector means that no
    // answer was delivered.
    engine::Routine Call(ApiClient& api, std::string path, Form form, Loader loader = Loader::Show) {
        answers.push_back(co_await api.Request(path, std::move(form), loader));
    }

    // Declaration order matters here: the loop is built on the clock, and overlays takes the
    // loop's scheduler. Destruction runs the other way, so owner ends before the loop it was used
    // with.
    engine::ManualClock clock;
    engine::MainLoop loop{clock};
    engine::Lifetime owner;
    FakeHttp http;
    testing::RecordingOverlays overlays{loop.Scheduler()};
    std::string base = "https://host/api/";
    std::vector<std::string> secrets = {"tok-secret", "dev-secret"};
    std::vector<std::string> log;
    std::vector<ApiAnswer> answers;
};

TEST_F(ApiClientTest, PathsJoinTheBaseWithOneSlash) {
    ApiClient api = MakeClient();
    EXPECT_EQ(api.Url("auto-login"), "https://host/api/auto-login");
    EXPECT_EQ(api.Url("/cms/about"), "https://host/api/cms/about");
    EXPECT_EQ(api.Url("tournaments/7/winners"), "https://host/api/tournaments/7/winners");
    base = "https://other/v2/";
    EXPECT_EQ(api.Url("x"), "https://other/v2/x") << "the base is read at every call";
}

TEST_F(ApiClientTest, EveryBranchEndsTheLoaderAsItsModeSays) {
    // The two loader histories a request can leave: taken down again, or still up after the
    // answer.
    const std::vector<std::string> shown_and_hidden = {"show Loading...", "hide"};
    const std::vector<std::string> left_up = {"show Loading..."};
    struct Case {
        const char* name;
        std::function<void(FakeHttp&)> answer;
        Outcome outcome;
        // The expected calls for Loader::Show and for Loader::UntilSuccess. They differ where the
        // server answered but did not grant the request: Show hides the loader, while UntilSuccess
        // leaves it up for the next step. Loader::None has no column because it expects no calls.
        std::vector<std::string> with_show;
        std::vector<std::string> until_success;
        // Status and message stay 0 and empty when no envelope could be read, so a status of 0
        // alone does not tell a refusal from a lost answer; the outcome does.
        std::int64_t status;
        std::string message;
    };
    const Case cases[] = {
        {"success", [](FakeHttp& h) { h.Answer(R"({"status":1,"message":"ok","data":{"id":"7"}})"); },
         Outcome::Success, shown_and_hidden, shown_and_hidden, 1, "ok"},
        {"status 0 with a message",
         [](FakeHttp& h) { h.Answer(R"({"status":0,"message":"Wrong OTP","data":{}})"); }, Outcome::Refused,
         shown_and_hidden, left_up, 0, "Wrong OTP"},
        {"session over", [](FakeHttp& h) { h.Answer(R"({"status":3,"message":"","data":{}})"); },
         Outcome::Refused, shown_and_hidden, left_up, 3, ""},
        {"HTTP error with an envelope",
         [](FakeHttp& h) { h.Answer(R"({"status":"0","message":"Unknown path","data":{}})", 404); },
         Outcome::Refused, shown_and_hidden, left_up, 0, "Unknown path"},
        {"empty answer", [](FakeHttp& h) { h.Answer(""); }, Outcome::Empty, shown_and_hidden, left_up, 0, ""},
        // Left to the loader's watchdog, which shows "Failed" before it takes the loader down.
        {"malformed JSON", [](FakeHttp& h) { h.Answer(R"({"status":1,"message":)"); }, Outcome::Unreadable,
         left_up, left_up, 0, ""},
        {"not an envelope", [](FakeHttp& h) { h.Answer("<html>bad gateway</html>"); }, Outcome::Unreadable,
         left_up, left_up, 0, ""},
        {"transport failure", [](FakeHttp& h) { h.Fail(); }, Outcome::Unreachable, shown_and_hidden,
         shown_and_hidden, 0, ""},
    };
    ApiClient api = MakeClient(&overlays);
    for (const Case& c : cases) {
        // Eight cases in three loader modes give 24 requests, all through the same client, so
        // state left by one request would disturb the next.
        for (const Loader loader : {Loader::Show, Loader::UntilSuccess, Loader::None}) {
            SCOPED_TRACE(std::string(c.name) + ", loader mode " + std::to_string(static_cast<int>(loader)));
            overlays.hud_calls.clear();
            answers.clear();
            loop.Scheduler().StartRoutine(owner, Call(api, "auto-login", {{"token", "tk"}}, loader));
            // No frame has run yet: StartRoutine runs the body as far as its first wait, so the
            // loader is already up when the call returns.
            EXPECT_EQ(overlays.hud_calls, loader == Loader::None ? std::vector<std::string>{} : left_up)
                << "shown before the answer";
            c.answer(http);
            // The response alone does not resume the routine; the frame does, and only then does
            // answers have its entry.
            loop.RunFrame();
            ASSERT_EQ(answers.size(), 1u);
            const ApiAnswer& answer = answers.front();
            EXPECT_EQ(answer.outcome, c.outcome);
            EXPECT_EQ(answer.Status(), c.status);
            EXPECT_EQ(answer.Message(), c.message);
            // An unreadable answer does not count as no answer: the server did send something.
            // Only an empty body and a failed transport set NoAnswer.
            EXPECT_EQ(answer.NoAnswer(), c.outcome == Outcome::Empty || c.outcome == Outcome::Unreachable);
            const std::vector<std::string> expected =
                loader == Loader::Show
                    ? c.with_show
                    : (loader == Loader::UntilSuccess ? c.until_success : std::vector<std::string>{});
            EXPECT_EQ(overlays.hud_calls, expected);
        }
    }
}

// Each request gets its response before the next one starts, and a single frame then delivers all
// three, so the index in answers matches the order of the calls.
TEST_F(ApiClientTest, CheckedAnswerCarriesThePayloadAndWhyNothingWasRead) {
    ApiClient api = MakeClient(&overlays);
    loop.Scheduler().StartRoutine(owner, Call(api, "login-verify-otp", {}));
    http.Answer(R"({"status":1,"message":"ok","data":{"token":"t","id":"7"}})");
    loop.Scheduler().StartRoutine(owner, Call(api, "auto-login", {}));
    http.Answer("[1,2]");
    loop.Scheduler().StartRoutine(owner, Call(api, "auto-login", {}));
    http.Fail();
    loop.RunFrame();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].envelope.data.at("id"), "7");
    EXPECT_EQ(answers[0].envelope.third.at("token"), "t") << "the payload as the third member too";
    EXPECT_TRUE(answers[0].error.empty());
    // The body is valid JSON but an array, so this error is about the shape of the answer and not
    // about a parse failure.
    EXPECT_EQ(answers[1].error, "the answer is not a JSON object");
    // The error text joins a general part with the detail from the transport, so both pieces are
    // looked for separately.
    EXPECT_NE(answers[2].error.find("cannot be reached"), std::string::npos) << answers[2].error;
    EXPECT_NE(answers[2].error.find("connection refused"), std::string::npos) << answers[2].error;
}

// An HTTP client whose requests fail before they leave (no route, connection refused at once).
class RefusingHttp final : public net::IHttpClient {
public:
    // The callback runs before Send returns, so the client sees the result before it knows the
    // request id. Code in the client that relied on having the id first would break here.
    net::HttpRequestId Send(net::HttpRequest, net::HttpCallback done) override {
        net::HttpResponse response;
        response.error = net::TransportError::Connect;
        response.error_message = "no route to host";
        done(std::move(response));
        return ++m_id;
    }
    // Nothing is left to cancel, since each request has finished by the time Send returns.
    void Cancel(net::HttpRequestId) override {}

private:
    net::HttpRequestId m_id = 0;
};

TEST_F(ApiClientTest, ARequestThatFailsAtOnceEndsItsLoaderAtOnce) {
    RefusingHttp refusing;
    // The secrets and log callbacks are left empty, so the client also has to work without them.
    ApiClient api(refusing, {[this] { return base; }, {}, {}}, &overlays);
    // The request is not awaited by a routine; its result is held and inspected directly. No
    // loader mode is passed, and the calls checked below show that the default puts the loader up.
    const auto answer = api.Request("login-send-otp", {{"mobile_no", "9876543210"}});
    // This has to be an ASSERT because Peek is dereferenced on the next line.
    ASSERT_TRUE(answer.Ready()) << "no frame, no watchdog needed";
    EXPECT_EQ(answer.Peek()->outcome, Outcome::Unreachable);
    EXPECT_EQ(overlays.hud_calls, (std::vector<std::string>{"show Loading...", "hide"}));
    EXPECT_FALSE(overlays.hud_shown);
}

TEST_F(ApiClientTest, TheLoaderGoesEvenWhenTheScreenThatAskedIsGone) {
    ApiClient api = MakeClient(&overlays);
    {
        // The lifetime ends with this block and stops the routine while its request is still
        // pending. Hiding the loader therefore cannot be left to the code after co_await, which
        // never runs.
        engine::Lifetime screen;
        loop.Scheduler().StartRoutine(screen, Call(api, "auto-login", {}));
    }
    EXPECT_TRUE(overlays.hud_shown);
    // The client still has to handle this response although nobody waits for it, as that is what
    // takes the loader down.
    http.Answer(R"({"status":1})");
    loop.RunFrame();
    EXPECT_TRUE(answers.empty()) << "a stopped routine never sees its answer";
    EXPECT_FALSE(overlays.hud_shown);
}

TEST_F(ApiClientTest, RoutinesResumeWithTheirAnswersInArrivalOrder) {
    ApiClient api = MakeClient();
    loop.Scheduler().StartRoutine(owner, Call(api, "first", {{"token", "tok-secret"}}));
    loop.Scheduler().StartRoutine(owner, Call(api, "second", {{"token", "tok-secret"}}));
    // Both requests leave at once; the second does not wait for the first to be answered.
    ASSERT_EQ(http.pending.size(), 2u);
    EXPECT_EQ(http.sent[0].method, net::HttpMethod::PostForm);
    EXPECT_EQ(http.sent[0].url, "https://host/api/first");
    EXPECT_TRUE(answers.empty());
    http.Answer(R"({"status":1,"message":"one","data":{}})");
    http.Answer(R"({"status":0,"message":"two","data":{}})");
    loop.RunFrame();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].Message(), "one");
    EXPECT_EQ(answers[1].Message(), "two");
}

TEST_F(ApiClientTest, GetsCarryNoFields) {
    ApiClient api = MakeClient(&overlays);
    // Optional, so that a routine that never resumed can be told from one that received a default
    // answer.
    std::optional<ApiAnswer> got;
    loop.Scheduler().StartRoutine(owner, engine::RoutineFrom([&]() -> engine::Routine {
                                      got = co_await api.RequestGet("app_version");
                                  }));
    ASSERT_EQ(http.sent.size(), 1u);
    EXPECT_EQ(http.sent[0].method, net::HttpMethod::Get);
    EXPECT_TRUE(http.sent[0].fields.empty());
    EXPECT_TRUE(overlays.hud_calls.empty()) << "the version check shows nothing";
    http.Answer(R"({"status":1,"message":"","data":{"value":8}})");
    loop.RunFrame();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->Ok());
}

TEST_F(ApiClientTest, LoggedRequestsAndAnswersCarryNoSecret) {
    ApiClient api = MakeClient();
    loop.Scheduler().StartRoutine(
        owner, Call(api, "auto-login", {{"token", "tok-secret"}, {"session-data", "dev-secret"}}));
    http.Answer(R"({"status":1,"message":"ok","data":{"token":"tok-secret","fresh":"new-token-123"}})");
    // One line for the request and one for the answer, both written before any frame has run.
    ASSERT_EQ(log.size(), 2u);
    for (const auto& line : log) {
        EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("dev-secret"), std::string::npos) << line;
    }
    // The value under "fresh" is neither a known secret nor under a masked name, so it shows that
    // the log hides selected values and not the whole body.
    EXPECT_NE(log[1].find("new-token-123"), std::string::npos) << "other members stay readable";
}

// The real loader behind the overlay service, on the manual clock: an unreadable answer leaves
// it to the watchdog, every other answer takes it down at once.
TEST_F(ApiClientTest, OnTheRealLoaderNoBranchLeavesThePlayerBehindIt) {
    engine::TweenManager tweens;
    engine::SceneManager scenes{loop, tweens};
    // Declared after tweens and scenes, so it is destroyed before them and the frame callback
    // cannot outlive the objects it refers to.
    engine::Lifetime frames;
    // The loop knows nothing of scenes or tweens. This callback passes each frame's time on to
    // both, which is how advancing the manual clock reaches the loader.
    loop.OnFrame(frames.Token(), [&](const engine::FrameInfo& frame) {
        const float dt = static_cast<float>(engine::ToSeconds(frame.delta));
        scenes.Update(dt);
        tweens.Update(dt);
    });
    QorHud& hud = scenes.AddPersistent<QorHud>();
    ApiClient api = MakeClient(&OverlayService::Install(scenes));

    loop.Scheduler().StartRoutine(owner, Call(api, "auto-login", {}));
    EXPECT_TRUE(hud.IsShowing());
    http.Answer("");
    loop.RunFrame();
    EXPECT_FALSE(hud.IsShowing());

    loop.Scheduler().StartRoutine(owner, Call(api, "auto-login", {}));
    http.Answer("<html>bad gateway</html>");
    loop.RunFrame();
    EXPECT_TRUE(hud.IsShowing());
    loop.Advance(20.5);
    // At 20.5 on the clock after the unreadable answer the message reads "Failed", and by 21.1 the
    // loader is gone. The player sees the failure before the screen is freed.
    EXPECT_EQ(hud.HudMessage->GetText(), "Failed");
    loop.Advance(0.6);
    EXPECT_FALSE(hud.IsShowing());
    scenes.Shutdown();
}

TEST_F(ApiClientTest, ABaseWithoutTlsToAnotherMachineIsNeverCalled) {
    struct Case {
        const char* base;
        bool sent;
    };
    // The second address only begins like the loopback address, so the host must be compared as a
    // whole and not by its prefix. Plain http is accepted for the two loopback hosts, with a port,
    // and ftp is refused like plain http to another machine.
    const Case cases[] = {
        {"http://api.example/api/", false},   {"http://127.0.0.1.example/api/", false},
        {"ftp://api.example/", false},        {"https://api.example/api/", true},
        {"http://127.0.0.1:8080/api/", true}, {"http://[::1]:8080/api/", true},
    };
    ApiClient api = MakeClient(&overlays);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        base = c.base;
        http.sent.clear();
        log.clear();
        overlays.hud_calls.clear();
        const auto answer = api.Request("login-send-otp", {{"mobile_no", "9876543210"}});
        EXPECT_EQ(http.sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            http.Answer(R"({"status":1,"message":"","data":{}})");
            // The request is finished before the next case, so no pending response or raised
            // loader is carried over.
            loop.RunFrame();
            continue;
        }
        ASSERT_TRUE(answer.Ready()) << "refused at once";
        EXPECT_EQ(answer.Peek()->outcome, Outcome::Unreachable) << "shown as a server out of reach";
        EXPECT_EQ(overlays.hud_calls, (std::vector<std::string>{"show Loading...", "hide"}));
        // The caller sees an ordinary connection failure, so the log line is the only place where
        // the real reason appears.
        const bool logged = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("not sent: the API address must use https") != std::string::npos;
        });
        EXPECT_TRUE(logged);
    }
}

TEST_F(ApiClientTest, TheRequestLogMasksOneTimePasswordsAndMobileNumbers) {
    ApiClient api = MakeClient();
    loop.Scheduler().StartRoutine(
        owner, Call(api, "login-verify-otp", {{"mobile_no", "9876543210"}, {"otp", "482913"}}));
    http.Answer(
        R"({"status":1,"message":"ok","data":{"token":"t-new","mobileno":"9876543210","otp":482913}})");
    std::optional<ApiAnswer> got;
    // A GET has no form, so here the number travels in the path and needs its own masking.
    loop.Scheduler().StartRoutine(owner, engine::RoutineFrom([&]() -> engine::Routine {
                                      got = co_await api.RequestGet("kyc_status/9876543210");
                                  }));
    EXPECT_EQ(http.sent.back().url, "https://host/api/kyc_status/9876543210") << "only the log is masked";
    http.Answer(R"({"status":1,"message":"","data":{}})");
    // This one frame delivers both answers, as the first routine has not been resumed yet either.
    loop.RunFrame();
    ASSERT_TRUE(got.has_value());
    std::string all;
    for (const auto& line : log) {
        all += line + "\n";
    }
    EXPECT_EQ(all.find("9876543210"), std::string::npos) << all;
    EXPECT_EQ(all.find("482913"), std::string::npos) << all;
    // This token is new and not in the secrets list, so it can be hidden only because of the
    // member name it stands under.
    EXPECT_EQ(all.find("t-new"), std::string::npos) << all;
    // Field names stay readable and only the values are replaced, which keeps the log useful for
    // following a call.
    EXPECT_NE(all.find("mobile_no=****&otp=****"), std::string::npos) << all;
    EXPECT_NE(all.find("GET kyc_status/****"), std::string::npos) << all;
}

} // namespace
} // namespace vexo::shell::api
