// An autoplay run into a tournament, the whole game headless against a local API and a recorded
// connection: the lobby's tournament button, the cell of the tournament's name, the join on its
// details screen, and the Play of the running view that takes the run to the tournament's table;
// and the clear failures of a name not listed, a refused join and a tournament that has no table
// for the player.
#include "SignedInApp.h"
#include "app/vexo/AutoplayRun.h"
#include "online/OnLineGameManager.h"
#include "shell/GameDefaults.h"
#include "shell/TitleScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexo::app {
namespace {
namespace tournament_run {

using net::Json;

// The signed-in player's record that Prepare receives in SetUp. Its token has to stay the same as
// the one Begin gives to AUTH_KEY.
constexpr const char* kRecord =
    R"({"token":"tok-tp","id":"7","name":"Ravi","username":"ravi_7","email":"","mobileno":"9876543210",)"
    R"("profilepic":"","referral_code":"AB12CD34","main_wallet":"100.00","win_wallet":"0.00",)"
    R"("total_match":0,"total_win":0,"otp_verified":true,"email_verified":false,"isNameValid":true,)"
    R"("isAddressValid":false,"isProfileComplete":true,"facebook_id":""})";
// The server's clock as the menu's join answer gives it; the tournament starts a minute later.
constexpr const char* kServerTime = "1766000000000";
// In milliseconds, like kServerTime: 1766000060000 - 1766000000000 = 60000, so the start lies 60
// seconds ahead. A change to either value also changes how far the join test must advance the
// clock.
constexpr double kStartsAt = 1'766'000'060'000;

// The list that the run searches by name. Ids count up from 4, so "Morning Cup" is 4 and "Evening
// Cup" is 5; the tests' "tournaments/5" answers and the order of names in the "not listed" reason
// depend on this order.
std::string ListAnswer() {
    Json list = Json::array();
    int id = 4;
    for (const char* name : {"Morning Cup", "Evening Cup"}) {
        list.push_back({{"id", std::to_string(id++)},
                        {"name", name},
                        {"entryFee", 10},
                        {"noOfWinners", 3},
                        {"noOfPlayers", 4},
                        {"duration", 1800000},
                        {"winUpto", 19},
                        {"startsAt", kStartsAt},
                        {"registerTill", kStartsAt},
                        {"waitPoints", 0},
                        {"waitTime", 0},
                        {"joinedCount", 1},
                        {"maxPlayers", 4}});
    }
    return Json{{"status", 1}, {"message", "Tournaments"}, {"data", {{"tournaments", list}}}}.dump();
}

// The details of "Evening Cup" (id 5) in `status`, the player registered or not.
std::string DetailsAnswer(const char* status, bool joined) {
    // The keys differ from those of the list answer: "_id" for "id" and "startAt" for "startsAt".
    // The id must stay "5" to agree with the list.
    const Json tournament = {{"_id", "5"},
                             {"name", "Evening Cup"},
                             {"noOfPlayers", 4},
                             {"noOfWinners", 3},
                             {"entryFee", 10},
                             {"waitTime", 0},
                             {"waitPoints", 0},
                             {"winUpto", 19},
                             {"duration", 1800000},
                             {"prizePool", 36},
                             {"startAt", kStartsAt},
                             {"isJoined", joined},
                             {"registerTill", joined ? 0 : kStartsAt},
                             {"prize", Json::array({{{"rank", "1"}, {"amount", "19"}}})},
                             {"status", status},
                             {"joinedCount", 4},
                             {"maxPlayers", 4}};
    return Json{{"status", 1}, {"message", "Tournament"}, {"data", {{"tournament", tournament}}}}.dump();
}

class AutoplayTournament : public testing_support::SignedInApp {
protected:
    void SetUp() override {
        Prepare(kRecord, "vexo-autoplay-tournament-");
        // A static flag outlives the app and the fixture, so it is cleared before and after each
        // test to keep one test's state out of the next.
        shell::TitleScreen::AlreadyJoined = false;
        api.Answer("tournaments", ListAnswer());
    }
    void TearDown() override {
        // The runner goes first because its app was attached to the run. Left to the destructors,
        // the order would be the reverse: run is a member of this class and would die before the
        // inherited runner.
        runner.reset();
        run.reset();
        shell::TitleScreen::AlreadyJoined = false;
        SignedInApp::TearDown();
    }
    // Starts the app signed in, in the lobby, with a run for the tournament named `name`.
    void Begin(const std::string& name) {
        // Begin returns with the run under way, not finished. The answers for the details and the
        // join must be set before the call, as the run may ask for them as soon as it is in the
        // lobby.
        RunOptions options;
        options.headless = true;
        options.autoplay = true;
        options.fast = true;
        options.tournament = name;
        ASSERT_FALSE(CheckRunOptions(options));
        // The first callback takes the run's ordinary lines and the second its errors. Both write
        // into this fixture, which therefore has to outlive the run.
        run = std::make_unique<AutoplayRun>(
            options, AutoplayRun::Output{[this](const std::string& line) { printed.push_back(line); },
                                         [this](const std::string& line) { errors.push_back(line); }});
        // Fixed answers keep the result independent of the machine's own network. They are in
        // place before the runner is made, and so before Attach.
        run->scene_hooks.ipv6_address = [] { return std::optional<std::string>("2001:db8::1"); };
        run->scene_hooks.network_reachable = [] { return true; };
        // The services are installed before the run attaches, so that the run meets an app that
        // already has the fake connection and the local API.
        runner = std::make_unique<HeadlessRunner>([this](App& app) {
            InstallServices(app);
            run->Attach(app);
        });
        shell::GameDefaults::AUTH_KEY("tok-tp");
        ASSERT_TRUE(runner->Start(1));
        // The lobby may not exist yet in the first steps, so a null node counts as not ready and
        // the wait goes on.
        ASSERT_TRUE(Until([this] {
            engine::Node* lobby = runner->Find("LobbyUI");
            return lobby && lobby->ActiveInHierarchy();
        }));
        // The connection has to be up before the join is answered. AckLast must find a "join" that
        // was sent; its answer carries the server time from which the start is a minute away.
        m_socket->SimulateConnect();
        ASSERT_TRUE(m_socket->AckLast(
            "join", Json::array({{{"status", 1}, {"server_time", kServerTime}, {"joined", 0}}})));
    }
    bool Ended() {
        // The exit code is empty while the run goes on. Testing has_value() rather than the number
        // lets an exit code of 0 count as an end too.
        return Until([this] { return run->ExitCode().has_value(); });
    }
    const net::FakeSocketIoClient::Emitted* LastSent(const std::string& name) const {
        const auto& sent = m_socket->Sent();
        // Searches from the newest message back, so a repeated name gives its latest payload. The
        // pointer refers to an entry in the list, not a copy: read it at once and don't keep it
        // across further steps.
        for (auto e = sent.rbegin(); e != sent.rend(); ++e) {
            if (e->name == name) {
                return &*e;
            }
        }
        return nullptr;
    }

