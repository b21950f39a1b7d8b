#pragma once
// The board view of a match, driven by both match controllers: it finds the layout's nodes,
// dresses the seats in their colours, puts tokens on squares and in base, animates the dice,
// walks and captures, and shows the value popup, the seat panels and the turn highlight. It
// speaks in seats, tokens, path indices and values; the rules of play stay with the controller.

#include "engine/Geometry.h"
#include "engine/Lifetime.h"
#include "engine/Routine.h"
#include "match/GridElement.h"
#include "match/HintManager.h"
#include "match/PlayerUI.h"
#include "match/SetChild.h"
#include "match/TurnTimer.h"

#include <array>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace vexo::engine {
class Button;
class Image;
class MainLoop;
class Node;
class TweenManager;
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

// The four colours in order, red, green, yellow and blue.
[[nodiscard]] std::vector<PlayerColor> DefaultColours();

// Whether the last hop of a walk plays the move sound.
enum class LastHopSound { Yes, No };

// What the dice shows: a value's face, or its blank face while a roll is awaited.
enum class DiceWaiting { No, Yes };

// How a token walks: the tween of one hop, the time from one hop to the next, the hop sound.
struct WalkTiming {
    double hop_seconds = 0.1;
    double hop_interval = 0.12;
    LastHopSound last_hop = LastHopSound::Yes;
};

// How a captured token goes home: one square of its path every `step_seconds` down to its
// start square, then `settle_seconds` before it is sent to base.
struct WalkBackTiming {
    double step_seconds = 0.07;
    double settle_seconds = 0.2;
};

class MatchView {
public:
    // Finds its nodes by name under `scene` (the layout of BuildMatchLayout). `tweens` is the
    // app's tween manager, advanced by the main loop once a frame; `sound` may be null.
    MatchView(engine::MainLoop& loop, engine::TweenManager& tweens, engine::Node& scene, SoundManager* sound);
    ~MatchView();
    MatchView(const MatchView&) = delete;
    MatchView& operator=(const MatchView&) = delete;

    // ---- taps, forwarded while the view lives ------------------------------------
    // A tap on a token that accepts taps (ActiveMe).
    std::function<void(int seat, int token)> on_token_tap;
    // A tap on a seat's dice.
    std::function<void(int seat)> on_dice_tap;
    // A tap on a value button of the popup, with the value it shows.
    std::function<void(int value)> on_value_tap;

    // ---- seats -----------------------------------------------------------------------
    // Seat numbers are screen positions (0 at the bottom) until this is called. Online,
    // seat `local_seat` is drawn at the bottom: afterwards seat s means the tokens, panel
    // and path of screen position (s - local_seat) mod 4. Call it before placing tokens.
    void SetLocalSeat(int local_seat);
    [[nodiscard]] int ScreenPosition(int seat) const { return m_screen[seat]; }

    // ---- dressing and seat panels ---------------------------------------------------
    // Rotates `playerscolors` left `color_id` times, dresses screen position i in entry i,
    // and turns the board to bring the local colour's corner to the bottom.
    void SetColors(int color_id);
    void ShowSeatTokens(int seat, bool shown);
    void ShowSeatPanel(int seat, bool shown);
    void SetPlayerName(int seat, const std::string& name);
    void SetTimerText(int seat, const std::string& text);
    void SetTimerFill(int seat, float fill);
    // The clock badge of a seat that is not on turn (before its first turn, after its turn
    // passed or timed out): empty, so that it never reads as a frozen clock.
    void ShowClockAtRest(int seat);
    // The clock badge of the seat on turn: the seconds left, at full strength.
    void ShowClockRunning(int seat, int seconds);
    [[nodiscard]] bool ClockAtRest(int seat) const;
    // The clock ring of `seat` shown full; the other panels' rings hidden.
    void ShowTimerOf(int seat);
    void SetLife(int seat, int lives);
    // The panel's badge: the rank badge for rank `rank` (1 first), or the left badge.
    void ShowRankBadge(int seat, int rank);
    void ShowLeftBadge(int seat);
    void PlayHomeParticle(int seat);
    // The blinking highlight on the seat's panel board; Stop leaves every board at rest.
    void StartTurnHighlight(int seat);
    void StopTurnHighlight();

    // ---- tokens ---------------------------------------------------------------------
    // The token accepts taps and pulses; DeActiveMe stops both and sets its scale to 1.
    void ActiveMe(int seat, int token);
    void DeActiveMe(int seat, int token);
    void DeActiveSeat(int seat);
    // Pulse only, taps stay off (an opponent's movable token); off again with scale 1.
    void ActivetOfOther(int seat, int token);
    void DeActivetOfOther(int seat, int token);
    // Adds the token to square `index` of its seat's path, re-parents it there and re-lays
    // the square out.
    void PutOnSquare(int seat, int token, int index);
    // Takes the token off whichever square lists it and re-lays that square out.
    void TakeOffSquare(int seat, int token);
    // Lifts the token into TopUI where it stands, at the single-token size.
    void LiftToTopUI(int seat, int token);
    void LayoutSquare(int square);
    // Back under its base container, moved to its base spot over 0.1 s, at the base size.
    void SetMeAsStart(int seat, int token);
    // A removed seat's token: off its square and hidden.
    void RemoveToken(int seat, int token);

    // ---- animations, awaited by the controller ---------------------------------------
    // Out of base onto the seat's start square over `seconds`.
    engine::Routine LeaveBase(int seat, int token, double seconds);
    // Hops from path index `from` to `to` (the first hop lands on `from` itself) and stands
    // on square `to`.
    engine::Routine WalkToken(int seat, int token, int from, int to, WalkTiming timing);
    // A captured token: off its square, back along its path from `from` to 0, then to base.
    engine::Routine WalkBackToBase(int seat, int token, int from, WalkBackTiming timing);

