// The four views of a tournament's status on the details screen (upcoming, running, completed,
// settled): which actions each offers, and the start countdown of an upcoming tournament. The
// details screen binds the views' buttons to its own actions.
#pragma once

#include "engine/Button.h"
#include "engine/Lifetime.h"
#include "engine/Node.h"
#include "engine/RoutineScheduler.h"
#include "engine/Text.h"
#include "tournaments/TournamentData.h"

#include <chrono>
#include <functional>
#include <string>

namespace vexo::tournaments {

// What the views need from the screen that shows them.
struct StatusContext {
    engine::RoutineScheduler* scheduler = nullptr;
    // The server's clock: every countdown measures against it.
    std::function<std::chrono::system_clock::time_point()> now;
    // The start time of tournament `id` was reached: the screen loads it again.
    std::function<void(const std::string& id)> start_reached;
};

class BaseTournamentStatus {
public:
    virtual ~BaseTournamentStatus() = default;
    virtual void Show(const TournamentDetailsData& /*detailsData*/) {}
    virtual void Hide() {}
    // The view's own node under the details screen.
    engine::Node* root = nullptr;
};

// "Join · ₹50", or "Join · Free".
std::string JoinCaption(int entryFee);

class UpComingTournamentStatus : public BaseTournamentStatus {
public:
    UpComingTournamentStatus(engine::Node& parent, StatusContext context);
    ~UpComingTournamentStatus() override;

    void Show(const TournamentDetailsData& detailsData) override;
    void Hide() override;
    void ToggleJoinButton(bool status);
    void SetStartText(const std::string& targetText);
    bool CountdownRunning() const { return m_countdown.Running(); }

    engine::Text* txtStartTimer = nullptr;
    engine::Button* joinButton = nullptr;
    engine::Button* prizeDistributionButton = nullptr;
    engine::Button* leaderboardButton = nullptr;
    engine::Text* txtLeaderboardReason = nullptr;
    engine::Node* timerContainer = nullptr;

private:
    engine::Routine UpdateStartAtTimer(double startAt, std::string id);

    StatusContext m_context;
    engine::RoutineHandle m_countdown;
    engine::Lifetime m_lifetime;
};

class OnGoingTournamentStatus : public BaseTournamentStatus {
public:
    explicit OnGoingTournamentStatus(engine::Node& parent);
    void Show(const TournamentDetailsData& detailsData) override;
    void Hide() override;
    void SetTournamentStatus(const std::string& status);

    engine::Button* playTournamentButton = nullptr;
    engine::Button* leaderboardButton = nullptr;
    engine::Button* prizeDistibutionButton = nullptr;
    engine::Text* tournamentStatus = nullptr;
};

class CompletedTournamentStatus : public BaseTournamentStatus {
public:
    explicit CompletedTournamentStatus(engine::Node& parent);
    void Show(const TournamentDetailsData& detailsData) override;
    void Hide() override;
    void SetTournamentStatus(const std::string& status);

    engine::Button* leaderboardButton = nullptr;
    engine::Button* prizeDistributionButton = nullptr;
    engine::Text* tournamentStatus = nullptr;
};

class SettledTournamentStatus : public BaseTournamentStatus {
public:
    explicit SettledTournamentStatus(engine::Node& parent);
    void Show(const TournamentDetailsData& detailsData) override;
    void Hide() override;

    engine::Button* prizePoolButton = nullptr;
    engine::Button* leaderboardButton = nullptr;
    engine::Button* winnersButton = nullptr;
};

// A status and the view that shows it.
struct TournamentStatusData {
    TournamentStatus status = TournamentStatus::upcoming;
    BaseTournamentStatus* tournamentStatus = nullptr;
};

} // namespace vexo::tournaments
