// The menu with both leaderboards attached, signed in and past the start-up requests, so that
// the only requests left open are the leaderboards' own.
#pragma once

#include "engine/ScrollList.h"
#include "support/MenuFixture.h"
#include "tournaments/leaderboard/LeaderboardController.h"
#include "tournaments/leaderboard/LeaderboardScreen.h"

namespace vexo::testing {

class LeaderboardFixture : public MenuFixture {
protected:
    void AttachParts(shell::TitleScreen& menu) override {
        ranking = &menu.Attach<tournaments::LeaderboardScreen>();
        board = &menu.Attach<tournaments::LeaderboardController>();
    }

    void StartSignedIn(bool developer_mode = false) {
        shell::GameDefaults::AUTH_KEY("tok-1");
        StartMenu(developer_mode);
        Answer("auto-login", Ok(Record(true, "tok-1")));
        AnswerVersion();
        ASSERT_TRUE(http.pending.empty()) << "the menu's start left a request open";
        recorder.hud_calls.clear();
        taps = 0;
    }

    // The open request answered with HTTP `status`, then a frame.
    void AnswerWith(const std::string& body, long status) {
        ASSERT_TRUE(http.Answer(body, status));
        loop.RunFrame();
    }
    void FailNetwork() {
        ASSERT_TRUE(http.Fail());
        loop.RunFrame();
    }

    tournaments::LeaderboardScreen* ranking = nullptr;
    tournaments::LeaderboardController* board = nullptr;
};

} // namespace vexo::testing
