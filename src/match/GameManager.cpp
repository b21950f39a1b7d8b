/*
 * Drives a match from seating to results: the rules object holds the state, m_view draws it, and
 * scheduler routines supply the pauses. GetActiveTurn opens each turn; a tapped dice leads through
 * DiceAction and ChooseMove to MovePlayerAuto, while a computer seat runs AIDICEMove and then
 * AITAKETURN. Both paths change the rules first, animate afterwards and come back to GetActiveTurn
 * until WinCheck reports the end. Dice, move and computer routines belong to m_turn_owner, which
 * is replaced when a turn is missed, whereas the clock belongs to m_alive and outlasts that.
 */
#include "match/GameManager.h"

#include "engine/Button.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "match/ComputerOpponent.h"
#include "match/MatchLayout.h"
#include "match/SoundManager.h"
#include "ui/Overlays.h"

#include <algorithm>
#include <bit>
#include <span>

namespace vexo::match {

namespace {

using engine::Wait;

// The offline roll's dice punch, and how tokens travel in the offline match.
constexpr double kDicePunchSeconds = 0.75;
constexpr int kRollingFrames = 15;
constexpr double kLeaveBaseSeconds = 1.0;
constexpr WalkTiming kWalk{0.1, 0.12, LastHopSound::Yes};
constexpr WalkBackTiming kWalkBack{0.07, 0.2};

// The name a seat's panel shows: "You" and "Computer n" against the computer, "Player n"
// for each person in pass-and-play. `seats` is 2 or 4.
std::string SeatName(int seat, int seats, bool against_computer) {
    // Two seats play seats 0 and 2: the second of them is the second player.
    const int place = seats == 4 ? seat : seat / 2;
    // With two seats, seat 2 gets place 1 and is called "Player 2" here or "Computer 1" below.
    // With four, seat 3 keeps place 3 and becomes "Player 4" or "Computer 3".
    if (!against_computer) {
        // Several people share the screen: none of them is "You".
        return "Player " + std::to_string(place + 1);
    }
    if (seat == 0) {
        return "You";
    }
    return "Computer " + std::to_string(place);
}

} // namespace

GameManager::GameManager(engine::MainLoop& loop, engine::TweenManager& tweens, engine::Node& scene,
                         SoundManager* sound, MatchServices services, MatchSetup setup)
    : against_computer(setup.against_computer)
    , m_scheduler(loop.Scheduler())
    , m_sound(sound)
    , m_services(std::move(services))
    , m_setup(setup)
    , m_view(loop, tweens, scene, sound) {
    Instance = this;
    rules.Setup(setup.no_of_player, setup.seed);
    // The view forwards taps only while it lives, and it dies with this controller.
    m_view.on_token_tap = [this](int seat, int token) {
        if (seat == rules.CurrentTurn) {
            Action_MovePlayer(token);
        }
    };
    m_view.on_dice_tap = [this](int seat) { DiceThrow(seat + 1); };
    m_view.on_value_tap = [this](int value) { Action_DButton_Move(value); };
    BindButtons(scene);
    // Must exist before the first turn opens, because the dice, move and computer routines are
    // started by dereferencing it.
    m_turn_owner = std::make_unique<engine::Lifetime>();
    m_scheduler.StartRoutine(m_alive, StartSequence());
}

GameManager::~GameManager() {
    // Leaving the match mid-turn must not leave the clock ticking over the next scene.
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
    // Ends the running turn's routines while the view and rules they use still exist.
    m_turn_owner.reset();
    // A newer controller may already have put itself in Instance; clearing it unconditionally
    // would lose that one.
    if (Instance == this) {
        Instance = nullptr;
    }
}

void GameManager::Log(std::string line) {
    if (m_services.log) {
        m_services.log(line);
    }
    m_log.push_back(std::move(line));
}

void GameManager::BindButtons(engine::Node& scene) {
    // The nodes may outlive this controller (a new one can be built on the same layout):
    // every listener is dropped once it is gone.
    if (auto* skip = scene.FindAs<engine::Button>(names::kSkip)) {
        skip->AddOnClick(m_alive.Guard([this] { Action_Skip(); }));
    }
    if (auto* back = scene.FindAs<engine::Button>(names::kBack)) {
        back->AddOnClick(m_alive.Guard([this] { Action_Open_Exit(); }));
    }
    if (auto* yes = scene.FindAs<engine::Button>(names::kExitYes)) {
        yes->AddOnClick(m_alive.Guard([this] { Action_Exit_Yes(); }));
    }
    if (auto* no = scene.FindAs<engine::Button>(names::kExitNo)) {
        no->AddOnClick(m_alive.Guard([this] { Action_Close_Exit(); }));
    }
}

// ---- seating ----------------------------------------------------------------------

void GameManager::SetPlayer() {
    if (rules.IsFourSeat()) {
        return;
    }
    for (int s : {1, 3}) {
        m_view.ShowSeatTokens(s, false);
    }
}

void GameManager::SetColors() {
    MYCOLORID = m_setup.local_color;
    m_view.SetColors(MYCOLORID);
}

void GameManager::SetMySeat() {
    rules.SetMySeat();
    for (int s = 0; s < 4; ++s) {
        // No clock runs before the first turn: every badge rests at the full time.
        m_view.ShowClockAtRest(s);
        m_view.SetPlayerName(s, SeatName(s, rules.IsFourSeat() ? 4 : 2, against_computer));
    }
}

engine::Routine GameManager::StartSequence() {
    // The picture arrives whenever its download ends; the match does not wait for it.
    if (m_services.load_profile_pic && m_view.UIPlayer[0].ProfilePic != nullptr) {
        m_services.load_profile_pic(*m_view.UIPlayer[0].ProfilePic, m_alive.Token());
    }
    SetPlayer();
    SetColors();
    SetMySeat();
    co_await Wait(0.2);
    for (int s = 0; s < 4; ++s) {
        m_view.DeActiveSeat(s);
        rules.Game[s].Life = MAXLIFE;
    }
    for (int s = 0; s < 4; ++s) {
        const bool plays = rules.Game[s].ISAvailable;
        m_view.ShowSeatPanel(s, plays);
        if (plays) {
            m_view.SetLife(s, MAXLIFE);
        }
    }
    co_await Wait(2);
    if (m_services.overlays != nullptr) {
        m_services.overlays->HudHide();
    }
    // Only a starting value: GetActiveTurn asks rules.NexTurn() before any seat plays, and the
    // seat that opens the match is the one it returns.
    rules.CurrentTurn = 2;
    co_await Wait(1);
    GetActiveTurn();
}

// ---- turns --------------------------------------------------------------------------

void GameManager::GetActiveTurn() {
    // The win check comes before NexTurn, so a finished match never hands the dice on.
    m_view.ClearHint();
    if (WinCheck()) {
        StopTurnClock();
        return;
    }
    const TurnChange change = rules.NexTurn();
    if (change.kind == TurnPass::NoSeat) {
        StopTurnClock();
        return;
    }
    // After RollAgain the values thrown so far stay on show; any other kind of pass hides the
    // history of all four seats.
    if (change.kind != TurnPass::RollAgain) {
        for (int s = 0; s < 4; ++s) {
            m_view.HideDiceHistory(s);
        }
    }
    const int id = change.seat;
    // This runs for RollAgain too, so an extra throw by a person starts again with the full time.
    StartTurnClock(id);
    m_view.GiveDiceTo(id);
    // A new roll is due: the dice shows its blank face until it is thrown.
    m_view.ShowDice(id, 0, DiceWaiting::Yes);
    if (id == rules.LOCALPLAYERID) {
        Log("Your Turn");
        if (m_sound != nullptr) {
            m_sound->PlayYourTurn();
        }
        if (m_services.vibration && m_services.vibrate) {
            m_services.vibrate();
        }
        return;
    }
    Log("AI Turn");
    // In pass-and-play the other seats are people as well, so the turn simply waits for a tap on
    // the dice.
    if (!against_computer) {
        return;
    }
    if (m_sound != nullptr) {
        m_sound->PlayOtherTurn();
    }
    // The computer throws from its own routine; a tap on its dice must not start a second roll
    // beside it.
    m_view.SetDiceTappable(id, false);
    m_ai = m_scheduler.StartRoutine(*m_turn_owner, AIDICEMove(id));
}

void GameManager::StartTurnClock(int seat) {
    // The previous clock is stopped before its handle is overwritten below, so two clocks never
    // count at once.
    m_timer.Stop();
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
    m_view.ShowTimerOf(seat);
    for (int s = 0; s < 4; ++s) {
        if (s != seat) {
            m_view.ShowClockAtRest(s);
        }
    }
    m_view.ShowClockRunning(seat, maxTime);
    // Bound to m_alive and not to m_turn_owner: Timer calls MissTurn, which replaces the turn
    // owner, and a clock owned by it would end there without reaching GetActiveTurn.
    m_timer = m_scheduler.StartRoutine(m_alive, Timer(seat));
}

void GameManager::StopTurnClock() {
    m_timer.Stop();
    m_view.StopTurnHighlight();
    for (int s = 0; s < 4; ++s) {
        m_view.ShowClockAtRest(s);
    }
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
}

engine::Routine GameManager::Timer(int id) {
    m_view.StartTurnHighlight(id);
    // The bound is inclusive, which makes maxTime + 1 waits of a second: the first leaves the
    // clock at full, the last brings it to 0. The sound at i = 20 therefore comes after 21 seconds
    // and the one at i = 24 after 25.
    for (int i = 0; i <= maxTime; ++i) {
        co_await Wait(1);
        m_view.ShowClockRunning(id, maxTime - i);
        // Both operands are cast because an integer division would give 0 for every value below
        // maxTime.
        m_view.SetTimerFill(id, static_cast<float>(maxTime - i) / static_cast<float>(maxTime));
        if (i == 20 && m_sound != nullptr) {
            m_sound->PlayBeQuick();
        }
        if (i == 24 && m_sound != nullptr) {
            m_sound->TimerSoundOn();
        }
    }
    // A walk that started just before the end is drawn to its end; its own check then
    // passes the turn and stops this clock.
    while (MoveInProgress) {
        co_await Wait(0.05);
    }
    MissTurn(id);
    GetActiveTurn();
}

// Closes the seat's turn but does not pass it on; Timer and Action_Skip both call GetActiveTurn
// right afterwards. It must not run while MoveInProgress is true: replacing the owner would cut
// the walk short before it clears the flag, and taps and skips would then stay refused.
void GameManager::MissTurn(int seat) {
    // The turn's dice animation, move and computer turn end with the turn.
    m_turn_owner = std::make_unique<engine::Lifetime>();
    m_view.HidePopup();
    const MissResult miss = rules.MissTurn(seat);
    if (miss.removed) {
        // Kept for EndReason, which names this seat when the match ends without anyone bringing
        // all tokens home. A later removal overwrites it.
        m_removed_seat = seat;
        for (int t = 0; t < 4; ++t) {
            m_view.RemoveToken(seat, t);
        }
        m_view.ShowLeftBadge(seat);
    } else {
        m_view.SetLife(seat, miss.life);
    }
    m_view.DeActiveSeat(seat);
}

void GameManager::Action_Skip() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    // Tokens on the move keep the turn: Timer waits for the same flag, so neither way of missing a
    // turn can cut an animation off.
    if (MoveInProgress || m_results_shown) {
        return;
    }
    // Against the computer only the person's own turn can be skipped: skipping would
    // otherwise take lives from the computer's seats.
    if (against_computer && rules.CurrentTurn != rules.LOCALPLAYERID) {
        return;
    }
    const int seat = rules.CurrentTurn;
    m_view.DeActiveSeat(seat);
    m_timer.Stop();
    MissTurn(seat);
    GetActiveTurn();
}