    // ---- dice -----------------------------------------------------------------------
    // Every seat's dice hidden but `seat`'s, which is shown and accepts taps.
    void GiveDiceTo(int seat);
    void SetDiceTappable(int seat, bool tappable);
    [[nodiscard]] bool DiceTappable(int seat) const;
    void ShowDice(int seat, bool shown);
    // The dice's scale back to 1, then a punch of strength 1 on both axes and one swing.
    void PunchDice(int seat, double seconds, float elasticity = 1);
    // `frames` random rolling sprites, one every `frame_seconds`.
    engine::Routine RollingFrames(int seat, int frames, double frame_seconds);
    // The face of `value` (1..6) on the dice; ShowDiceBlank the blank sprite.
    void ShowDiceFace(int seat, int value);
    void ShowDiceBlank(int seat);
    // The blank face while the seat's roll is awaited, otherwise the face of `value`.
    void ShowDice(int seat, int value, DiceWaiting waiting);
    // History image `slot` (0..2) of the seat's panel shows `value` and is shown.
    void ShowDiceHistory(int seat, int slot, int value);
    // Hides the first shown history image of the seat that carries `value`; false if none.
    bool CloseReminingDice(int value, int seat);
    void HideDiceHistory(int seat);

    // ---- value popup and hints ----------------------------------------------------------
    // Opens the popup above the token with one button per value (at most three); button k
    // accepts taps only when `usable[k]`.
    void OpenValuePopup(int seat, int token, std::span<const int> values, std::span<const bool> usable);
    // Keeps the popup's container between the screen's edges.
    void AdjustValueContainerPopup();
    // Puts the open popup above or below the token at `world`, where it hides no other token
    // the player may move.
    void PlaceValuePopup(int seat, int token, engine::Vec2 world);
    void HidePopup();
    [[nodiscard]] bool PopupOpen() const;
    void ShowHint(int seat, const std::vector<int>& starts, int value);
    void ClearHint();

    // ---- what the view shows ---------------------------------------------------------
    [[nodiscard]] engine::Button* TokenButton(int seat, int token) const {
        return m_tokens[seat][token].node;
    }
    [[nodiscard]] bool TokenPulsing(int seat, int token) const { return m_tokens[seat][token].pulsing; }
    // The ring drawn around a pulsing token; shown only while it pulses.
    [[nodiscard]] engine::Image* TokenGlow(int seat, int token) const { return m_tokens[seat][token].glow; }
    [[nodiscard]] bool TokenTappable(int seat, int token) const { return m_tokens[seat][token].tappable; }
    // Tokens that stand on a square (they lag the rules while a walk is drawn).
    [[nodiscard]] const std::vector<TokenRef>& SquareView(int square) const {
        return m_squares[square].tokens;
    }
    [[nodiscard]] engine::Node* SquareNode(int square) const { return m_squares[square].node; }
    // Board position of index `index` of the seat's path.
    [[nodiscard]] engine::Vec2 SquarePos(int seat, int index) const;

    std::array<PlayerUI, 4> UIPlayer;
    std::vector<PlayerColor> playerscolors;
    std::array<std::string, 4> WinnerSprite = {"match/badge_rank_1", "match/badge_rank_2",
                                               "match/badge_rank_3", "match/badge_rank_4"};
    // Size of a token sent back to base.
    engine::Vec2 base_token_size{100, 100};
    // The screen's left and right edges in world units.
    float minScreenX = 0;
    float maxScreenX = 0;

    engine::Node* ValueSelectionPanel = nullptr;
    engine::Node* valueSelectionContainer = nullptr;
    engine::Node* leftHandle = nullptr;
    engine::Node* rightHandle = nullptr;
    std::array<engine::Button*, 3> dbuttons{};
    engine::Node* ExitUI = nullptr;
    engine::Node* TopUI = nullptr;
    engine::Node* GameBoard = nullptr;

private:
    struct TokenView {
        engine::Button* node = nullptr;
        engine::Vec2 StartPos;
        engine::Vec2 rect{100, 100};
        engine::Node* Parent = nullptr;
        engine::Image* glow = nullptr;
        bool pulsing = false;
        bool tappable = false;
    };
    struct SquareViewData {
        engine::Node* node = nullptr;
        std::vector<TokenRef> tokens;
    };

    void FindNodes(engine::Node& scene);
    void AddGlow(TokenView& view);
    void StopPulse(TokenView& view);
    void Frame();
    [[nodiscard]] int SquareOf(int seat, int index) const;
    // The seat drawn at screen position `screen`.
    [[nodiscard]] int SeatAt(int screen) const;

    engine::MainLoop& m_loop;
    engine::TweenManager& m_tweens;
    SoundManager* m_sound;
    SetChild m_layout;
    std::array<std::array<TokenView, 4>, 4> m_tokens{};
    std::vector<SquareViewData> m_squares;
    std::unique_ptr<HintManager> m_hints;
    std::unique_ptr<TurnTimer> m_turn_timer;
    std::array<int, 4> m_screen{0, 1, 2, 3};
    std::array<int, 3> m_popup_values{};
    std::minstd_rand m_frames_rng{7};
    double m_pulse_time = 0;
    // Last member: the frame handler and the button listeners end with it.
    engine::Lifetime m_alive;
};

} // namespace vexo::match
