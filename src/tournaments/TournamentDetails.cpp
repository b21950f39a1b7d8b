/*
 * Runs the details screen of one tournament, from request to buttons. Show(id) starts
 * LoadTournament, which stores the answer in tournamentDetailsData and passes it to SetData to
 * fill the labels and show the view for its status. The button handlers then work from that stored
 * record, so they depend on a finished load. A join, or a countdown reaching its start, leads back
 * to Show(id) for fresh data. Each kind of routine has its own handle, and Hide() stops the load
 * and the join but leaves a reload running.
 */
#include "tournaments/TournamentDetails.h"

#include "engine/Routine.h"
#include "tournaments/TimerConverter.h"
#include "tournaments/TournamentScreen.h"
#include "tournaments/detail/Requests.h"
#include "tournaments/detail/Widgets.h"

namespace vexo::tournaments {
namespace {

using detail::Btn;
using detail::Label;
using detail::Panel;
using detail::SetText;

} // namespace

// Builds the labels, the four status views and the popups once; later loads only refill them. The
// sign-in state is taken here because LobbyShown() needs to know how this menu began, not whether
// a token exists by then.
TournamentDetails::TournamentDetails(shell::TitleScreen& menu)
    : m_menu(menu)
    , m_started_signed_in(!shell::GameDefaults::AUTH_KEY().empty()) {
    engine::Node& root = menu.Root();
    canvas = root.Add<engine::Node>("TournamentDetails");
    canvas->SetSize({1080, 1920});
    canvas->SetOverlay(true);
    Panel(*canvas, "TournamentDetailsBackdrop", {1080, 1920}, {0, 0}, detail::kBackdrop);
    auto* card = Panel(*canvas, "TournamentDetailsCard", {1000, 1000}, {0, 250}, detail::kPanel);
    txtTournamentName = Label(*card, "txtTournamentName", {0, 420}, 60);
    txtTotalPlayer = Label(*card, "txtTotalPlayer", {-240, 280}, 42, {460, 70});
    txtPricePool = Label(*card, "txtPricePool", {240, 280}, 42, {460, 70});
    txtTotalWinners = Label(*card, "txtTotalWinners", {-240, 160}, 42, {460, 70});
    txtTotalWinAmount = Label(*card, "txtTotalWinAmount", {240, 160}, 42, {460, 70});
    txtDuration = Label(*card, "txtDuration", {-240, 40}, 42, {460, 70});
    // The registered count is drawn larger (its size tag, written for a canvas of half this
    // size) than the limit after it.
    txtPlayerJoined = Label(*card, "txtPlayerJoined", {240, 40}, 40, {460, 70});
    txtPlayerJoined->SetRichText(true);
    txtPlayerJoined->SetRichTextScale(2);
    // The top prize and the registrations are bare numbers: their captions say what they count.
    detail::CaptionLabel(*card, "txtWinUptoCaption", detail::kWinUptoCaption, {240, 220}, {460, 44});
    detail::CaptionLabel(*card, "txtPlayerJoinedCaption", detail::kJoinedCaption, {240, 100}, {460, 44});
    // The callbacks capture `this`, so they are wrapped by m_lifetime, which the destructor ends.
    // A missing button is skipped.
    auto bind = [this](engine::Button* button, void (TournamentDetails::*action)()) {
        if (button != nullptr) {
            button->AddOnClick(m_lifetime.Guard([this, action] { (this->*action)(); }));
        }
    };
    bind(Btn(*canvas, "btnTournamentDetailsBack", "Back", {-420, 880}, {200, 100}),
         &TournamentDetails::OnBackButtonClick);
    bind(Btn(*card, "btnTournamentRules", "Rules", {0, -120}),
         &TournamentDetails::OnTournamentRulesButtonClick);

    // The countdown gets the menu's server time, so a wrong device clock does not shift the start.
    // The lambda holds the menu by reference, so the menu must outlive the view.
    StatusContext context;
    context.scheduler = &menu.Scheduler();
    context.now = [&menu] { return menu.ServerNow(); };
    context.start_reached = m_lifetime.Guard([this](const std::string& id) {
        // The reload has its own handle because ReloadAtStart calls Hide(), which stops m_load and
        // m_join; in this handle it can carry on to Show(id).
        m_reload.Stop();
        m_reload = m_menu.Scheduler().StartRoutine(m_lifetime, ReloadAtStart(id));
    });
    upComingStatus = std::make_unique<UpComingTournamentStatus>(*canvas, context);
    onGoingStatus = std::make_unique<OnGoingTournamentStatus>(*canvas);
    completedStatus = std::make_unique<CompletedTournamentStatus>(*canvas);
    settledStatus = std::make_unique<SettledTournamentStatus>(*canvas);
    // The table holds plain pointers to views owned by the unique_ptr members. It is filled after
    // they are created, and replacing a view later would leave its entry dangling.
    tournamentStatusDatas = {{TournamentStatus::upcoming, upComingStatus.get()},
                             {TournamentStatus::ongoing, onGoingStatus.get()},
                             {TournamentStatus::completed, completedStatus.get()},
                             {TournamentStatus::settled, settledStatus.get()}};
    // Reads buttons from all four views, so it must come after their creation.
    BindViews();

    prizeDistributionPopup = std::make_unique<TournamentPrizeDistributionPopup>(menu, root);
    winnersPopup = std::make_unique<TournamentWinnersPopup>(menu, root);
    rulesPopup = std::make_unique<TournamentRulesPopup>(root);
    helpPopup = std::make_unique<TournamentHelpPopup>(root);
    canvas->SetActive(false);
    Instance = this;
}

// Ends the lifetime first, while the views and popups used by the guarded callbacks and routines
// still exist. Instance is cleared only if it still points here, so a newer screen that has
// already registered itself stays published.
TournamentDetails::~TournamentDetails() {
    m_lifetime.End();
    if (Instance == this) {
        Instance = nullptr;
    }
}

// Connects each view's buttons to the shared handlers. Joining is offered only by the upcoming
// view, playing only by the ongoing one and the winners list only by the settled one, while prizes
// and leaderboard are reachable from all four.
void TournamentDetails::BindViews() {
    auto bind = [this](engine::Button* button, void (TournamentDetails::*action)()) {
        if (button != nullptr) {
            button->AddOnClick(m_lifetime.Guard([this, action] { (this->*action)(); }));
        }
    };
    bind(upComingStatus->joinButton, &TournamentDetails::OnJoinButtonClick);
    bind(upComingStatus->prizeDistributionButton, &TournamentDetails::OnPrizeDistributionButtonClick);
    bind(upComingStatus->leaderboardButton, &TournamentDetails::OnLeaderboardButtonClick);
    bind(onGoingStatus->playTournamentButton, &TournamentDetails::OnPlayTournamentButtonClick);
    bind(onGoingStatus->prizeDistibutionButton, &TournamentDetails::OnPrizeDistributionButtonClick);
    bind(onGoingStatus->leaderboardButton, &TournamentDetails::OnLeaderboardButtonClick);
    bind(completedStatus->prizeDistributionButton, &TournamentDetails::OnPrizeDistributionButtonClick);
    bind(completedStatus->leaderboardButton, &TournamentDetails::OnLeaderboardButtonClick);
    bind(settledStatus->prizePoolButton, &TournamentDetails::OnPrizeDistributionButtonClick);
    bind(settledStatus->winnersButton, &TournamentDetails::OnTournamentWinnersButtonClick);
    bind(settledStatus->leaderboardButton, &TournamentDetails::OnLeaderboardButtonClick);
}

// Only activates the canvas. The status views hidden by Hide() stay hidden until SetData shows one
// again.
void TournamentDetails::Show() {
    canvas->SetActive(true);
}

void TournamentDetails::Show(const std::string& id) {
    Show();
    // Drops an earlier load so that its late answer cannot replace the tournament now asked for.
    // Until the new answer arrives, the labels keep their previous texts.
    m_load.Stop();
    m_load = m_menu.Scheduler().StartRoutine(m_lifetime, LoadTournament(id));
}

void TournamentDetails::Hide() {
    canvas->SetActive(false);
    // Hiding the canvas alone is not enough: the views are hidden one by one so that the upcoming
    // view's countdown stops too.
    for (const TournamentStatusData& pair : tournamentStatusDatas) {
        pair.tournamentStatus->Hide();
    }
    m_load.Stop();
    // A join still waiting for its answer will then neither show its message nor reopen the
    // screen.
    m_join.Stop();
}

// Fills the labels and shows the view whose status matches. It hides no other view, so the caller
// must do that first, as LoadTournament does.
void TournamentDetails::SetData(const TournamentDetailsData& data) {
    SetText(txtTournamentName, data.name);
    SetText(txtTotalPlayer, std::to_string(data.noOfPlayers) + " Players");
    // Before anyone registers the pool is empty; it grows with each fee.
    SetText(txtPricePool, data.prizePool > 0 ? std::to_string(data.prizePool) + " Prize Pool"
                                             : std::string("Prize pool grows with registrations"));
    SetText(txtTotalWinners, detail::WinnersText(data.noOfWinners));
    SetText(txtTotalWinAmount, std::to_string(data.winUpto));
    // A tournament table played next has the tournament's size.
    shell::TitleScreen::NoOfPlayer = data.noOfPlayers;
    for (const TournamentStatusData& pair : tournamentStatusDatas) {
        if (pair.status == data.status) {
            pair.tournamentStatus->Show(data);
        }
    }
    SetText(txtDuration, ShownDuration(data.duration));
    SetText(txtPlayerJoined, detail::JoinedText(data.joinedCount, data.maxPlayers));
}

void TournamentDetails::LobbyShown() {
    if (m_lobby_seen) {
        return;
    }
    // Set before the conditions are tested, so the first call uses up the only chance even when it
    // opens nothing.
    m_lobby_seen = true;
    using shell::TitleScreen;
    if (!m_started_signed_in || TitleScreen::GameMode != TitleScreen::GAMEMODE::TOURNAMENT ||
        TitleScreen::TournamentID.empty()) {
        return;
    }
    Show(TitleScreen::TournamentID);
}

// Takes the id by value because the coroutine outlives the call that starts it; a reference could
// dangle once the request is awaited.
engine::Routine TournamentDetails::LoadTournament(std::string id) {
    const std::string path = "tournaments/" + id;
    const auto answer = co_await m_menu.Services().api->Request(path, detail::SignedForm(m_menu));
    auto on = detail::ReplyActions::Closing([this] { Hide(); });
    if (!detail::TakeReply(m_menu, answer, path, on)) {
        co_return;
    }
    const Json* tournament = net::FindMember(answer.envelope.data, shell::Constant::tournament);
    ReadProblems problems;
    // Both a missing "tournament" member and an unknown status end up as an empty `data`. In the
    // first case `problems` is empty too, so the log line below supplies its own text.
    auto data = tournament ? ReadTournamentDetails(*tournament, problems) : std::nullopt;
    if (!data) {
        // No view matches a status this client does not know: nothing to offer.
        shell::GameDefaults::MyLog("tournaments: details: " +
                                   (problems.empty() ? std::string("no tournament") : problems.back()));
        detail::Toast(m_menu, shell::Constant::somethingWentWrong);
        Hide();
        co_return;
    }
    // One view at a time: a reload may bring another status.
    for (const TournamentStatusData& pair : tournamentStatusDatas) {
        pair.tournamentStatus->Hide();
    }
    // Stored before it is shown, because the button handlers read the id, the prizes and the
    // number of winners from this member. `data` has been moved from, so SetData gets the member.
    tournamentDetailsData = std::move(*data);
    SetData(tournamentDetailsData);
}

engine::Routine TournamentDetails::ReloadAtStart(std::string id) {
    // Out of the countdown that asked for it: hiding the screen stops that countdown.
    co_await engine::NextFrame();
    Hide();
    Show(id);
}

void TournamentDetails::OnBackButtonClick() {
    Hide();
    m_menu.Tap();
    if (TournamentScreen::Instance != nullptr) {
        TournamentScreen::Instance->Show();
    }
}

void TournamentDetails::OnJoinButtonClick() {
    m_join.Stop();
    // Joins the tournament of the last stored record. Pressing again stops the routine of the
    // earlier press and starts a new one.
    m_join = m_menu.Scheduler().StartRoutine(m_lifetime, JoinTournament(tournamentDetailsData.id));
}

// Sends the join and, once the reply is accepted, shows the server's message and loads the
// tournament again, so the joined state and the count come from the server and are not worked out
// here. Show(id) replaces m_load only, so it does not stop this routine, which runs in m_join.
engine::Routine TournamentDetails::JoinTournament(std::string id) {
    const std::string path = "tournaments/join";
    // Built apart: GCC 12 cannot take a braced list of fields inside a coroutine.
    shell::api::Form fields;
    fields.push_back({"id", id});
    const auto answer =
        co_await m_menu.Services().api->Request(path, detail::SignedForm(m_menu, std::move(fields)));
    auto on = detail::ReplyActions::Closing([this] { Hide(); });
    if (!detail::TakeReply(m_menu, answer, path, on)) {
        co_return;
    }
    detail::Toast(m_menu, detail::MessageJson(answer));
    Show(id); // the new registration state
}

void TournamentDetails::OnPlayTournamentButtonClick() {
    m_menu.Tap();
    // Calling an empty std::function throws, so the press is ignored until the app has set the
    // action.
    if (play_tournament) {
        play_tournament(tournamentDetailsData.id);
    }
}

void TournamentDetails::OnPrizeDistributionButtonClick() {
    m_menu.Tap();
    // The prizes came with the details record, so no request is needed; the winners popup gets
    // just the id and loads its own list.
    prizeDistributionPopup->Show(tournamentDetailsData.prizeDatas);
}

void TournamentDetails::OnTournamentWinnersButtonClick() {
    m_menu.Tap();
    winnersPopup->Show(tournamentDetailsData.id);
}

void TournamentDetails::OnTournamentRulesButtonClick() {
    m_menu.Tap();
    rulesPopup->Show();
}

void TournamentDetails::OnLeaderboardButtonClick() {
    m_menu.Tap();
    if (open_leaderboard) {
        // The number of winners goes along as the count of paid places, so the leaderboard needs
        // no details record of its own for it.
        open_leaderboard(tournamentDetailsData.id, tournamentDetailsData.noOfWinners);
    }
}

} // namespace vexo::tournaments