void GameManager::Action_Open_Exit() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    // Only the panel opens; the turn clock goes on counting behind it.
    if (m_view.ExitUI != nullptr) {
        m_view.ExitUI->SetActive(true);
    }
}

void GameManager::Action_Close_Exit() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (m_view.ExitUI != nullptr) {
        m_view.ExitUI->SetActive(false);
    }
}

void GameManager::Action_Exit_Yes() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (m_services.overlays != nullptr) {
        m_services.overlays->ShowHud("Loading...");
    }
    if (m_services.load_scene) {
        m_services.load_scene(1);
    }
}

// Loads the same scene as Action_Exit_Yes, but without the loading HUD.
void GameManager::Action_Back() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (m_services.load_scene) {
        m_services.load_scene(1);
    }
}

bool GameManager::WinCheck() {
    // The size before the call marks where new entries begin, so only seats added by this check
    // are logged and given a badge. The rank is the place in the list: the first entry, k = 0,
    // gets badge 1.
    const std::size_t before = rules.Winner.size();
    const bool over = rules.WinCheck();
    for (std::size_t k = before; k < rules.Winner.size(); ++k) {
        const int seat = rules.Winner[k];
        // The list can hold a seat whose tokens are not all home; it gets no badge.
        if (!rules.Game[seat].ISWin) {
            continue;
        }
        Log("Winner " + std::to_string(seat));
        m_view.ShowRankBadge(seat, static_cast<int>(k) + 1);
    }
    // WinCheck is called again from several places and keeps returning `over`, so this flag lets
    // the results appear once. It also makes the dice, skip and move actions refuse from here on.
    if (over && !m_results_shown) {
        m_results_shown = true;
        m_view.HidePopup();
        for (int s = 0; s < 4; ++s) {
            m_view.DeActiveSeat(s);
            m_view.SetDiceTappable(s, false);
        }
        if (m_services.show_results) {
            std::vector<int> winners(rules.Winner.begin(), rules.Winner.end());
            m_services.show_results(winners, rules.LOCALPLAYERID, m_view.UIPlayer, 2);
        }
        if (m_services.show_end_reason) {
            m_services.show_end_reason(EndReason());
        }
    }
    return over;
}

