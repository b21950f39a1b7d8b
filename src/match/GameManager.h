#pragma once
// The controller of the offline match scene: two or four seats on one screen, each played
// by a person (pass-and-play) or, for every seat but seat 0, by the computer. It builds on
// the rules core for every decision and has the board view draw what the rules decide: dice,
// the choice of token and value, walks, captures, the turn clock, lives, skip and exit; it
// hands the finishing order to the results screen.

#include "engine/Lifetime.h"
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"
#include "match/MatchRules.h"
#include "match/MatchView.h"
#include "match/PlayerUI.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexo::engine {
class MainLoop;
class Node;
class TweenManager;
} // namespace vexo::engine

namespace vexo::ui {
class Overlays;
}

namespace vexo::match {

class SoundManager;

// What the match asks of the rest of the app. Every hook may be empty.
struct MatchServices {
    // The loader and the other overlays of the app; none in a bare test.
    ui::Overlays* overlays = nullptr;
    // Loads the signed-in player's picture into seat 0's panel picture; on any failure the
    // picture stays as it is. Nothing is loaded when empty.
    std::function<void(engine::Image& picture, engine::LifetimeToken owner)> load_profile_pic;
    std::function<void(int scene)> load_scene;
    std::function<void()> vibrate;
    std::function<void(const std::string&)> log;
    // The results screen: seats in finishing order, the local seat, the panels and a count.
    std::function<void(const std::vector<int>&, int, const std::array<PlayerUI, 4>&, int)> show_results;
    // Why the match ended, told to the results screen right after it shows: a seat that
    // brought all its tokens home, or the seat that ran out of lives, by its name.
    std::function<void(const std::string&)> show_end_reason;
    bool vibration = false;
};

// The lobby's choices that the match reads.
struct MatchSetup {
    int no_of_player = 2;
    bool against_computer = true;
    int local_color = 0;
    std::uint64_t seed = 1;
};

class GameManager {
public:
    // Finds its nodes by name under `scene` (the layout of BuildMatchLayout) and starts the
    // match sequence at once. `tweens` is the app's tween manager, advanced once a frame.
    GameManager(engine::MainLoop& loop, engine::TweenManager& tweens, engine::Node& scene,
                SoundManager* sound, MatchServices services, MatchSetup setup);
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    static inline GameManager* Instance = nullptr;
    static inline int MYCOLORID = 0;

    // ---- button actions ----------------------------------------------------------
    void DiceThrow(int seat_plus_one);
    void Action_MovePlayer(int index);
    void Action_DButton_Move(int value);
    void Action_Skip();
    void Action_Open_Exit();
    void Action_Close_Exit();
    void Action_Exit_Yes();
    void Action_Back();
    // The device Back key, on release.
    void OnBackKey() { Action_Open_Exit(); }

    // ---- flow steps, public for the computer's turn and for tests ------------------
    void GetActiveTurn();

    // ---- state ------------------------------------------------------------------
    MatchRules rules;
    bool MoveInProgress = false;
    int UIActivatedPlayer = 0;
    double yieldDelay = 0.033;
    int maxTime = 30;
    bool against_computer = true;

    // The board view: seat panels, tokens, dice, the popup and the nodes it found.
    [[nodiscard]] MatchView& View() { return m_view; }
    [[nodiscard]] const MatchView& View() const { return m_view; }

    [[nodiscard]] bool ResultsShown() const { return m_results_shown; }
    // Why the match ended ("Player 1 ran out of lives"); empty while it runs.
    [[nodiscard]] std::string EndReason() const;
    [[nodiscard]] engine::Button* TokenButton(int seat, int token) const {
        return m_view.TokenButton(seat, token);
    }
    [[nodiscard]] bool TokenPulsing(int seat, int token) const { return m_view.TokenPulsing(seat, token); }
    // Tokens that stand on a square's view (they lag the rules while a walk is drawn).
    [[nodiscard]] const std::vector<TokenRef>& SquareView(int square) const {
        return m_view.SquareView(square);
    }
    [[nodiscard]] engine::Node* SquareNode(int square) const { return m_view.SquareNode(square); }
    [[nodiscard]] const std::vector<std::string>& LogLines() const { return m_log; }
    [[nodiscard]] bool TurnClockRunning() const { return m_timer.Running(); }

private:
    enum class Mover { Person, Computer };

    void BindButtons(engine::Node& scene);
    void SetPlayer();
    void SetColors();
    void SetMySeat();
    void Log(std::string line);

    void StartTurnClock(int seat);
    void StopTurnClock();
    void MissTurn(int seat);
    void OpenValuePopup(int index);
    bool WinCheck();
    void StartAutoLeave(int seat);
    [[nodiscard]] bool AllInBaseAndMovable(int seat, unsigned mask) const;

    engine::Routine StartSequence();
    // Rolls for the seat, then goes on to the choice when the rolling is over.
    engine::Routine DiceAction(int seat);
    // The choice of token and value with the values left in DiceArray.
    engine::Routine ChooseMove();
    // A third six: the values are gone and the turn passes.
    engine::Routine ForfeitTurn(int seat);
    engine::Routine RollAnimation(int seat, int value);
    engine::Routine Timer(int id);
    engine::Routine MovePlayerAuto(int index, int value);
    engine::Routine WalkToken(MoveResult move, Mover mover);
    engine::Routine LeaveBase(MoveResult move);
    engine::Routine AIDICEMove(int id);
    engine::Routine AITAKETURN(int index);
    void AfterMoveCheck();

    engine::RoutineScheduler& m_scheduler;
    SoundManager* m_sound;
    MatchServices m_services;
    MatchSetup m_setup;
    MatchView m_view;
    std::vector<std::string> m_log;
    bool m_results_shown = false;
    // The seat that ran out of lives last; -1 while none has.
    int m_removed_seat = -1;

    engine::RoutineHandle m_timer;
    engine::RoutineHandle m_dice;
    engine::RoutineHandle m_move;
    engine::RoutineHandle m_ai;
    // Owner of the turn's routines (dice, moves, computer), so a skip or a time-out can stop
    // them all without stopping the turn clock that called it.
    std::unique_ptr<engine::Lifetime> m_turn_owner;
    // Last member: the routines and the button listeners of the controller end with it.
    engine::Lifetime m_alive;
};

} // namespace vexo::match
