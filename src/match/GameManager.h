#pragma once
// The controller of the offline match scene: two or four seats on one screen, each played
// by a person (pass-and-play) or, for every seat but seat 0, by the computer. It builds on
// the rules core for every decision and animates what the rules decide: dice, the choice of
// token and value, walks, captures, the turn clock, lives, skip and exit, and hands the
// finishing order to the results screen.

#include "engine/Lifetime.h"
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"
#include "match/HintManager.h"
#include "match/MatchRules.h"
#include "match/PlayerUI.h"
#include "match/SetChild.h"
#include "match/TurnTimer.h"
#include "match/detail/NodeTweens.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vexo::engine {
class Button;
class Image;
class MainLoop;
class Node;
class Text;
} // namespace vexo::engine

namespace vexo::match {

class SoundManager;

// The dressing of one colour: sprites of its tokens, panel and dice.
struct PlayerColor {
    std::string PlayerCoucki;
    std::string PlayerBG;
    std::string PlayerTimerBg;
    std::string PlayerRing;
    std::string PlayerBoard;
    std::array<std::string, 6> DiceVal;
    std::array<std::string, 6> DiceAni;
    std::string DiceDefault;
    engine::Color Playernamecolor;
};

// What the match asks of the rest of the app. Every hook may be empty.
struct MatchServices {
    std::function<void()> hide_loader;
    std::function<void(const std::string&)> show_loader;
    std::function<void(int scene)> load_scene;
    std::function<void()> vibrate;
    std::function<void(const std::string&)> log;
    // The results screen: seats in finishing order, the local seat, the panels and a count.
    std::function<void(const std::vector<int>&, int, const std::array<PlayerUI, 4>&, int)> show_results;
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
    // match sequence at once.
    GameManager(engine::MainLoop& loop, engine::Node& scene, SoundManager* sound, MatchServices services,
                MatchSetup setup);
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
    void CloseReminingDice(int value, int seat);
    void AdjustValueContainerPopup();

    // ---- state ------------------------------------------------------------------
    MatchRules rules;
    std::array<PlayerUI, 4> UIPlayer;
    std::vector<PlayerColor> playerscolors;
    std::array<std::string, 4> WinnerSprite = {"match/badge_rank_1", "match/badge_rank_2",
                                               "match/badge_rank_3", "match/badge_rank_4"};
    bool MoveInProgress = false;
    int UIActivatedPlayer = 0;
    float minScreenX = 0;
    float maxScreenX = 0;
    double yieldDelay = 0.033;
    int maxTime = 30;
    bool against_computer = true;

    engine::Node* ValueSelectionPanel = nullptr;
    engine::Node* valueSelectionContainer = nullptr;
    engine::Node* leftHandle = nullptr;
    engine::Node* rightHandle = nullptr;
    std::array<engine::Button*, 3> dbuttons{};
    engine::Node* ExitUI = nullptr;
    engine::Node* TopUI = nullptr;
    engine::Node* GameBoard = nullptr;

    [[nodiscard]] bool ResultsShown() const { return m_results_shown; }
    [[nodiscard]] engine::Button* TokenButton(int seat, int token) const {
        return m_tokens[seat][token].node;
    }
    [[nodiscard]] bool TokenPulsing(int seat, int token) const { return m_tokens[seat][token].pulsing; }
    // Tokens that stand on a square's view (they lag the rules while a walk is drawn).
    [[nodiscard]] const std::vector<TokenRef>& SquareView(int square) const {
        return m_squares[square].tokens;
    }
    [[nodiscard]] engine::Node* SquareNode(int square) const { return m_squares[square].node; }
    [[nodiscard]] const std::vector<std::string>& LogLines() const { return m_log; }
    [[nodiscard]] bool TurnClockRunning() const { return m_timer.Running(); }

private:
    struct TokenView {
        engine::Button* node = nullptr;
        engine::Vec2 StartPos;
        engine::Vec2 rect{100, 100};
        engine::Node* Parent = nullptr;
        bool pulsing = false;
        bool tappable = false;
    };
    struct SquareViewData {
        engine::Node* node = nullptr;
        std::vector<TokenRef> tokens;
    };
    enum class Mover { Person, Computer };

    void FindNodes(engine::Node& scene);
    void SetPlayer();
    void SetColors();
    void SetMySeat();
    void Log(std::string line);
    void Frame();

    // Token view operations.
    void ActiveMe(int seat, int token);
    void DeActiveMe(int seat, int token);
    void DeActiveSeat(int seat);
    void SetMeAsStart(int seat, int token);
    void PutOnSquare(int seat, int token, int square);
    void TakeOffSquare(int seat, int token);
    void LiftToTopUI(int seat, int token);
    void LayoutSquare(int square);
    [[nodiscard]] int SquareOf(int seat, int index) const;
    [[nodiscard]] engine::Vec2 SquarePos(int seat, int index) const;

    void StartTurnClock(int seat);
    void StopTurnClock();
    void MissTurn(int seat);
    void HidePopup();
    void OpenValuePopup(int index);
    bool WinCheck();
    void ShowDiceFace(int seat, int value, int history_slot);
    void StartAutoLeave(int seat);
    [[nodiscard]] bool AllInBaseAndMovable(int seat, unsigned mask) const;

    engine::Routine StartSequence();
    engine::Routine DiceAction(int seat, bool CheckAgain);
    engine::Routine RollAnimation(int seat, int value);
    engine::Routine Timer(int id);
    engine::Routine MovePlayerAuto(int index, int value);
    engine::Routine WalkToken(MoveResult move, Mover mover);
    engine::Routine LeaveBase(MoveResult move);
    engine::Routine AIDICEMove(int id);
    engine::Routine AITAKETURN(int index);
    void AfterMoveCheck();

    engine::MainLoop& m_loop;
    engine::RoutineScheduler& m_scheduler;
    SoundManager* m_sound;
    MatchServices m_services;
    MatchSetup m_setup;
    detail::NodeTweens m_tweens;
    std::unique_ptr<HintManager> m_hints;
    std::unique_ptr<TurnTimer> m_turn_timer;
    SetChild m_layout;
    std::array<std::array<TokenView, 4>, 4> m_tokens{};
    std::vector<SquareViewData> m_squares;
    std::array<engine::Node*, 4> m_base{};
    std::minstd_rand m_frames_rng{7};
    std::vector<std::string> m_log;
    bool m_results_shown = false;
    double m_pulse_time = 0;

    engine::RoutineHandle m_timer;
    engine::RoutineHandle m_dice;
    engine::RoutineHandle m_move;
    engine::RoutineHandle m_ai;
    // Owner of the turn's routines (dice, moves, computer), so a skip or a time-out can stop
    // them all without stopping the turn clock that called it.
    std::unique_ptr<engine::Lifetime> m_turn_owner;
    engine::Lifetime m_alive;
};

} // namespace vexo::match