std::string GameManager::EndReason() const {
    if (!m_results_shown) {
        return "";
    }
    // The name comes from the seat's panel; where that has no text node, seat 2 becomes "Seat 3".
    const auto name = [this](int seat) {
        const engine::Text* text = m_view.UIPlayer[seat].txtPlayerName;
        return text != nullptr ? text->GetText() : "Seat " + std::to_string(seat + 1);
    };
    // A seat that brought its tokens home outranks a removal as the reason, even when both
    // happened. The first such seat in winning order is named.
    for (const int seat : rules.Winner) {
        if (rules.Game[seat].ISWin) {
            return name(seat) + " brought all four tokens home";
        }
    }
    if (m_removed_seat >= 0) {
        return name(m_removed_seat) + " ran out of lives";
    }
    return "";
}

// ---- dice ---------------------------------------------------------------------------

void GameManager::DiceThrow(int seat_plus_one) {
    // The argument counts seats from 1, as the tap handler sends it: seat 2 arrives as 3.
    const int seat = seat_plus_one - 1;
    Log("DiceThrow");
    // The running check drops a second tap made while the first roll is still being shown.
    if (seat != rules.CurrentTurn || m_results_shown || m_dice.Running()) {
        return;
    }
    m_dice = m_scheduler.StartRoutine(*m_turn_owner, DiceAction(seat));
}

