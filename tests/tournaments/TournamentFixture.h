// The menu with the lobby and the tournament screens attached, signed in, with the server's
// clock set by the realtime registration, far from the machine's own clock.
#pragma once

#include "online/Lobby.h"
#include "support/MenuFixture.h"
#include "tournaments/TournamentDetails.h"
#include "tournaments/TournamentScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexo::testing {

class TournamentFixture : public MenuFixture {
protected:
    // 2040-01-01 00:00:00 UTC: years away from any machine clock running these tests.
    static constexpr std::int64_t kServerNow = 2'208'988'800'000;
    static constexpr std::int64_t kHour = 3'600'000;

    void SetUp() override {
        MenuFixture::SetUp();
        shell::TitleScreen::NoOfPlayer = 2;
        shell::TitleScreen::TournamentID.clear();
        shell::TitleScreen::GameMode = shell::TitleScreen::GAMEMODE::AIMODE;
    }

    void AttachParts(shell::TitleScreen& m) override {
        lobby = &m.Attach<online::Lobby>();
        screen = &m.Attach<tournaments::TournamentScreen>();
        details = &m.Attach<tournaments::TournamentDetails>();
        details->play_tournament = [this](const std::string& id) { lobby->PlayTournament(id); };
        details->open_leaderboard = [this](const std::string& id, int winners) {
            leaderboards.emplace_back(id, winners);
        };
    }

    // A signed-in player in the lobby; the server's clock reads `server_now` (ms since 1970).
    void SignIn(std::int64_t server_now = kServerNow, bool developer_mode = false) {
        shell::GameDefaults::AUTH_KEY("tk");
        StartMenu(developer_mode);
        Answer("auto-login", Ok(Record(true, "tk")));
        AnswerVersion();
        socket.SimulateConnect();
        ASSERT_TRUE(socket.AckLast(
            "join", net::Json::array({net::Json{
                        {"status", 1}, {"server_time", std::to_string(server_now)}, {"joined", 0}}})));
        socket.ClearSent();
        recorder.hud_calls.clear();
        toasts.clear();
        taps = 0;
        http.sent.clear();
    }

    // The menu ended and built again for the next row of a table; unanswered requests go.
    void Restart() {
        TearDownMenu();
        http.pending.clear();
        loaded_scenes.clear();
        warnings.clear();
    }

    static std::string Answer1(const net::Json& data, const std::string& message = "ok") {
        return net::Json{{"status", 1}, {"message", message}, {"data", data}}.dump();
    }
    static std::string Refusal(int status, const std::string& message) {
        return net::Json{{"status", status}, {"message", message}, {"data", net::Json::object()}}.dump();
    }

    // A current tournament of the list.
    static net::Json Current(const std::string& id, std::int64_t startsAt, std::int64_t registerTill,
                             int winners = 3) {
        return {{"id", id},
                {"name", "Cup " + id},
                {"entryFee", 25},
                {"noOfWinners", winners},
                {"noOfPlayers", 4},
                {"duration", 5'400'000},
                {"winUpto", 500},
                {"startsAt", startsAt},
                {"registerTill", registerTill},
                {"waitPoints", 0},
                {"waitTime", 0},
                {"joinedCount", 12},
                {"maxPlayers", 64}};
    }
    static net::Json List(std::vector<net::Json> tournaments) {
        return {{"tournaments", net::Json(std::move(tournaments))}};
    }

    // The details record of a tournament.
    static net::Json Details(const std::string& status, std::int64_t startAt, std::int64_t registerTill,
                             bool isJoined, int winners = 2) {
        return {{"tournament",
                 {{"_id", "T-1"},
                  {"name", "Diwali Cup"},
                  {"noOfPlayers", 4},
                  {"noOfWinners", winners},
                  {"entryFee", 50},
                  {"waitTime", 10},
                  {"waitPoints", 5},
                  {"winUpto", 1000},
                  {"duration", 7'200'000},
                  {"prizePool", 2500},
                  {"startAt", startAt},
                  {"isJoined", isJoined},
                  {"registerTill", registerTill},
                  {"prize",
                   net::Json::array({{{"rank", "1"}, {"amount", "1000"}}, {{"rank", 2}, {"amount", 600}}})},
                  {"status", status},
                  {"joinedCount", 7},
                  {"maxPlayers", 32}}}};
    }

    // The list screen opened from the lobby, with its request answered by `body`.
    void OpenList(const std::string& body) {
        ASSERT_TRUE(ButtonNode("btnTournaments")->Click());
        Answer("tournaments", body);
    }
    // The details of "T-1" opened, with the request answered by `data`.
    void OpenDetails(const net::Json& data) {
        details->Show("T-1");
        Answer("tournaments/T-1", Answer1(data));
    }

    engine::Node* CurrentCell(int index) {
        return screen->onGoingTournamentTab->myScroller->CellForIndex(index);
    }
    static std::string CellText(engine::Node* cell, const char* name) {
        if (cell == nullptr) {
            ADD_FAILURE() << "no cell";
            return {};
        }
        return cell->FindAs<engine::Text>(name)->GetText();
    }
    static bool Shown(const engine::Node* node) { return node != nullptr && node->ActiveInHierarchy(); }
    // Whether the session was ended: the store erased and the splash loaded.
    bool SessionEnded() const {
        return shell::GameDefaults::AUTH_KEY().empty() &&
               std::find(loaded_scenes.begin(), loaded_scenes.end(), 0) != loaded_scenes.end();
    }

    online::Lobby* lobby = nullptr;
    tournaments::TournamentScreen* screen = nullptr;
    tournaments::TournamentDetails* details = nullptr;
    std::vector<std::pair<std::string, int>> leaderboards;
};

} // namespace vexo::testing
