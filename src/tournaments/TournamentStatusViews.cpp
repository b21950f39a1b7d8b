/*
 * Shows one set of buttons and texts for each stage of a tournament and decides which of them can
 * be seen or pressed. Each constructor builds its widgets under the given parent and ends in Hide,
 * so a view stays invisible until its Show is called. Show and Hide switch the children one by one
 * and leave the root node alone. Only the upcoming view works over time: its Show starts a routine
 * that rewrites the countdown text about once a second and, when the start has passed, calls
 * start_reached and ends.
 */
#include "tournaments/TournamentStatusViews.h"

#include "engine/Routine.h"
#include "tournaments/TimerConverter.h"
#include "tournaments/detail/Widgets.h"

namespace vexo::tournaments {

using detail::Btn;
using detail::Label;
using detail::SetClickable;
using detail::SetShown;

UpComingTournamentStatus::UpComingTournamentStatus(engine::Node& parent, StatusContext context)
    : m_context(std::move(context)) {
    root = parent.Add<engine::Node>("UpComingTournamentStatus");
    root->SetSize({1000, 400});
    // All four views use this same size and position, so two of them shown together under one
    // parent would overlap.
    root->SetLocalPosition({0, -560});
    timerContainer = root->Add<engine::Node>("timerContainer");
    timerContainer->SetSize({900, 90});
    timerContainer->SetLocalPosition({0, 150});
    Label(*timerContainer, "txtStartTimerCaption", {0, 50}, 34)->SetText("Starts in");
    txtStartTimer = Label(*timerContainer, "txtStartTimer", {0, 0}, 48);
    joinButton = Btn(*root, "joinButton", "Join", {0, 30});
    prizeDistributionButton = Btn(*root, "prizeDistributionButton", "Prizes", {-240, -110});
    leaderboardButton = Btn(*root, "leaderboardButton", "Leaderboard", {240, -110});
    // Why the leaderboard does not open yet, under its greyed button.
    txtLeaderboardReason = Label(*root, "txtLeaderboardReason", {240, -190}, 26);
    txtLeaderboardReason->SetText("Opens when the tournament starts");
    Hide();
}

// The countdown routine reads m_context and writes txtStartTimer through this object, so it is
// stopped before those members go away.
UpComingTournamentStatus::~UpComingTournamentStatus() {
    m_countdown.Stop();
    m_lifetime.End();
}

// The fee is said on the button that charges it.
std::string JoinCaption(int entryFee) {
    // A fee of zero or below reads as free.
    return entryFee > 0 ? "Join \u00b7 \u20b9" + std::to_string(entryFee) : "Join \u00b7 Free";
}

// Works on a view that is already shown: the buttons are set anew from the details and the
// countdown restarts.
void UpComingTournamentStatus::Show(const TournamentDetailsData& detailsData) {
    SetShown(leaderboardButton, true);
    SetClickable(leaderboardButton, false);
    SetShown(txtLeaderboardReason, true);
    if (joinButton != nullptr) {
        // Btn names a caption after its button plus "Text", so this name must change together with
        // the button's. When the caption is not found, SetText skips the null and the button keeps
        // its plain "Join".
        detail::SetText(joinButton->FindAs<engine::Text>("joinButtonText"),
                        JoinCaption(detailsData.entryFee));
    }
    SetShown(timerContainer, true);
    SetShown(prizeDistributionButton, true);
    // 0 and -1 mean that no registration is offered; any other value counts as open, without a
    // look at the clock. With 1700000000000 and a player who has not joined, the button shows;
    // with 0, or once joined, it is hidden.
    const bool open = detailsData.registerTill != 0 && detailsData.registerTill != -1;
    ToggleJoinButton(open && !detailsData.isJoined);
    // Stopped first so that a repeated Show does not leave two countdowns writing the same text.
    m_countdown.Stop();
    if (m_context.scheduler != nullptr) {
        m_countdown = m_context.scheduler->StartRoutine(
            m_lifetime, UpdateStartAtTimer(detailsData.startAt, detailsData.id));
    }
}

void UpComingTournamentStatus::Hide() {
    SetClickable(leaderboardButton, true);
    SetShown(leaderboardButton, false);
    SetShown(txtLeaderboardReason, false);
    SetShown(prizeDistributionButton, false);
    SetShown(timerContainer, false);
    SetShown(joinButton, false);
    // Without this, a hidden view would go on counting and still report the start.
    m_countdown.Stop();
}

void UpComingTournamentStatus::ToggleJoinButton(bool status) {
    SetShown(joinButton, status);
}

void UpComingTournamentStatus::SetStartText(const std::string& targetText) {
    detail::SetText(txtStartTimer, targetText);
}

// The id is taken by value because the routine outlives the call to Show: its own copy stays valid
// across the waits, whatever happens to the details.
engine::Routine UpComingTournamentStatus::UpdateStartAtTimer(double startAt, std::string id) {
    const auto start = FromEpochMilliseconds(startAt);
    auto remaining = SplitSpan(start - m_context.now());
    for (;;) {
        // Tests the span shown a second ago, as the cells do.
        if (remaining.Over()) {
            // Reached with no text written and no wait when the start had already passed as the
            // routine began.
            if (m_context.start_reached) {
                m_context.start_reached(id);
            }
            co_return;
        }
        // Measured afresh from the clock on each pass, so late wake-ups do not add up. A pass that
        // finds the start 3 seconds gone still shows that span, and the report follows after the
        // next wait.
        remaining = SplitSpan(start - m_context.now());
        SetStartText(StartCountdownText(remaining));
        co_await engine::Wait(1.0);
    }
}

OnGoingTournamentStatus::OnGoingTournamentStatus(engine::Node& parent) {
    root = parent.Add<engine::Node>("OnGoingTournamentStatus");
    root->SetSize({1000, 400});
    root->SetLocalPosition({0, -560});
    tournamentStatus = Label(*root, "tournamentStatus", {0, 150}, 44);
    playTournamentButton = Btn(*root, "playTournamentButton", "Play", {0, 30});
    prizeDistibutionButton = Btn(*root, "prizeDistibutionButton", "Prizes", {-240, -110});
    leaderboardButton = Btn(*root, "leaderboardButton", "Leaderboard", {240, -110});
    Hide();
}

void OnGoingTournamentStatus::Show(const TournamentDetailsData& detailsData) {
    SetTournamentStatus("Tournament is running.");
    SetShown(tournamentStatus, true);
    SetShown(prizeDistibutionButton, true);
    SetShown(leaderboardButton, true);
    SetClickable(leaderboardButton, true);
    // Only a player who has joined gets the Play button.
    SetShown(playTournamentButton, detailsData.isJoined);
}

void OnGoingTournamentStatus::Hide() {
    SetShown(tournamentStatus, false);
    SetShown(prizeDistibutionButton, false);
    SetShown(leaderboardButton, false);
    SetShown(playTournamentButton, false);
    // Leaves the button disabled as well as hidden, so making it visible again is not enough: Show
    // must also enable it.
    SetClickable(leaderboardButton, false);
}

// Show writes its own sentence through here, so a text set from outside lasts until the next Show.
void OnGoingTournamentStatus::SetTournamentStatus(const std::string& status) {
    detail::SetText(tournamentStatus, status);
}

CompletedTournamentStatus::CompletedTournamentStatus(engine::Node& parent) {
    root = parent.Add<engine::Node>("CompletedTournamentStatus");
    root->SetSize({1000, 400});
    root->SetLocalPosition({0, -560});
    tournamentStatus = Label(*root, "tournamentStatus", {0, 150}, 44);
    prizeDistributionButton = Btn(*root, "prizeDistributionButton", "Prizes", {-240, -110});
    leaderboardButton = Btn(*root, "leaderboardButton", "Leaderboard", {240, -110});
    Hide();
}

// The details are not read: joined and other players get the same two buttons.
void CompletedTournamentStatus::Show(const TournamentDetailsData& /*detailsData*/) {
    SetTournamentStatus("Tournament is completed.");
    SetShown(tournamentStatus, true);
    SetShown(leaderboardButton, true);
    SetClickable(leaderboardButton, true);
    SetShown(prizeDistributionButton, true);
}

void CompletedTournamentStatus::Hide() {
    SetShown(tournamentStatus, false);
    SetShown(leaderboardButton, false);
    SetShown(prizeDistributionButton, false);
    SetClickable(leaderboardButton, false);
}

void CompletedTournamentStatus::SetTournamentStatus(const std::string& status) {
    detail::SetText(tournamentStatus, status);
}

SettledTournamentStatus::SettledTournamentStatus(engine::Node& parent) {
    root = parent.Add<engine::Node>("SettledTournamentStatus");
    root->SetSize({1000, 400});
    root->SetLocalPosition({0, -560});
    // Takes the middle place that Join and Play have in the earlier stages; this view has no
    // status text.
    winnersButton = Btn(*root, "winnersButton", "Winners", {0, 30});
    prizePoolButton = Btn(*root, "prizePoolButton", "Prize Pool", {-240, -110});
    leaderboardButton = Btn(*root, "leaderboardButton", "Leaderboard", {240, -110});
    Hide();
}

void SettledTournamentStatus::Show(const TournamentDetailsData& /*detailsData*/) {
    SetShown(winnersButton, true);
    SetShown(prizePoolButton, true);
    SetShown(leaderboardButton, true);
    SetClickable(leaderboardButton, true);
}

void SettledTournamentStatus::Hide() {
    SetShown(prizePoolButton, false);
    SetShown(winnersButton, false);
    SetShown(leaderboardButton, false);
    SetClickable(leaderboardButton, false);
}

} // namespace vexo::tournaments
