// The match board view: nodes, dressing, token placement, dice, walks, captures and the popup.
#include "match/MatchView.h"

#include "engine/Button.h"
#include "engine/FrameRate.h"
#include "engine/Image.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/ParticleEffect.h"
#include "engine/Text.h"
#include "engine/Tween.h"
#include "match/Board.h"
#include "match/BoardView.h"
#include "match/MatchLayout.h"
#include "match/Player.h"
#include "match/Seating.h"
#include "match/SoundManager.h"

#include <algorithm>
#include <cmath>

namespace vexo::match {

namespace {

using engine::Wait;

// Index c picks the matching entry in both arrays. The names are also pasted into the sprite paths
// by DefaultColours, so changing one changes which sprites are asked for.
constexpr const char* kColourNames[4] = {"red", "green", "yellow", "blue"};
constexpr engine::Color kNameColours[4] = {engine::Color::Rgb(0xFFEBEE), engine::Color::Rgb(0xE8F5E9),
                                           engine::Color::Rgb(0x3E2723), engine::Color::Rgb(0xE3F2FD)};
// How far above a token the value popup opens, and how much a pulsing token grows: a
// quarter of its size, so the pulse reads at arm's length.
constexpr float kPopupLift = 110;
// The popup's arrow sits this far from its centre, on the token's side.
constexpr float kPopupArrowOffset = 92;
constexpr float kPulse = 0.25f;
constexpr float kPulseRate = 8; // radians a second: about 1.3 pulses a second
// The ring around a pulsing token: its size against the token's, and its opacity range.
constexpr float kGlowSize = 1.45f;
constexpr float kGlowMinAlpha = 0.45f;
constexpr const char* kGlowSprite = "match/timer_ring";
constexpr const char* kGlowName = "TokenGlow";
// How long a token slides from where it stands to its base spot in SetMeAsStart.
constexpr float kReturnSeconds = 0.1f;

// Always gives two characters, so the clock text keeps its width: 7 becomes "07", 120 becomes "99"
// and a negative number "00".
std::string TwoDigits(int n) {
    const int clamped = std::clamp(n, 0, 99);
    return {static_cast<char>('0' + clamped / 10), static_cast<char>('0' + clamped % 10)};
}

} // namespace

// Builds the sprite paths from the colour names, in the order of kColourNames. SetColors later
// turns this list so that the chosen colour dresses the first screen position.
std::vector<PlayerColor> DefaultColours() {
    std::vector<PlayerColor> colours;
    for (int c = 0; c < 4; ++c) {
        const std::string name = kColourNames[c];
        PlayerColor pc;
        pc.PlayerCoucki = "match/token_" + name;
        pc.PlayerBG = "match/panel/bg_" + name;
        pc.PlayerTimerBg = "match/panel/timerbg_" + name;
        pc.PlayerRing = "match/panel/ring_" + name;
        pc.PlayerBoard = "match/panel/board_" + name;
        for (int f = 0; f < 6; ++f) {
            // The sprite names of the faces count from 1 while the array counts from 0, so face v
            // is DiceVal[v - 1]. The rolling frames count from 0 in both.
            pc.DiceVal[f] = "match/dice/" + name + "/" + std::to_string(f + 1);
            pc.DiceAni[f] = "match/dice/" + name + "/roll_" + std::to_string(f);
        }
        pc.DiceDefault = "match/dice/" + name + "/default";
        pc.Playernamecolor = kNameColours[c];
        colours.push_back(pc);
    }
    return colours;
}

// The layout must already stand under `scene`, because the nodes are looked up here once and kept
// as plain pointers. The frame callback is registered last, after the tokens it walks over have
// been found.
MatchView::MatchView(engine::MainLoop& loop, engine::TweenManager& tweens, engine::Node& scene,
                     SoundManager* sound)
    : playerscolors(DefaultColours())
    , m_loop(loop)
    , m_tweens(tweens)
    , m_sound(sound)
    , m_layout(BoardView::Templates()) {
    // The screen's edges in the scene's space: the canvas is 1080 wide around the origin.
    minScreenX = scene.WorldTransform().Apply({-540, 0}).x;
    // The right edge is the mirror of the left one, which relies on the scene's centre lying at
    // world x 0. Without scaling the pair is -540 and 540.
    maxScreenX = std::fabs(minScreenX);
    FindNodes(scene);
    m_loop.OnFrame(m_alive.Token(), [this](const engine::FrameInfo&) { Frame(); });
}

MatchView::~MatchView() {
    // The tweens outlive the view; none of them may keep moving its nodes for a new owner.
    for (auto& seat : m_tokens) {
        for (TokenView& view : seat) {
            if (view.node != nullptr) {
                m_tweens.Kill(*view.node);
            }
        }
    }
    for (PlayerUI& ui : UIPlayer) {
        if (ui.DiceImage != nullptr) {
            m_tweens.Kill(*ui.DiceImage);
        }
    }
    // The highlight kills its own colour tweens as it stops.
    if (m_turn_timer) {
        m_turn_timer->StopAnimation();
    }
}

// Binds nodes by name. The numbers in the names of tokens and panels are screen positions, which
// equal the array index only until SetLocalSeat turns the arrays. A node that is not found leaves
// a null pointer, hence the tests before use in the methods below.
void MatchView::FindNodes(engine::Node& scene) {
    GameBoard = scene.Find(names::kGameBoard);
    TopUI = scene.Find(names::kTopUI);
    ValueSelectionPanel = scene.Find(names::kValuePanel);
    valueSelectionContainer = scene.Find(names::kValueContainer);
    leftHandle = scene.Find("leftHandle");
    rightHandle = scene.Find("rightHandle");
    ExitUI = scene.Find(names::kExitUI);
    for (int k = 0; k < 3; ++k) {
        dbuttons[k] = scene.FindAs<engine::Button>("DButton_" + std::to_string(k));
        if (dbuttons[k] == nullptr) {
            continue;
        }
        dbuttons[k]->SetActive(false);
        // The listener is bound once and reads m_popup_values at the moment of the tap, so
        // OpenValuePopup only has to store new values to reuse the button.
        dbuttons[k]->AddOnClick(m_alive.Guard([this, k] {
            if (on_value_tap) {
                on_value_tap(m_popup_values[k]);
            }
        }));
    }
    m_squares.resize(kSquareCount);
    for (int q = 0; q < kSquareCount; ++q) {
        m_squares[q].node = scene.Find("Square_" + std::to_string(q));
    }
    for (int s = 0; s < 4; ++s) {
        const std::string n = std::to_string(s);
        for (int t = 0; t < 4; ++t) {
            TokenView& view = m_tokens[s][t];
            view.node = scene.FindAs<engine::Button>("Token_" + n + "_" + std::to_string(t));
            if (view.node == nullptr) {
                continue;
            }
            // The position and parent found now are the token's base spot for good, and
            // SetMeAsStart brings it back there. The tokens must therefore be standing in base
            // when the view is built.
            view.StartPos = view.node->LocalPosition();
            view.rect = view.node->Size();
            view.Parent = view.node->Parent();
            AddGlow(view);
            // The seat is worked out at the tap, not at binding. After SetLocalSeat(1), a tap on
            // Token_0_2 is reported as seat 1, token 2. Taps on a token whose flag is off are
            // dropped here.
            view.node->AddOnClick(m_alive.Guard([this, s, t] {
                const int seat = SeatAt(s);
                if (m_tokens[seat][t].tappable && on_token_tap) {
                    on_token_tap(seat, t);
                }
            }));
        }
        PlayerUI& ui = UIPlayer[s];
        ui.Parent = scene.Find("Panel_" + n);
        ui.profilebg = scene.FindAs<engine::Image>("ProfileBg_" + n);
        ui.profilering = scene.FindAs<engine::Image>("ProfileRing_" + n);
        ui.timerImage = scene.FindAs<engine::Image>("TimerRing_" + n);
        ui.ProfilePic = scene.FindAs<engine::Image>("ProfilePic_" + n);
        ui.profileboard = scene.FindAs<engine::Image>("ProfileBoard_" + n);
        ui.Scorebg = scene.FindAs<engine::Image>("Scorebg_" + n);
        ui.Timertext = scene.FindAs<engine::Text>("Timertext_" + n);
        ui.txtPlayerName = scene.FindAs<engine::Text>("Name_" + n);
        ui.LeftImage = scene.FindAs<engine::Image>("Left_" + n);
        ui.HomeParticle = scene.FindAs<engine::ParticleEffect>("HomeParticle_" + n);
        ui.DiceImage = scene.FindAs<engine::Button>("Dice_" + n);
        for (int k = 0; k < 3; ++k) {
            ui.Health[k] = scene.FindAs<engine::Image>("Heart_" + n + "_" + std::to_string(k));
            ui.imgDiceHistory[k] = scene.FindAs<engine::Image>("DiceHistory_" + n + "_" + std::to_string(k));
        }
        if (ui.DiceImage != nullptr) {
            ui.DiceImage->AddOnClick(m_alive.Guard([this, s] {
                if (on_dice_tap) {
                    on_dice_tap(SeatAt(s));
                }
            }));
        }
    }
    if (engine::Node* hint_layer = scene.Find(names::kHintLayer)) {
        // The position goes through SquarePos each time it is asked for, so hint lines follow the
        // seating set later by SetLocalSeat.
        m_hints = std::make_unique<HintManager>(*hint_layer, [this](int seat, int index) {
            const engine::Vec2 p = SquarePos(seat, index);
            return LinePoint{p.x, p.y, 0};
        });
    }
    m_turn_timer = std::make_unique<TurnTimer>(m_loop.Scheduler(), m_tweens);
    for (PlayerUI& ui : UIPlayer) {
        // No seating has been applied yet, so the images are listed by screen position.
        m_turn_timer->images.push_back(ui.profileboard);
    }
}

void MatchView::AddGlow(TokenView& view) {
    // A controller built again on the same layout finds the ring the first one added.
    view.glow = view.node->FindAs<engine::Image>(kGlowName);
    if (view.glow == nullptr) {
        view.glow = view.node->Add<engine::Image>(kGlowName, kGlowSprite);
        // The ring is a child of the token and reaches beyond it, so it must not take taps meant
        // for the token or its neighbours.
        view.glow->SetRaycastTarget(false);
    }
    view.glow->SetActive(false);
}

// Frame skips a token whose flag is off, so scale and ring are put back here. Otherwise the token
// would stay at whatever size the wave had reached.
void MatchView::StopPulse(TokenView& view) {
    view.pulsing = false;
    if (view.node != nullptr) {
        view.node->SetScale({1, 1});
    }
    if (view.glow != nullptr) {
        view.glow->SetActive(false);
    }
}

void MatchView::Frame() {
    // One clock drives every pulse, so all pulsing tokens swell in step. It also runs while none
    // pulses, so a token may join in the middle of a wave.
    m_pulse_time += engine::ToSeconds(m_loop.FrameTime());
    // The sine is mapped from -1..1 to 0..1. At the middle, wave 0.5, the scale is 1.125 and the
    // ring's opacity 0.725; at the top they are 1.25 and 1.
    const float wave = static_cast<float>(0.5 + 0.5 * std::sin(m_pulse_time * kPulseRate));
    const float pulse = 1 + kPulse * wave;
    for (auto& seat : m_tokens) {
        for (TokenView& view : seat) {
            if (!view.pulsing || view.node == nullptr) {
                continue;
            }
            // A pulse is ambient: it needs frames, but far fewer than a walk.
            m_loop.RequestFrameRate(engine::kAmbientFrameRate);
            view.node->SetScale({pulse, pulse});
            if (view.glow == nullptr) {
                continue;
            }
            // The ring follows the token's size (it shrinks on a shared square) and sits on
            // the token's centre, which its pivot puts off the node's origin.
            const engine::Vec2 size = view.node->Size();
            const engine::Vec2 pivot = view.node->Pivot();
            view.glow->SetSize({size.x * kGlowSize, size.y * kGlowSize});
            // With a pivot of (0.5, 0) and a size of 80 x 100, the ring moves to (0, 50), the
            // middle of the token.
            view.glow->SetLocalPosition({(0.5f - pivot.x) * size.x, (0.5f - pivot.y) * size.y});
            engine::Color c = view.glow->GetColor();
            c.a = kGlowMinAlpha + (1 - kGlowMinAlpha) * wave;
            view.glow->SetColor(c);
            view.glow->SetActive(true);
        }
    }
}

// ---- seats ---------------------------------------------------------------------------

void MatchView::SetLocalSeat(int local_seat) {
    // The remainder of a negative number is negative in C++, so 4 is added before the second one:
    // -1 becomes 3, and 4 becomes 0.
    const int turns = ((local_seat % 4) + 4) % 4;
    // Moving the last entry to the front `turns` times puts screen position
    // (s - local_seat) mod 4 at index s. The listeners keep the screen position they were
    // bound with, so they map it back to the seat.
    RotateRight(m_tokens, turns);
    // Both arrays turn from the order they are in, while m_screen below is computed afresh, so
    // this expects the order FindNodes left. It also belongs before any token is put on a square,
    // since the square lists name tokens by seat.
    RotateRight(UIPlayer, turns);
    for (int s = 0; s < 4; ++s) {
        // The local seat comes out at screen position 0. For local seat 2 the entries are 2, 3, 0,
        // 1.
        m_screen[s] = (s - turns + 4) % 4;
    }
}

// ---- dressing and seat panels --------------------------------------------------------

void MatchView::SetColors(int color_id) {
    // The list is turned in place, so a second call starts from the order the first one left. An
    // id outside 0..3 is taken as the nearest valid one.
    RotateLeft(playerscolors, std::clamp(color_id, 0, 3));
    // Colours dress screen positions, whichever seat sits there.
    for (int i = 0; i < 4; ++i) {
        const PlayerColor& colour = playerscolors[i];
        const int seat = SeatAt(i);
        for (TokenView& view : m_tokens[seat]) {
            if (view.node != nullptr) {
                view.node->SetSprite(colour.PlayerCoucki);
            }
        }
        PlayerUI& ui = UIPlayer[seat];
        if (ui.profileboard != nullptr) {
            ui.profileboard->SetSprite(colour.PlayerBoard);
        }
        if (ui.profilebg != nullptr) {
            ui.profilebg->SetSprite(colour.PlayerBG);
        }
        if (ui.profilering != nullptr) {
            ui.profilering->SetSprite(colour.PlayerRing);
        }
        if (ui.Scorebg != nullptr) {
            ui.Scorebg->SetSprite(colour.PlayerTimerBg);
        }
        // The dice sprites are kept with the panel because ShowDiceFace, ShowDiceBlank and
        // RollingFrames know only the seat, not its colour.
        ui.DiceAni = colour.DiceAni;
        ui.DiceVal = colour.DiceVal;
        ui.DefaultDiceSprite = colour.DiceDefault;
        if (ui.DiceImage != nullptr) {
            ui.DiceImage->SetSprite(colour.DiceDefault);
        }
        if (ui.txtPlayerName != nullptr) {
            ui.txtPlayerName->SetColor(colour.Playernamecolor);
        }
    }
    // When BoardAngle gives no angle for the id, the board keeps the rotation it has.
    if (const auto angle = BoardAngle(color_id); angle && GameBoard != nullptr) {
        GameBoard->SetRotation(static_cast<float>(*angle));
    }
}

void MatchView::ShowSeatTokens(int seat, bool shown) {
    for (TokenView& view : m_tokens[seat]) {
        if (view.node != nullptr) {
            view.node->SetActive(shown);
        }
    }
}

void MatchView::ShowSeatPanel(int seat, bool shown) {
    if (UIPlayer[seat].Parent != nullptr) {
        UIPlayer[seat].Parent->SetActive(shown);
    }
}

void MatchView::SetPlayerName(int seat, const std::string& name) {
    if (UIPlayer[seat].txtPlayerName != nullptr) {
        UIPlayer[seat].txtPlayerName->SetText(name);
    }
}

void MatchView::SetTimerText(int seat, const std::string& text) {
    if (UIPlayer[seat].Timertext != nullptr) {
        UIPlayer[seat].Timertext->SetText(text);
    }
}

void MatchView::SetTimerFill(int seat, float fill) {
    if (UIPlayer[seat].timerImage != nullptr) {
        UIPlayer[seat].timerImage->SetFillAmount(fill);
    }
}

void MatchView::ShowClockAtRest(int seat) {
    // No digits off turn: a number that does not move reads as a frozen clock, and dimmed
    // digits would not read on the panel.
    SetTimerText(seat, "");
}

void MatchView::ShowClockRunning(int seat, int seconds) {
    SetTimerText(seat, TwoDigits(seconds));
}

// Empty text is the mark that ShowClockAtRest leaves. A seat without a clock text counts as not at
// rest.
bool MatchView::ClockAtRest(int seat) const {
    const engine::Text* text = UIPlayer[seat].Timertext;
    return text != nullptr && text->GetText().empty();
}

// Hides the other three timers before showing this one, so the caller need not know whose turn it
// was. `seat` must be 0..3, as it indexes the panels unchecked.
void MatchView::ShowTimerOf(int seat) {
    for (int s = 0; s < 4; ++s) {
        if (s != seat) {
            UIPlayer[s].hideTimer();
        }
    }
    UIPlayer[seat].showTimer();
}

void MatchView::SetLife(int seat, int lives) {
    UIPlayer[seat].SetLife(lives);
}

void MatchView::ShowRankBadge(int seat, int rank) {
    engine::Image* badge = UIPlayer[seat].LeftImage;
    if (badge == nullptr) {
        return;
    }
    // Ranks count from 1, so rank 1 takes the first sprite. A rank outside 1..4 is drawn as the
    // nearest one: 0 as 1, and 7 as 4.
    badge->SetSprite(WinnerSprite[std::clamp(rank, 1, 4) - 1]);
    badge->SetSize({110, 110});
    badge->SetScale({1, 1});
    badge->SetActive(true);
}

void MatchView::ShowLeftBadge(int seat) {
    engine::Image* badge = UIPlayer[seat].LeftImage;
    if (badge == nullptr) {
        return;
    }
    // This is the same image ShowRankBadge uses, so the later of the two calls decides what is
    // seen. The size is left as it is.
    badge->SetSprite("match/badge_left");
    badge->SetActive(true);
}

void MatchView::PlayHomeParticle(int seat) {
    UIPlayer[seat].PlayHomeParticle();
}

void MatchView::StartTurnHighlight(int seat) {
    if (m_turn_timer) {
        m_turn_timer->StartAnimation(UIPlayer[seat].profileboard);
    }
}

void MatchView::StopTurnHighlight() {
    if (m_turn_timer) {
        m_turn_timer->StopAnimation();
    }
}

// ---- tokens ----------------------------------------------------------------------------

int MatchView::SquareOf(int seat, int index) const {
    // The seat is turned into its screen position first, so the number is that of the square as
    // drawn. The clamp sends the base index -1 to the start square and anything past home to home.
    return SquareNumber(m_screen[seat], std::clamp(index, 0, kHomeIndex));
}

// The inverse of m_screen, found by search. A position outside 0..3 would give 4, which is no
// valid index, so callers pass 0..3.
int MatchView::SeatAt(int screen) const {
    const auto it = std::find(m_screen.begin(), m_screen.end(), screen);
    return static_cast<int>(it - m_screen.begin());
}

engine::Vec2 MatchView::SquarePos(int seat, int index) const {
    return BoardView::SquarePosition(SquareOf(seat, index));
}

void MatchView::ActiveMe(int seat, int token) {
    TokenView& view = m_tokens[seat][token];
    // The button itself stays enabled at all times. This flag is what the tap listener checks, and
    // PlaceValuePopup also uses it to tell which tokens must stay uncovered.
    view.tappable = true;
    view.pulsing = true;
    if (view.node != nullptr) {
        // The pulsing token is drawn above its neighbours so the tap reaches it.
        view.node->SetAsLastSibling();
    }
}

void MatchView::DeActiveMe(int seat, int token) {
    TokenView& view = m_tokens[seat][token];
    view.tappable = false;
    // Taps stay on the button (a disabled button is drawn dimmed); the flag decides.
    StopPulse(view);
}

void MatchView::DeActiveSeat(int seat) {
    for (int t = 0; t < 4; ++t) {
        DeActiveMe(seat, t);
    }
}

// Pulses the token without making it tappable, so the player sees that it may move but a tap on it
// does nothing.
void MatchView::ActivetOfOther(int seat, int token) {
    m_tokens[seat][token].pulsing = true;
}

// Ends only the pulse; unlike DeActiveMe it leaves the tappable flag as it was.
void MatchView::DeActivetOfOther(int seat, int token) {
    StopPulse(m_tokens[seat][token]);
}

void MatchView::LayoutSquare(int square) {
    SquareViewData& data = m_squares[square];
    std::vector<int> ids;
    ids.reserve(data.tokens.size());
    for (const TokenRef& ref : data.tokens) {
        ids.push_back(ref.seat);
    }
    // The layout sees only the seats, in arrival order, and its answer is read by the same index:
    // places[k] belongs to tokens[k].
    const auto places = m_layout.SetGridChild(ids);
    for (std::size_t k = 0; k < data.tokens.size(); ++k) {
        // A token for which the layout has no place keeps its present position and size.
        if (!places[k]) {
            continue;
        }
        engine::Button* node = m_tokens[data.tokens[k].seat][data.tokens[k].token].node;
        if (node == nullptr) {
            continue;
        }
        // A move still running would pull the token off the place it is given on the next lines.
        m_tweens.Kill(*node);
        node->SetLocalPosition({places[k]->x, places[k]->y});
        node->SetSize({places[k]->width, places[k]->height});
    }
}

// The view keeps no record of a token's square, so all lists are searched. A token on no square,
// such as one in base, is left alone. The node stays under its old parent; only the tokens left
// behind are laid out again, over the room that was freed.
void MatchView::TakeOffSquare(int seat, int token) {
    const TokenRef ref{static_cast<std::int8_t>(seat), static_cast<std::int8_t>(token)};
    for (int q = 0; q < kSquareCount; ++q) {
        auto& list = m_squares[q].tokens;
        const auto it = std::find(list.begin(), list.end(), ref);
        if (it != list.end()) {
            list.erase(it);
            LayoutSquare(q);
            return;
        }
    }
}

void MatchView::LiftToTopUI(int seat, int token) {
    engine::Button* node = m_tokens[seat][token].node;
    if (node == nullptr || TopUI == nullptr || node->Parent() == TopUI) {
        return;
    }
    // The same local position means another place under another parent, so the world position is
    // read before the node is detached and restored once it has been added.
    const engine::Vec2 world = node->WorldPosition();
    auto owned = node->Parent()->Detach(node);
    TopUI->AddChild(std::move(owned));
    node->SetWorldPosition(world);
    // A token on a shared square is drawn smaller. Off the square it takes the size of a lone
    // token, which needs at least one slot in OnePlayer.
    const SlotRect& one = m_layout.OnePlayer.front();
    node->SetSize({one.width, one.height});
}

// Appends the token to the square's list, moves its node under the square and lays the square out.
// The list is not checked for duplicates, so a token coming from another square must have gone
// through TakeOffSquare first.
void MatchView::PutOnSquare(int seat, int token, int index) {
    const int square = SquareOf(seat, index);
    engine::Button* node = m_tokens[seat][token].node;
    SquareViewData& data = m_squares[square];
    data.tokens.push_back({static_cast<std::int8_t>(seat), static_cast<std::int8_t>(token)});
    // The world position is not saved here as in LiftToTopUI, because LayoutSquare then sets a new
    // local one.
    if (node != nullptr && data.node != nullptr && node->Parent() != data.node) {
        auto owned = node->Parent()->Detach(node);
        data.node->AddChild(std::move(owned));
    }
    LayoutSquare(square);
}

// Sends the token to its base spot without touching the square lists, so a token on the board must
// be taken off its square first, as WalkBackToBase does.
void MatchView::SetMeAsStart(int seat, int token) {
    TokenView& view = m_tokens[seat][token];
    if (view.node == nullptr || view.Parent == nullptr) {
        return;
    }
    const engine::Vec2 world = view.node->WorldPosition();
    if (view.node->Parent() != view.Parent) {
        auto owned = view.node->Parent()->Detach(view.node);
        view.Parent->AddChild(std::move(owned));
    }
    view.node->SetWorldPosition(world);
    view.node->SetSize(base_token_size);
    m_tweens.Kill(*view.node);
    // StartPos is relative to the base container, so this slide is only right once the token is
    // back under it.
    m_tweens.LocalMove(*view.node, view.StartPos, kReturnSeconds);
}

void MatchView::RemoveToken(int seat, int token) {
    TokenView& view = m_tokens[seat][token];
    if (view.node == nullptr) {
        return;
    }
    TakeOffSquare(seat, token);
    // A token on the board is moved out from under its square before it is hidden; one still in
    // its base container stays there.
    if (view.node->Parent() != view.Parent) {
        LiftToTopUI(seat, token);
    }
    view.node->SetActive(false);
}

// ---- animations ------------------------------------------------------------------------

engine::Routine MatchView::LeaveBase(int seat, int token, double seconds) {
    if (engine::Button* node = m_tokens[seat][token].node) {
        // The base containers and the squares share the board's space.
        m_tweens.Kill(*node);
        m_tweens.LocalMove(*node, SquarePos(seat, 0), static_cast<float>(seconds));
    }
    // The wait runs even without a node, so the caller's timing does not depend on the picture.
    co_await Wait(seconds);
    // Runs after the wait and uses the view again, so the view must still exist then. Laying out
    // the square also ends a slide that is not quite finished.
    PutOnSquare(seat, token, 0);
}

engine::Routine MatchView::WalkToken(int seat, int token, int from, int to, WalkTiming timing) {
    engine::Button* node = m_tokens[seat][token].node;
    // The list entry goes before the node does. Were it still listed, a later layout of the old
    // square would stop the walk and move the token.
    TakeOffSquare(seat, token);
    LiftToTopUI(seat, token);
    if (node != nullptr) {
        // A token that was pulsing may still be enlarged; it walks at its normal scale.
        node->SetScale({1, 1});
    }
    // The first hop goes to the square the token already stands on, so a walk from 3 to 5 makes
    // three hops, to 3, 4 and 5, and waits three intervals. SquarePos is used as a local position
    // under TopUI, whose space must therefore match the board's.
    for (int i = from; i <= to; ++i) {
        if (node != nullptr) {
            const engine::Vec2 p = SquarePos(seat, i);
            // The loop waits hop_interval, not hop_seconds, so the previous hop may still be
            // running when the next begins.
            m_tweens.Kill(*node);
            m_tweens.LocalMove(*node, {p.x, p.y + BoardView::kHopLift},
                               static_cast<float>(timing.hop_seconds));
        }
        // From 3 to 5 the hops to 3 and 4 sound; the one to 5 sounds only when the timing asks for
        // it, which lets a caller keep the arrival silent.
        if (m_sound != nullptr && (i < to || timing.last_hop == LastHopSound::Yes)) {
            m_sound->PlayPlayerMove();
        }
        co_await Wait(timing.hop_interval);
    }
    // Only now is the token listed on its new square. The layout also drops it from the lifted hop
    // position to its place there.
    PutOnSquare(seat, token, to);
}

engine::Routine MatchView::WalkBackToBase(int seat, int token, int from, WalkBackTiming timing) {
    TakeOffSquare(seat, token);
    LiftToTopUI(seat, token);
    engine::Button* node = m_tokens[seat][token].node;
    // From index 3 the token shows on 3, 2, 1 and 0, one step each. With a negative index the loop
    // is skipped and only the settling wait remains.
    for (int j = from; j >= 0; --j) {
        if (node != nullptr) {
            m_tweens.Kill(*node);
            // The token jumps from square to square here, without the tween or the lift of a
            // forward walk.
            node->SetLocalPosition(SquarePos(seat, j));
        }
        co_await Wait(timing.step_seconds);
    }
    co_await Wait(timing.settle_seconds);
    SetMeAsStart(seat, token);
}

// ---- dice ------------------------------------------------------------------------------

void MatchView::GiveDiceTo(int seat) {
    // A seat outside 0..3 matches no panel, so all the dice are hidden.
    for (int s = 0; s < 4; ++s) {
        engine::Button* dice = UIPlayer[s].DiceImage;
        if (dice == nullptr) {
            continue;
        }
        dice->SetActive(s == seat);
        dice->SetInteractable(s == seat);
    }
}

void MatchView::SetDiceTappable(int seat, bool tappable) {
    if (UIPlayer[seat].DiceImage != nullptr) {
        UIPlayer[seat].DiceImage->SetInteractable(tappable);
    }
}

// Asks about the whole chain of parents, so a die in a hidden seat panel is not tappable even if
// the die itself is active.
bool MatchView::DiceTappable(int seat) const {
    const engine::Button* dice = UIPlayer[seat].DiceImage;
    return dice != nullptr && dice->ActiveInHierarchy() && dice->Interactable();
}

void MatchView::ShowDice(int seat, bool shown) {
    if (UIPlayer[seat].DiceImage != nullptr) {
        UIPlayer[seat].DiceImage->SetActive(shown);
    }
}

void MatchView::PunchDice(int seat, double seconds, float elasticity) {
    engine::Button* dice = UIPlayer[seat].DiceImage;
    if (dice == nullptr) {
        return;
    }
    // A punch swings around the scale it starts from: a roll that cuts the last one short
    // starts again from rest.
    m_tweens.Kill(*dice);
    dice->SetScale({1, 1});
    m_tweens.PunchScale(*dice, {1, 1}, static_cast<float>(seconds), 1, elasticity);
}

engine::Routine MatchView::RollingFrames(int seat, int frames, double frame_seconds) {
    PlayerUI& ui = UIPlayer[seat];
    for (int frame = 0; frame < frames; ++frame) {
        if (ui.DiceImage != nullptr) {
            // The frames come from the view's own generator, so the look of a roll does not use up
            // faces of the rules' dice. The last frame stays on show until ShowDiceFace or
            // ShowDiceBlank replaces it.
            ui.DiceImage->SetSprite(ui.DiceAni[m_frames_rng() % 6]);
        }
        co_await Wait(frame_seconds);
    }
}

// A value that is no face leaves the present sprite, so the DiceVal array is never read out of
// range.
void MatchView::ShowDiceFace(int seat, int value) {
    PlayerUI& ui = UIPlayer[seat];
    if (value < 1 || value > 6 || ui.DiceImage == nullptr) {
        return;
    }
    ui.DiceImage->SetSprite(ui.DiceVal[value - 1]);
}

void MatchView::ShowDiceBlank(int seat) {
    PlayerUI& ui = UIPlayer[seat];
    if (ui.DiceImage != nullptr) {
        ui.DiceImage->SetSprite(ui.DefaultDiceSprite);
    }
}

// The waiting state wins over the value, which is then ignored.
void MatchView::ShowDice(int seat, int value, DiceWaiting waiting) {
    if (waiting == DiceWaiting::Yes) {
        ShowDiceBlank(seat);
        return;
    }
    ShowDiceFace(seat, value);
}

void MatchView::ShowDiceHistory(int seat, int slot, int value) {
    PlayerUI& ui = UIPlayer[seat];
    if (value < 1 || value > 6 || slot < 0 || slot >= 3 || ui.imgDiceHistory[slot] == nullptr) {
        return;
    }
    ui.imgDiceHistory[slot]->SetSprite(ui.DiceVal[value - 1]);
    ui.imgDiceHistory[slot]->SetActive(true);
}

// Takes one used value off the history row and tells whether it was there. Only the first match is
// hidden, so after rolling 6, 6, 3 one played six leaves the other showing.
bool MatchView::CloseReminingDice(int value, int seat) {
    for (engine::Image* image : UIPlayer[seat].imgDiceHistory) {
        // The row stores no numbers; the face is read back from the sprite. A slot hidden here
        // keeps its sprite, so without the ActiveSelf test it would match a second time.
        if (image != nullptr && image->ActiveSelf() && PlayerUI::FaceOfSprite(image->Sprite()) == value) {
            image->SetActive(false);
            return true;
        }
    }
    return false;
}

void MatchView::HideDiceHistory(int seat) {
    UIPlayer[seat].HideDiceHistory();
}

// ---- value popup and hints ---------------------------------------------------------------

void MatchView::OpenValuePopup(int seat, int token, std::span<const int> values,
                               std::span<const bool> usable) {
    engine::Button* node = m_tokens[seat][token].node;
    if (ValueSelectionPanel == nullptr || node == nullptr) {
        return;
    }
    const engine::Vec2 world = node->WorldPosition();
    ValueSelectionPanel->SetWorldPosition({world.x, world.y + kPopupLift});
    // There is one button a value, so values beyond the number of buttons are not shown.
    const int shown = static_cast<int>(std::min<std::size_t>(values.size(), dbuttons.size()));
    for (int k = 0; k < 3; ++k) {
        engine::Button* b = dbuttons[k];
        if (b == nullptr) {
            continue;
        }
        if (k >= shown) {
            b->SetActive(false);
            continue;
        }
        const int value = values[k];
        // A value without an entry in `usable` is shown but cannot be tapped.
        const bool may_use = k < static_cast<int>(usable.size()) && usable[k];
        m_popup_values[k] = value;
        b->SetActive(true);
        // The buttons are spread evenly around the centre, 130 apart: one at 0, two at -65 and 65,
        // three at -130, 0 and 130.
        b->SetLocalPosition({(k - (shown - 1) / 2.0f) * 130, 12});
        if (auto* label = b->FindAs<engine::Text>("DButtonText_" + std::to_string(k))) {
            label->SetText(std::to_string(value));
        }
        b->SetInteractable(may_use);
        b->SetSprite(may_use ? "match/value_button" : "match/value_button_off");
    }
    // The handles mark the ends of the buttons that are shown.
    const float half = shown * 65.0f + 20;
    // Each button takes 65 to either side of its centre, plus a margin of 20 at each end. Three
    // buttons give a half width of 215 and a background 430 wide.
    if (leftHandle != nullptr) {
        leftHandle->SetLocalPosition({-half, 0});
    }
    if (rightHandle != nullptr) {
        rightHandle->SetLocalPosition({half, 0});
    }
    if (auto* bg = valueSelectionContainer != nullptr ? valueSelectionContainer->Find("PopupBg") : nullptr) {
        bg->SetSize({2 * half, 160});
    }
    // Comes after the handles and the background have been set, because choosing a side measures
    // them.
    PlaceValuePopup(seat, token, world);
    ValueSelectionPanel->SetActive(true);
}

namespace {

// A node's rectangle in world space (its corners through its transform).
engine::Rect WorldRect(engine::Node& node) {
    // Two opposite corners are enough while the node is turned by quarter turns, whichever corner
    // ends up lowest. A 40 x 20 rectangle at the origin turned by 90 degrees has corners (0, 0)
    // and (-20, 40), giving x -20, y 0, width 20 and height 40.
    const engine::Rect r = node.LocalRect();
    const engine::Vec2 a = node.WorldTransform().Apply({r.x, r.y});
    const engine::Vec2 b = node.WorldTransform().Apply({r.x + r.w, r.y + r.h});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// The comparisons are strict, so rectangles that only share an edge do not overlap.
bool Overlap(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

} // namespace

// Above the token, or below it, on the side where the popup hides no other token the player
// may move and stays on the board; above when both sides do as well.
void MatchView::PlaceValuePopup(int seat, int token, engine::Vec2 world) {
    engine::Node* arrow = ValueSelectionPanel->Find("PopupArrow");
    engine::Node* bg =
        valueSelectionContainer != nullptr ? valueSelectionContainer->Find("PopupBg") : nullptr;
    // `side` is 1 for above and -1 for below. For a token at height 300 the panel goes to 410 or
    // 190, and the arrow to the opposite side of the panel, turned over when below.
    const auto place = [&](float side) {
        ValueSelectionPanel->SetWorldPosition({world.x, world.y + side * kPopupLift});
        if (arrow != nullptr) {
            arrow->SetLocalPosition({0, -side * kPopupArrowOffset});
            arrow->SetRotation(side > 0 ? 0 : 180);
        }
        // The sideways correction belongs to each placement, because the cost is measured on the
        // popup where it finally stands.
        AdjustValueContainerPopup();
    };
    // How badly a side does: each movable token hidden counts more than leaving the board.
    const auto cost = [&]() {
        // With no background to measure, the cost is 0 and the popup stays above.
        if (bg == nullptr) {
            return 0;
        }
        const engine::Rect popup = WorldRect(*bg);
        int hidden = 0;
        for (int s = 0; s < 4; ++s) {
            for (int k = 0; k < 4; ++k) {
                engine::Button* other = m_tokens[s][k].node;
                // The token the popup belongs to does not count, nor do hidden tokens or those
                // that cannot be tapped now.
                if ((s == seat && k == token) || other == nullptr || !other->ActiveInHierarchy() ||
                    !m_tokens[s][k].tappable) {
                    continue;
                }
                hidden += Overlap(popup, WorldRect(*other)) ? 1 : 0;
            }
        }
        // Only the top and bottom edges are checked; the sides are held by
        // AdjustValueContainerPopup, against the screen rather than the board.
        int off_board = 0;
        if (GameBoard != nullptr) {
            const engine::Rect board = WorldRect(*GameBoard);
            off_board = popup.y < board.y || popup.y + popup.h > board.y + board.h ? 1 : 0;
        }
        // One hidden token costs 2 and leaving the board 1. If above hides a token and below only
        // sticks out of the board, 2 against 1 chooses below.
        return hidden * 2 + off_board;
    };
    place(1);
    const int above = cost();
    if (above == 0) {
        return;
    }
    place(-1);
    // Below must be strictly better to be kept.
    if (cost() < above) {
        return;
    }
    // Measuring the lower side has moved the panel there, so it has to be put back.
    place(1);
}

void MatchView::AdjustValueContainerPopup() {
    if (valueSelectionContainer == nullptr || leftHandle == nullptr || rightHandle == nullptr) {
        return;
    }
    // Starts from the centre, so the shift made for an earlier popup or the other side does not
    // add up with this one.
    valueSelectionContainer->SetLocalPosition({0, 0});
    const float left = leftHandle->WorldPosition().x;
    // With the screen's edge at -540 and the handle at -600, the container moves 60 to the right.
    // The world distance is added to a local position, which assumes the panel is not scaled.
    if (left < minScreenX) {
        const engine::Vec2 p = valueSelectionContainer->LocalPosition();
        valueSelectionContainer->SetLocalPosition({p.x + (minScreenX - left), p.y});
    }
    // Measured after the left correction, so the right edge has the last word if both would stick
    // out. A handle at 580 against an edge of 540 moves the container 40 to the left.
    const float right = rightHandle->WorldPosition().x;
    if (right > maxScreenX) {
        const engine::Vec2 p = valueSelectionContainer->LocalPosition();
        valueSelectionContainer->SetLocalPosition({p.x - (right - maxScreenX), p.y});
    }
}

void MatchView::HidePopup() {
    for (engine::Button* b : dbuttons) {
        if (b != nullptr) {
            b->SetActive(false);
        }
    }
    if (ValueSelectionPanel != nullptr) {
        ValueSelectionPanel->SetActive(false);
    }
}

bool MatchView::PopupOpen() const {
    return ValueSelectionPanel != nullptr && ValueSelectionPanel->ActiveSelf();
}

// `starts` holds path indices, one for each movable token. In a layout without a hint layer there
// is no hint manager and the call does nothing.
void MatchView::ShowHint(int seat, const std::vector<int>& starts, int value) {
    if (m_hints) {
        m_hints->ShowHint(seat, starts, value);
    }
}

void MatchView::ClearHint() {
    if (m_hints) {
        m_hints->ClearHint();
    }
}

} // namespace vexo::match