engine::Routine GameManager::RollAnimation(int seat, int value) {
    m_view.PunchDice(seat, kDicePunchSeconds);
    if (m_services.vibration && m_services.vibrate) {
        m_services.vibrate();
    }
    if (m_sound != nullptr) {
        m_sound->PlayDiceSound();
    }
    co_await m_view.RollingFrames(seat, kRollingFrames, yieldDelay);
    m_view.ShowDiceFace(seat, value);
    // The history index counts from 0 while DICECOUNTER is a count, so a count of 1 fills index 0.
    m_view.ShowDiceHistory(seat, rules.DICECOUNTER - 1, value);
}

engine::Routine GameManager::DiceAction(int seat) {
    m_view.SetDiceTappable(seat, false);
    int value = 0;
    // The value is settled before anything is drawn; the animation only reveals it. A refused roll
    // ends here with no animation.
    const RollOutcome outcome = rules.Roll(&value);
    if (outcome == RollOutcome::Refused) {
        co_return;
    }
    co_await RollAnimation(seat, value);
    // An extra throw goes back through GetActiveTurn, which gives the dice again and restarts the
    // clock. The choice of a move waits until a roll has another outcome.
    if (outcome == RollOutcome::RollAgain) {
        GetActiveTurn();
        co_return;
    }
    if (outcome == RollOutcome::Forfeit) {
        co_await ForfeitTurn(seat);
        co_return;
    }
    co_await ChooseMove();
}

