// The details screen of one tournament: its figures, the status view that matches its status
// (with the actions that apply: join, play, prizes, leaderboard, winners), the join request, and
// the popups it opens. Opened from a cell of either tab of the list.
#pragma once

#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"
#include "engine/Text.h"
#include "shell/TitleScreen.h"
#include "tournaments/TournamentData.h"
#include "tournaments/TournamentPopups.h"
#include "tournaments/TournamentStatusViews.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexo::tournaments {

class TournamentDetails : public shell::MenuPart {
public:
    static inline TournamentDetails* Instance = nullptr;

    // Lays out the screen and its popups under the menu, all hidden.
    explicit TournamentDetails(shell::TitleScreen& menu);
    ~TournamentDetails() override;
    TournamentDetails(const TournamentDetails&) = delete;
    TournamentDetails& operator=(const TournamentDetails&) = delete;

    void Show();
    // Shows the screen and loads tournament `id` afresh.
    void Show(const std::string& id);
    // Hides the screen and every status view, and stops its requests and countdowns.
    void Hide();
    void SetData(const TournamentDetailsData& data);
    // The first time the lobby is shown in this menu: when the last game chosen was a tournament
    // table, that tournament opens over the lobby, with its running leaderboard or its result.
    // Choosing another game in the lobby changes the game mode, and with it this return.
    void LobbyShown() override;

    void OnBackButtonClick();
    void OnJoinButtonClick();
    void OnPlayTournamentButtonClick();
    void OnPrizeDistributionButtonClick();
    void OnTournamentWinnersButtonClick();
    void OnTournamentRulesButtonClick();
    void OnLeaderboardButtonClick();

    // The lobby's entry into a tournament table: the session check, then scene 4 with the
    // tournament's id. Set by the app; nothing happens while it is empty.
    std::function<void(const std::string& tournamentID)> play_tournament;
    // Opens the leaderboard of a tournament with its paid places. Set by the app.
    std::function<void(const std::string& tournamentId, int noOfWinners)> open_leaderboard;

    engine::Node* canvas = nullptr;
    engine::Text* txtTournamentName = nullptr;
    engine::Text* txtTotalPlayer = nullptr;
    engine::Text* txtPricePool = nullptr;
    engine::Text* txtTotalWinners = nullptr;
    engine::Text* txtTotalWinAmount = nullptr;
    engine::Text* txtDuration = nullptr;
    engine::Text* txtPlayerJoined = nullptr;
    TournamentDetailsData tournamentDetailsData;
    std::vector<TournamentStatusData> tournamentStatusDatas;

    std::unique_ptr<UpComingTournamentStatus> upComingStatus;
    std::unique_ptr<OnGoingTournamentStatus> onGoingStatus;
    std::unique_ptr<CompletedTournamentStatus> completedStatus;
    std::unique_ptr<SettledTournamentStatus> settledStatus;
    std::unique_ptr<TournamentPrizeDistributionPopup> prizeDistributionPopup;
    std::unique_ptr<TournamentWinnersPopup> winnersPopup;
    std::unique_ptr<TournamentRulesPopup> rulesPopup;
    std::unique_ptr<TournamentHelpPopup> helpPopup;

private:
    void BindViews();
    engine::Routine LoadTournament(std::string id);
    engine::Routine JoinTournament(std::string id);
    engine::Routine ReloadAtStart(std::string id);

    shell::TitleScreen& m_menu;
    engine::RoutineHandle m_load;
    engine::RoutineHandle m_join;
    engine::RoutineHandle m_reload;
    bool m_lobby_seen = false;
    // A menu back from a table starts with the session's token; one after a session ended (the
    // splash, then a new sign-in) starts without, and reopens no tournament.
    bool m_started_signed_in = false;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::tournaments
