#include "shell/api/ApiClient.h"

#include "FakeHttp.h"
#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "shell/api/Envelope.h"

#include <gtest/gtest.h>

namespace vexo::shell::api {
namespace {

using testing::FakeHttp;

class ApiClientTest : public ::testing::Test {
protected:
    ApiClient MakeClient() {
        return ApiClient(http, {[this] { return base; }, [this] { return secrets; },
                                [this](const std::string& line) { log.push_back(line); }});
    }
    engine::Routine Call(ApiClient& api, std::string path, Form form) {
        const auto response = co_await api.Post(path, std::move(form));
        answers.push_back(ReadEnvelope(response));
    }

    engine::ManualClock clock;
    engine::MainLoop loop{clock};
    engine::Lifetime owner;
    FakeHttp http;
    std::string base = "http://host/api/";
    std::vector<std::string> secrets = {"tok-secret", "dev-secret"};
    std::vector<std::string> log;
    std::vector<Envelope> answers;
};

TEST_F(ApiClientTest, PathsJoinTheBaseWithOneSlash) {
    ApiClient api = MakeClient();
    EXPECT_EQ(api.Url("auto-login"), "http://host/api/auto-login");
    EXPECT_EQ(api.Url("/cms/about"), "http://host/api/cms/about");
    EXPECT_EQ(api.Url("tournaments/7/winners"), "http://host/api/tournaments/7/winners");
    base = "http://other/v2/";
    EXPECT_EQ(api.Url("x"), "http://other/v2/x") << "the base is read at every call";
}

TEST_F(ApiClientTest, RoutinesResumeWithTheirAnswersInArrivalOrder) {
    ApiClient api = MakeClient();
    loop.Scheduler().StartRoutine(owner, Call(api, "first", {{"token", "tok-secret"}}));
    loop.Scheduler().StartRoutine(owner, Call(api, "second", {{"token", "tok-secret"}}));
    ASSERT_EQ(http.pending.size(), 2u);
    EXPECT_EQ(http.sent[0].method, net::HttpMethod::PostForm);
    EXPECT_TRUE(answers.empty());
    http.Answer(R"({"status":1,"message":"one","data":{}})");
    http.Answer(R"({"status":0,"message":"two","data":{}})");
    loop.RunFrame();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].message, "one");
    EXPECT_EQ(answers[1].message, "two");
}

TEST_F(ApiClientTest, LoggedRequestsAndAnswersCarryNoSecret) {
    ApiClient api = MakeClient();
    loop.Scheduler().StartRoutine(
        owner, Call(api, "auto-login", {{"token", "tok-secret"}, {"session-data", "dev-secret"}}));
    http.Answer(R"({"status":1,"message":"ok","data":{"token":"tok-secret","fresh":"new-token-123"}})");
    ASSERT_EQ(log.size(), 2u);
    for (const auto& line : log) {
        EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("dev-secret"), std::string::npos) << line;
    }
    EXPECT_NE(log[1].find("new-token-123"), std::string::npos) << "other members stay readable";
}

TEST_F(ApiClientTest, AStoppedRoutineNeverSeesItsAnswer) {
    ApiClient api = MakeClient();
    {
        engine::Lifetime screen;
        loop.Scheduler().StartRoutine(screen, Call(api, "auto-login", {}));
    }
    http.Answer(R"({"status":1})");
    loop.RunFrame();
    EXPECT_TRUE(answers.empty());
}

} // namespace
} // namespace vexo::shell::api