engine::Routine GameManager::ForfeitTurn(int seat) {
    // The pause leaves the last face on show. The values are then cleared before the turn passes,
    // so that none of them can be played in the next one.
    co_await Wait(2);
    rules.DiceArray.clear();
    rules.DiceValue = 0;
    m_view.HideDiceHistory(seat);
    GetActiveTurn();
}

engine::Routine GameManager::ChooseMove() {
    // With one value on the dice the person taps a token, even if just one can move. With several
    // values, a lone movable token is moved at once, and two or more wait for a tap. If all four
    // stand in base and can leave, one is sent out without asking.
    rules.DiceValue = 0;
    const int c = rules.CurrentTurn;
    if (rules.DiceArray.size() == 1) {
        const int v = rules.DiceArray[0];
        const unsigned mask = rules.MovableTokens(c, v);
        // Bit t of the mask stands for token t: 0b0101 means tokens 0 and 2, a count of 2.
        const int count = std::popcount(mask);
        if (count == 0) {
            co_await Wait(1.5);
            GetActiveTurn();
            co_return;
        }
        if (count >= 2 && AllInBaseAndMovable(c, mask)) {
            StartAutoLeave(c);
            co_return;
        }
        std::vector<int> starts;
        for (int t = 0; t < 4; ++t) {
            if ((mask & (1u << t)) != 0) {
                if (count == 1) {
                    Log("ActivePlayerID:- " + std::to_string(t));
                }
                m_view.ActiveMe(c, t);
                // The path indices of the movable tokens are collected so that one ShowHint call
                // can draw from all of them.
                starts.push_back(rules.Game[c].Player[t].Index);
            }
        }
        m_view.ShowHint(c, starts, v);
        if (m_sound != nullptr) {
            m_sound->PlayTokenTurn();
        }
        co_return;
    }
    const unsigned mask = rules.MovableTokens(c);
    const int count = std::popcount(mask);
    Log("CanMoveCounter: " + std::to_string(count));
    if (count == 0) {
        GetActiveTurn();
        co_return;
    }
    if (count >= 2) {
        if (AllInBaseAndMovable(c, mask)) {
            StartAutoLeave(c);
            co_return;
        }
        for (int t = 0; t < 4; ++t) {
            if ((mask & (1u << t)) != 0) {
                m_view.ActiveMe(c, t);
            }
        }
        if (m_sound != nullptr) {
            m_sound->PlayTokenTurn();
        }
        co_return;
    }
    // Just one bit is set here, so the number of zeros below it is the token: 0b0100 gives 2.
    const int token = std::countr_zero(mask);
    const int value = rules.FirstUsableValue(c, token);
    m_view.CloseReminingDice(value, c);
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(token, value));
}

bool GameManager::AllInBaseAndMovable(int seat, unsigned mask) const {
    const int six_or_one = rules.GetSixOrOne();
    // 0xF has all four token bits set, so a single token that cannot move is enough to leave the
    // choice to the player. GetSixOrOne gives -1 when there is neither value, which fails the
    // second test.
    if (mask != 0xFu || (six_or_one != 1 && six_or_one != 6)) {
        return false;
    }
    return std::all_of(rules.Game[seat].Player.begin(), rules.Game[seat].Player.end(),
                       [](const Player& p) { return p.Index == kInBase; });
}

void GameManager::StartAutoLeave(int seat) {
    const int value = rules.GetSixOrOne();
    m_view.DeActiveSeat(seat);
    m_view.CloseReminingDice(value, seat);
    // All four tokens stand in base, so the choice makes no difference and token 0 goes.
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(0, value));
}

// ---- choosing -----------------------------------------------------------------------