    std::unique_ptr<AutoplayRun> run;
    std::vector<std::string> printed;
    std::vector<std::string> errors;
};

TEST_F(AutoplayTournament, JoinsWaitsForTheStartAndPlaysTheTournamentsTable) {
    api.Answer("tournaments/5", DetailsAnswer("upcoming", false));
    api.Answer("tournaments/join", R"({"status":1,"message":"You have joined the tournament.","data":{}})");
    Begin("Evening Cup");
    ASSERT_TRUE(Until([this] { return api.Count("tournaments/join") == 1; })) << "the join button is tapped";
    // Id 4 is "Morning Cup", the first in the list, so a run that just opened the first entry
    // would fail here.
    EXPECT_EQ(api.Count("tournaments/4"), 0) << "only the named tournament is opened";
    // Registered: the run waits on the details screen, which loads the tournament again.
    api.Answer("tournaments/5", DetailsAnswer("upcoming", true));
    // The first load showed the join button, so a count of two means the screen was loaded again
    // with the player registered.
    ASSERT_TRUE(Until([this] { return api.Count("tournaments/5") >= 2; }));
    // Extra steps give a wrong second join or an early move to the table time to show up before
    // the checks below.
    for (int i = 0; i < 20; ++i) {
        runner->Step();
    }
    EXPECT_EQ(api.Count("tournaments/join"), 1) << "one join only";
    EXPECT_FALSE(run->ExitCode());
    EXPECT_EQ(online::OnLineGameManager::Instance, nullptr);

    // The start: the countdown reloads the screen, which now shows the running view and its Play.
    api.Answer("tournaments/5", DetailsAnswer("ongoing", true));
    // The start is 60 seconds after the server time, so 61 passes it by one. The "ongoing" answer
    // is set first, or the reload would still get "upcoming".
    runner->Advance(61);
    ASSERT_TRUE(Until([this] { return runner->GetApp().Scenes().ActiveBuildIndex() == 4; }))
        << (errors.empty() ? "" : errors.back());
    ASSERT_TRUE(Until([this] { return LastSent("joinPublicTabel") != nullptr; }));
    // A payload without the id yields the empty string and fails the comparison. The wait above
    // has already ruled out a null message.
    EXPECT_EQ(LastSent("joinPublicTabel")->payload.value("tournament_id", std::string{}), "5");
    EXPECT_FALSE(run->ExitCode()) << "the run plays the table";
    // The message is evaluated on failure alone, when errors has at least one entry, so front() is
    // valid.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(AutoplayTournament, ARunWithNoTableForThePlayerEndsWithItsReason) {
    struct Case {
        const char* name;
        const char* tournament;
        std::string details;
        // Empty in the cases that should end before any join is sent.
        const char* join_answer;
        const char* reason;
    };
    const Case cases[] = {
        {"not listed", "Night Cup", DetailsAnswer("upcoming", false), "",
         R"(vexo: no current tournament named "Night Cup"; the list has "Morning Cup", "Evening Cup")"},
        {"refused", "Evening Cup", DetailsAnswer("upcoming", false),
         R"({"status":0,"message":"Not enough amount in main wallet.","data":{}})",
         R"(vexo: the join was refused: "Not enough amount in main wallet.")"},
        {"over before the player came", "Evening Cup", DetailsAnswer("completed", true), "",
         "vexo: the tournament ended without a table for this player"},
        {"running without the player", "Evening Cup", DetailsAnswer("ongoing", false), "",
         "vexo: the tournament started without this player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.Answer("tournaments/5", c.details);
        api.Answer("tournaments/join", c.join_answer);
        errors.clear();
        // A failed assertion inside Begin returns from Begin alone; this wrapper stops the whole
        // test, so Ended() does not run on a half-built app.
        ASSERT_NO_FATAL_FAILURE(Begin(c.tournament));
        ASSERT_TRUE(Ended());
        EXPECT_EQ(run->ExitCode(), 1);
        // Asserted, not just expected, because front() below needs an entry. One error per case
        // also shows that the reason is not reported twice.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors.front(), c.reason);
        EXPECT_TRUE(printed.empty());
        // SetUp and TearDown run once for the whole loop, so each case clears its own app. Without
        // this, the next Begin would replace the run while the old runner still lived.
        runner.reset();
        run.reset();
    }
}

} // namespace tournament_run
} // namespace
} // namespace vexo::app