void GameManager::Action_MovePlayer(int index) {
    if (MoveInProgress || m_results_shown || index < 0 || index > 3) {
        return;
    }
    const int seat = rules.CurrentTurn;
    // Remembered because the popup's buttons report only a value; Action_DButton_Move takes the
    // token from here.
    UIActivatedPlayer = index;
    Log("Current Turn" + std::to_string(seat) + " Player " + std::to_string(index));
    if (rules.DiceArray.size() > 1) {
        // With several values, a token on the path may have a real choice, so the popup asks. A
        // token in base leaves with a 6 or a 1, so that value is played directly when there is
        // one.
        const bool on_path = rules.Game[seat].Player[index].IsActive;
        if (on_path || rules.GetSixOrOne() == -1) {
            OpenValuePopup(index);
            return;
        }
        Action_DButton_Move(rules.GetSixOrOne());
        return;
    }
    if (rules.DiceArray.size() != 1) {
        return;
    }
    m_view.DeActiveSeat(seat);
    m_view.HidePopup();
    // Copied out before the move starts, since the call after it still needs the value and the
    // move works on the same dice list.
    const int value = rules.DiceArray[0];
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(index, value));
    m_view.CloseReminingDice(value, seat);
}

void GameManager::OpenValuePopup(int index) {
    const int seat = rules.CurrentTurn;
    const Player& token = rules.Game[seat].Player[index];
    std::array<int, 3> values{};
    std::array<bool, 3> usable{};
    // At most three values fit the popup. With 6 and 3 on the dice the count is 2, and the spans
    // leave the unused third entry out.
    const std::size_t count = std::min<std::size_t>(rules.DiceArray.size(), values.size());
    for (std::size_t k = 0; k < count; ++k) {
        values[k] = rules.DiceArray[k];
        usable[k] = token.IsWalk(values[k]);
    }
    // The spans point into local arrays and are valid only for the duration of this call.
    m_view.OpenValuePopup(seat, index, std::span<const int>(values.data(), count),
                          std::span<const bool>(usable.data(), count));
}

void GameManager::Action_DButton_Move(int value) {
    if (MoveInProgress || m_results_shown) {
        return;
    }
    const int seat = rules.CurrentTurn;
    Log("values: " + std::to_string(value));
    m_view.HidePopup();
    m_view.DeActiveSeat(seat);
    // Relies on Action_MovePlayer having set UIActivatedPlayer earlier in the turn.
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(UIActivatedPlayer, value));
    m_view.CloseReminingDice(value, seat);
}

// ---- moving -------------------------------------------------------------------------

engine::Routine GameManager::MovePlayerAuto(int index, int value) {
    const int seat = rules.CurrentTurn;
    // The rules take the whole move at once; what follows only draws it. An empty result means the
    // rules refused, so nothing is animated and the turn is not passed.
    std::optional<MoveResult> move = rules.ApplyMove(seat, index, value);
    if (!move) {
        co_await Wait(1);
        co_return;
    }
    if (move->left_base) {
        co_await LeaveBase(*move);
        // LeaveBase does not check what comes next, so it is done here. WalkToken does it itself
        // for a person, and a second call after it would pass the turn twice.
        AfterMoveCheck();
        co_await Wait(1);
        co_return;
    }
    co_await WalkToken(*move, Mover::Person);
    co_await Wait(1);
}

// The move is taken by value so that the coroutine keeps its own copy across the waits.
engine::Routine GameManager::LeaveBase(MoveResult move) {
    // Nothing may skip the turn while the token is on its way out.
    MoveInProgress = true;
    co_await m_view.LeaveBase(move.seat, move.token, kLeaveBaseSeconds);
    MoveInProgress = false;
    co_await Wait(0.1);
}

engine::Routine GameManager::WalkToken(MoveResult move, Mover mover) {
    // Stays set through the walk, the captured token's way back and the arrival at home, so the
    // turn cannot be missed halfway through the scene.
    MoveInProgress = true;
    co_await m_view.WalkToken(move.seat, move.token, move.from, move.to, kWalk);
    if (move.victim) {
        const Victim victim = *move.victim;
        Log("Intersact");
        if (m_sound != nullptr) {
            if (mover == Mover::Computer) {
                m_sound->PlayOhNo();
            }
            m_sound->PlayPlayerKill();
        }
        co_await m_view.WalkBackToBase(victim.seat, victim.token, victim.from, kWalkBack);
    }
    if (move.reached_home) {
        m_view.PlayHomeParticle(move.seat);
        if (m_sound != nullptr) {
            m_sound->PlayHome();
        }
        co_await Wait(1);
        if (m_sound != nullptr) {
            m_sound->Play6Dice1();
        }
    }
    MoveInProgress = false;
    // AITAKETURN makes its own win check and goes on with the remaining values; running
    // AfterMoveCheck as well would open the next turn while that loop is still at work.
    if (mover == Mover::Computer) {
        co_return;
    }
    co_await Wait(0.25);
    AfterMoveCheck();
}

void GameManager::AfterMoveCheck() {
    if (WinCheck()) {
        StopTurnClock();
        return;
    }
    // After a 6 and a 3, playing the 6 leaves the 3: if some token can use it, the same seat
    // chooses again under the clock already running. If none can, the turn passes.
    if (!rules.DiceArray.empty() && rules.HasUsableValue(rules.CurrentTurn)) {
        Log("More Dice");
        m_dice = m_scheduler.StartRoutine(*m_turn_owner, ChooseMove());
        return;
    }
    GetActiveTurn();
}

// ---- the computer -------------------------------------------------------------------

engine::Routine GameManager::AIDICEMove(int id) {
    // All throws of a computer turn happen in this one routine. RollAgain loops here and does not
    // return to GetActiveTurn as it does for a person, so the clock is not restarted between
    // throws.
    co_await Wait(2);
    rules.BeginRolling();
    co_await Wait(0.5);
    for (;;) {
        int value = 0;
        const RollOutcome outcome = rules.Roll(&value);
        // A refusal only ends the throwing; the values already collected are still played below.
        if (outcome == RollOutcome::Refused) {
            break;
        }
        co_await RollAnimation(id, value);
        const int n = rules.DICECOUNTER;
        if (outcome == RollOutcome::Forfeit) {
            if (m_sound != nullptr) {
                m_sound->PlayYouMissIt();
            }
            co_await ForfeitTurn(id);
            co_return;
        }
        if (outcome != RollOutcome::RollAgain) {
            break;
        }
        // The sound belongs to the second throw that earns another one.
        if (n == 2 && m_sound != nullptr) {
            m_sound->Play6Dice1();
        }
        co_await Wait(0.5);
    }
    rules.DiceValue = 0;
    Log("AI Dice Move Finish " + std::to_string(rules.DiceArray.size()));
    co_await Wait(2);
    co_await AITAKETURN(id);
}

engine::Routine GameManager::AITAKETURN(int index) {
    Log("AITAKETURN Come " + std::to_string(rules.DiceArray.size()));
    for (;;) {
        // Each pass settles one decision and then looks at the dice again, so every choice is made
        // on the board left by the move before it.
        const AiDecision decision = ComputerOpponent::ChooseMove(rules, index);
        if (decision.step == AiStep::Drop) {
            m_view.CloseReminingDice(decision.value, index);
            rules.DropValue(decision.value);
        } else if (decision.step != AiStep::None) {
            m_view.CloseReminingDice(decision.value, index);
            std::optional<MoveResult> move = rules.ApplyMove(index, decision.token, decision.value);
            if (move && move->left_base) {
                co_await LeaveBase(*move);
            } else if (move) {
                co_await WalkToken(*move, Mover::Computer);
            } else {
                // A choice the rules refuse would loop for ever; drop its value instead.
                rules.DropValue(decision.value);
            }
        }
        Log("Move Check Sucess");
        // Returning here without GetActiveTurn keeps a finished match from opening another turn.
        if (WinCheck()) {
            StopTurnClock();
            co_return;
        }
        if (rules.DiceArray.empty()) {
            break;
        }
        const int pairs = rules.CountUsablePairs(index);
        Log("CanMoveCounter " + std::to_string(pairs));
        // Values remain but no token can use them; they are cleared so that they do not reach the
        // next seat's turn.
        if (pairs == 0) {
            rules.DiceArray.clear();
            break;
        }
    }
    GetActiveTurn();
}

} // namespace vexo::match
