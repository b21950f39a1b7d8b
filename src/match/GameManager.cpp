#include "match/GameManager.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/ParticleEffect.h"
#include "engine/Text.h"
#include "match/BoardView.h"
#include "match/ComputerOpponent.h"
#include "match/MatchLayout.h"
#include "match/Seating.h"
#include "match/SoundManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace vexo::match {

namespace {

using engine::Wait;

constexpr const char* kColourNames[4] = {"red", "green", "yellow", "blue"};
constexpr engine::Color kNameColours[4] = {engine::Color::Rgb(0xFFEBEE), engine::Color::Rgb(0xE8F5E9),
                                           engine::Color::Rgb(0x3E2723), engine::Color::Rgb(0xE3F2FD)};
// Size of a token returned to base, and how far above a token the value popup opens.
constexpr engine::Vec2 kBaseTokenSize{100, 100};
constexpr float kPopupLift = 110;
constexpr float kPulse = 0.12f;

std::string TwoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", std::clamp(n, 0, 99));
    return text;
}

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
            pc.DiceVal[f] = "match/dice/" + name + "/" + std::to_string(f + 1);
            pc.DiceAni[f] = "match/dice/" + name + "/roll_" + std::to_string(f);
        }
        pc.DiceDefault = "match/dice/" + name + "/default";
        pc.Playernamecolor = kNameColours[c];
        colours.push_back(pc);
    }
    return colours;
}

} // namespace

GameManager::GameManager(engine::MainLoop& loop, engine::Node& scene, SoundManager* sound,
                         MatchServices services, MatchSetup setup)
    : against_computer(setup.against_computer)
    , m_loop(loop)
    , m_scheduler(loop.Scheduler())
    , m_sound(sound)
    , m_services(std::move(services))
    , m_setup(setup)
    , m_tweens(loop.GetClock())
    , m_layout(BoardView::Templates()) {
    Instance = this;
    playerscolors = DefaultColours();
    rules.Setup(setup.no_of_player, setup.seed);
    // The screen's edges in the scene's space: the canvas is 1080 wide around the origin.
    minScreenX = scene.WorldTransform().Apply({-540, 0}).x;
    maxScreenX = std::fabs(minScreenX);
    FindNodes(scene);
    m_turn_owner = std::make_unique<engine::Lifetime>();
    m_loop.OnFrame(m_alive.Token(), [this](const engine::FrameInfo&) { Frame(); });
    m_scheduler.StartRoutine(m_alive, StartSequence());
}

GameManager::~GameManager() {
    // Leaving the match mid-turn must not leave the clock ticking over the next scene.
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
    m_turn_owner.reset();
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

void GameManager::FindNodes(engine::Node& scene) {
    GameBoard = scene.Find(names::kGameBoard);
    TopUI = scene.Find(names::kTopUI);
    ValueSelectionPanel = scene.Find(names::kValuePanel);
    valueSelectionContainer = scene.Find(names::kValueContainer);
    leftHandle = scene.Find("leftHandle");
    rightHandle = scene.Find("rightHandle");
    ExitUI = scene.Find(names::kExitUI);
    for (int k = 0; k < 3; ++k) {
        dbuttons[k] = scene.FindAs<engine::Button>("DButton_" + std::to_string(k));
        if (dbuttons[k] != nullptr) {
            dbuttons[k]->SetActive(false);
        }
    }
    m_squares.resize(kSquareCount);
    for (int q = 0; q < kSquareCount; ++q) {
        m_squares[q].node = scene.Find("Square_" + std::to_string(q));
    }
    for (int s = 0; s < 4; ++s) {
        const std::string n = std::to_string(s);
        m_base[s] = scene.Find("Base_" + n);
        for (int t = 0; t < 4; ++t) {
            TokenView& view = m_tokens[s][t];
            view.node = scene.FindAs<engine::Button>("Token_" + n + "_" + std::to_string(t));
            if (view.node == nullptr) {
                continue;
            }
            view.StartPos = view.node->LocalPosition();
            view.rect = view.node->Size();
            view.Parent = view.node->Parent();
            view.node->AddOnClick([this, s, t] {
                if (s == rules.CurrentTurn && m_tokens[s][t].tappable) {
                    Action_MovePlayer(t);
                }
            });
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
            ui.DiceImage->AddOnClick([this, s] { DiceThrow(s + 1); });
        }
    }
    engine::Node* hint_layer = scene.Find(names::kHintLayer);
    if (hint_layer != nullptr) {
        m_hints = std::make_unique<HintManager>(*hint_layer, [this](int seat, int index) {
            const engine::Vec2 p = SquarePos(seat, index);
            return LinePoint{p.x, p.y, 0};
        });
    }
    m_turn_timer = std::make_unique<TurnTimer>(m_scheduler, m_tweens);
    for (PlayerUI& ui : UIPlayer) {
        m_turn_timer->images.push_back(ui.profileboard);
    }
    if (auto* skip = scene.FindAs<engine::Button>(names::kSkip)) {
        skip->AddOnClick([this] { Action_Skip(); });
    }
    if (auto* back = scene.FindAs<engine::Button>(names::kBack)) {
        back->AddOnClick([this] { Action_Open_Exit(); });
    }
    if (auto* yes = scene.FindAs<engine::Button>(names::kExitYes)) {
        yes->AddOnClick([this] { Action_Exit_Yes(); });
    }
    if (auto* no = scene.FindAs<engine::Button>(names::kExitNo)) {
        no->AddOnClick([this] { Action_Close_Exit(); });
    }
}

void GameManager::Frame() {
    m_tweens.Update();
    m_pulse_time += engine::ToSeconds(m_loop.FrameTime());
    const float pulse = 1 + kPulse * static_cast<float>(0.5 + 0.5 * std::sin(m_pulse_time * 8));
    for (auto& seat : m_tokens) {
        for (TokenView& view : seat) {
            if (view.pulsing && view.node != nullptr) {
                view.node->SetScale({pulse, pulse});
            }
        }
    }
}

// ---- seating ----------------------------------------------------------------------

void GameManager::SetPlayer() {
    if (rules.IsFourSeat()) {
        return;
    }
    for (int s : {1, 3}) {
        for (TokenView& view : m_tokens[s]) {
            if (view.node != nullptr) {
                view.node->SetActive(false);
            }
        }
    }
}

void GameManager::SetColors() {
    MYCOLORID = m_setup.local_color;
    RotateLeft(playerscolors, std::clamp(MYCOLORID, 0, 3));
    for (int i = 0; i < 4; ++i) {
        const PlayerColor& colour = playerscolors[i];
        for (TokenView& view : m_tokens[i]) {
            if (view.node != nullptr) {
                view.node->SetSprite(colour.PlayerCoucki);
            }
        }
        PlayerUI& ui = UIPlayer[i];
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
    if (const auto angle = BoardAngle(MYCOLORID); angle && GameBoard != nullptr) {
        GameBoard->SetRotation(static_cast<float>(*angle));
    }
}

void GameManager::SetMySeat() {
    rules.SetMySeat();
    for (int s = 0; s < 4; ++s) {
        PlayerUI& ui = UIPlayer[s];
        if (ui.Timertext != nullptr) {
            ui.Timertext->SetText(std::to_string(s));
        }
        if (ui.txtPlayerName != nullptr) {
            if (s == 0) {
                ui.txtPlayerName->SetText("You");
            } else if (against_computer) {
                ui.txtPlayerName->SetText("Computer " + std::to_string(rules.IsFourSeat() ? s : 1));
            } else {
                ui.txtPlayerName->SetText("Player " + std::to_string(rules.IsFourSeat() ? s + 1 : s / 2 + 1));
            }
        }
    }
}

engine::Routine GameManager::StartSequence() {
    SetPlayer();
    SetColors();
    SetMySeat();
    co_await Wait(0.2);
    for (int s = 0; s < 4; ++s) {
        DeActiveSeat(s);
        rules.Game[s].Life = MAXLIFE;
    }
    for (int s = 0; s < 4; ++s) {
        const bool plays = rules.Game[s].ISAvailable;
        if (UIPlayer[s].Parent != nullptr) {
            UIPlayer[s].Parent->SetActive(plays);
        }
        if (plays) {
            UIPlayer[s].SetLife(MAXLIFE);
        }
    }
    co_await Wait(2);
    if (m_services.hide_loader) {
        m_services.hide_loader();
    }
    rules.CurrentTurn = 2;
    co_await Wait(1);
    GetActiveTurn();
}

// ---- token views --------------------------------------------------------------------

int GameManager::SquareOf(int seat, int index) const {
    return rules.Game[seat].Way[std::clamp(index, 0, 56)];
}

engine::Vec2 GameManager::SquarePos(int seat, int index) const {
    return BoardView::SquarePosition(SquareOf(seat, index));
}

void GameManager::ActiveMe(int seat, int token) {
    TokenView& view = m_tokens[seat][token];
    view.tappable = true;
    view.pulsing = true;
    if (view.node != nullptr) {
        // The pulsing token is drawn above its neighbours so the tap reaches it.
        view.node->SetAsLastSibling();
    }
}

void GameManager::DeActiveMe(int seat, int token) {
    TokenView& view = m_tokens[seat][token];
    view.tappable = false;
    view.pulsing = false;
    // Taps stay on the button (a disabled button is drawn dimmed); the flag decides.
    if (view.node != nullptr) {
        view.node->SetScale({1, 1});
    }
}

void GameManager::DeActiveSeat(int seat) {
    for (int t = 0; t < 4; ++t) {
        DeActiveMe(seat, t);
    }
}

void GameManager::LayoutSquare(int square) {
    SquareViewData& data = m_squares[square];
    std::vector<int> ids;
    ids.reserve(data.tokens.size());
    for (const TokenRef& ref : data.tokens) {
        ids.push_back(ref.seat);
    }
    const auto places = m_layout.SetGridChild(ids);
    for (std::size_t k = 0; k < data.tokens.size(); ++k) {
        if (!places[k]) {
            continue;
        }
        engine::Button* node = m_tokens[data.tokens[k].seat][data.tokens[k].token].node;
        if (node == nullptr) {
            continue;
        }
        m_tweens.Kill(*node);
        node->SetLocalPosition({places[k]->x, places[k]->y});
        node->SetSize({places[k]->width, places[k]->height});
    }
}

void GameManager::TakeOffSquare(int seat, int token) {
    for (int q = 0; q < kSquareCount; ++q) {
        auto& list = m_squares[q].tokens;
        const auto it = std::find(list.begin(), list.end(),
                                  TokenRef{static_cast<std::int8_t>(seat), static_cast<std::int8_t>(token)});
        if (it != list.end()) {
            list.erase(it);
            LayoutSquare(q);
            return;
        }
    }
}

void GameManager::LiftToTopUI(int seat, int token) {
    engine::Button* node = m_tokens[seat][token].node;
    if (node == nullptr || TopUI == nullptr || node->Parent() == TopUI) {
        return;
    }
    const engine::Vec2 world = node->WorldPosition();
    auto owned = node->Parent()->Detach(node);
    TopUI->AddChild(std::move(owned));
    node->SetWorldPosition(world);
    const SlotRect& one = m_layout.OnePlayer.front();
    node->SetSize({one.width, one.height});
}

void GameManager::PutOnSquare(int seat, int token, int square) {
    engine::Button* node = m_tokens[seat][token].node;
    SquareViewData& data = m_squares[square];
    data.tokens.push_back({static_cast<std::int8_t>(seat), static_cast<std::int8_t>(token)});
    if (node != nullptr && data.node != nullptr && node->Parent() != data.node) {
        auto owned = node->Parent()->Detach(node);
        data.node->AddChild(std::move(owned));
    }
    LayoutSquare(square);
}

void GameManager::SetMeAsStart(int seat, int token) {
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
    view.node->SetSize(kBaseTokenSize);
    m_tweens.MoveLocal(*view.node, view.StartPos, 0.1);
}

// ---- turns --------------------------------------------------------------------------

void GameManager::GetActiveTurn() {
    if (m_hints) {
        m_hints->ClearHint();
    }
    if (WinCheck()) {
        StopTurnClock();
        return;
    }
    const TurnChange change = rules.NexTurn();
    if (change.kind == TurnPass::NoSeat) {
        StopTurnClock();
        return;
    }
    if (change.kind != TurnPass::RollAgain) {
        for (PlayerUI& ui : UIPlayer) {
            ui.HideDiceHistory();
        }
    }
    const int id = change.seat;
    StartTurnClock(id);
    for (int s = 0; s < 4; ++s) {
        engine::Button* dice = UIPlayer[s].DiceImage;
        if (dice == nullptr) {
            continue;
        }
        dice->SetActive(s == id);
        dice->SetInteractable(s == id);
    }
    if (UIPlayer[id].Timertext != nullptr) {
        UIPlayer[id].Timertext->SetText("30");
    }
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
    if (!against_computer) {
        return;
    }
    if (m_sound != nullptr) {
        m_sound->PlayOtherTurn();
    }
    if (UIPlayer[id].DiceImage != nullptr) {
        UIPlayer[id].DiceImage->SetInteractable(false);
    }
    m_ai = m_scheduler.StartRoutine(*m_turn_owner, AIDICEMove(id));
}

void GameManager::StartTurnClock(int seat) {
    m_timer.Stop();
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
    for (int s = 0; s < 4; ++s) {
        if (s != seat) {
            UIPlayer[s].hideTimer();
        }
    }
    UIPlayer[seat].showTimer();
    m_timer = m_scheduler.StartRoutine(m_alive, Timer(seat));
}

void GameManager::StopTurnClock() {
    m_timer.Stop();
    if (m_turn_timer) {
        m_turn_timer->StopAnimation();
    }
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
}

engine::Routine GameManager::Timer(int id) {
    if (m_turn_timer) {
        m_turn_timer->StartAnimation(UIPlayer[id].profileboard);
    }
    PlayerUI& ui = UIPlayer[id];
    for (int i = 0; i <= maxTime; ++i) {
        co_await Wait(1);
        if (ui.Timertext != nullptr) {
            ui.Timertext->SetText(TwoDigits(maxTime - i));
        }
        if (ui.timerImage != nullptr) {
            ui.timerImage->SetFillAmount(static_cast<float>(maxTime - i) / static_cast<float>(maxTime));
        }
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

void GameManager::MissTurn(int seat) {
    // The turn's dice animation, move and computer turn end with the turn.
    m_turn_owner = std::make_unique<engine::Lifetime>();
    HidePopup();
    const MissResult miss = rules.MissTurn(seat);
    if (miss.removed) {
        for (int t = 0; t < 4; ++t) {
            TokenView& view = m_tokens[seat][t];
            if (view.node == nullptr) {
                continue;
            }
            if (rules.Game[seat].Player[t].Index >= 0 || view.node->Parent() != view.Parent) {
                TakeOffSquare(seat, t);
                LiftToTopUI(seat, t);
            }
            view.node->SetActive(false);
        }
        if (UIPlayer[seat].LeftImage != nullptr) {
            UIPlayer[seat].LeftImage->SetSprite("match/badge_left");
            UIPlayer[seat].LeftImage->SetActive(true);
        }
    } else {
        UIPlayer[seat].SetLife(miss.life);
    }
    DeActiveSeat(seat);
}

void GameManager::Action_Skip() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (MoveInProgress || m_results_shown) {
        return;
    }
    // Against the computer only the person's own turn can be skipped: skipping would
    // otherwise take lives from the computer's seats.
    if (against_computer && rules.CurrentTurn != rules.LOCALPLAYERID) {
        return;
    }
    const int seat = rules.CurrentTurn;
    DeActiveSeat(seat);
    m_timer.Stop();
    MissTurn(seat);
    GetActiveTurn();
}

void GameManager::Action_Open_Exit() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (ExitUI != nullptr) {
        ExitUI->SetActive(true);
    }
}

void GameManager::Action_Close_Exit() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (ExitUI != nullptr) {
        ExitUI->SetActive(false);
    }
}

void GameManager::Action_Exit_Yes() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (m_services.show_loader) {
        m_services.show_loader("Loading...");
    }
    if (m_services.load_scene) {
        m_services.load_scene(1);
    }
}

void GameManager::Action_Back() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
    if (m_services.load_scene) {
        m_services.load_scene(1);
    }
}

bool GameManager::WinCheck() {
    const std::size_t before = rules.Winner.size();
    const bool over = rules.WinCheck();
    for (std::size_t k = before; k < rules.Winner.size(); ++k) {
        const int seat = rules.Winner[k];
        if (!rules.Game[seat].ISWin) {
            continue;
        }
        Log("Winner " + std::to_string(seat));
        if (engine::Image* badge = UIPlayer[seat].LeftImage) {
            badge->SetSprite(WinnerSprite[std::min<std::size_t>(k, 3)]);
            badge->SetSize({110, 110});
            badge->SetScale({1, 1});
            badge->SetActive(true);
        }
    }
    if (over && !m_results_shown) {
        m_results_shown = true;
        HidePopup();
        for (int s = 0; s < 4; ++s) {
            DeActiveSeat(s);
            if (UIPlayer[s].DiceImage != nullptr) {
                UIPlayer[s].DiceImage->SetInteractable(false);
            }
        }
        if (m_services.show_results) {
            std::vector<int> winners(rules.Winner.begin(), rules.Winner.end());
            m_services.show_results(winners, rules.LOCALPLAYERID, UIPlayer, 2);
        }
    }
    return over;
}

// ---- dice ---------------------------------------------------------------------------

void GameManager::DiceThrow(int seat_plus_one) {
    const int seat = seat_plus_one - 1;
    Log("DiceThrow");
    if (seat != rules.CurrentTurn || m_results_shown || m_dice.Running()) {
        return;
    }
    m_dice = m_scheduler.StartRoutine(*m_turn_owner, DiceAction(seat, false));
}

void GameManager::ShowDiceFace(int seat, int value, int history_slot) {
    PlayerUI& ui = UIPlayer[seat];
    if (value < 1 || value > 6) {
        return;
    }
    if (ui.DiceImage != nullptr) {
        ui.DiceImage->SetSprite(ui.DiceVal[value - 1]);
    }
    if (history_slot >= 0 && history_slot < 3 && ui.imgDiceHistory[history_slot] != nullptr) {
        ui.imgDiceHistory[history_slot]->SetSprite(ui.DiceVal[value - 1]);
        ui.imgDiceHistory[history_slot]->SetActive(true);
    }
}

engine::Routine GameManager::RollAnimation(int seat, int value) {
    PlayerUI& ui = UIPlayer[seat];
    if (ui.DiceImage != nullptr) {
        m_tweens.PunchScale(*ui.DiceImage, 1, 0.75);
    }
    if (m_services.vibration && m_services.vibrate) {
        m_services.vibrate();
    }
    if (m_sound != nullptr) {
        m_sound->PlayDiceSound();
    }
    for (int frame = 0; frame < 15; ++frame) {
        if (ui.DiceImage != nullptr) {
            ui.DiceImage->SetSprite(ui.DiceAni[m_frames_rng() % 6]);
        }
        co_await Wait(yieldDelay);
    }
    ShowDiceFace(seat, value, rules.DICECOUNTER - 1);
}

engine::Routine GameManager::DiceAction(int seat, bool CheckAgain) {
    if (!CheckAgain) {
        if (UIPlayer[seat].DiceImage != nullptr) {
            UIPlayer[seat].DiceImage->SetInteractable(false);
        }
        int value = 0;
        const RollOutcome outcome = rules.Roll(&value);
        if (outcome == RollOutcome::Refused) {
            co_return;
        }
        co_await RollAnimation(seat, value);
        if (outcome == RollOutcome::RollAgain) {
            GetActiveTurn();
            co_return;
        }
        if (outcome == RollOutcome::Forfeit) {
            co_await Wait(2);
            rules.DiceArray.clear();
            rules.DiceValue = 0;
            UIPlayer[seat].HideDiceHistory();
            GetActiveTurn();
            co_return;
        }
    }
    rules.DiceValue = 0;
    const int c = rules.CurrentTurn;
    if (rules.DiceArray.size() == 1) {
        const int v = rules.DiceArray[0];
        const unsigned mask = rules.MovableTokens(c, v);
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
                ActiveMe(c, t);
                starts.push_back(rules.Game[c].Player[t].Index);
            }
        }
        if (m_hints) {
            m_hints->ShowHint(c, starts, v);
        }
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
                ActiveMe(c, t);
            }
        }
        if (m_sound != nullptr) {
            m_sound->PlayTokenTurn();
        }
        co_return;
    }
    const int token = std::countr_zero(mask);
    const int value = rules.FirstUsableValue(c, token);
    CloseReminingDice(value, c);
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(token, value));
}

bool GameManager::AllInBaseAndMovable(int seat, unsigned mask) const {
    const int six_or_one = rules.GetSixOrOne();
    if (mask != 0xFu || (six_or_one != 1 && six_or_one != 6)) {
        return false;
    }
    return std::all_of(rules.Game[seat].Player.begin(), rules.Game[seat].Player.end(),
                       [](const Player& p) { return p.Index == kInBase; });
}

void GameManager::StartAutoLeave(int seat) {
    const int value = rules.GetSixOrOne();
    DeActiveSeat(seat);
    CloseReminingDice(value, seat);
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(0, value));
}

void GameManager::CloseReminingDice(int value, int seat) {
    for (engine::Image* image : UIPlayer[seat].imgDiceHistory) {
        if (image != nullptr && image->ActiveSelf() && PlayerUI::FaceOfSprite(image->Sprite()) == value) {
            image->SetActive(false);
            return;
        }
    }
}

// ---- choosing -----------------------------------------------------------------------

void GameManager::Action_MovePlayer(int index) {
    if (MoveInProgress || m_results_shown || index < 0 || index > 3) {
        return;
    }
    const int seat = rules.CurrentTurn;
    UIActivatedPlayer = index;
    Log("Current Turn" + std::to_string(seat) + " Player " + std::to_string(index));
    if (rules.DiceArray.size() > 1) {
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
    DeActiveSeat(seat);
    HidePopup();
    const int value = rules.DiceArray[0];
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(index, value));
    CloseReminingDice(value, seat);
}

void GameManager::OpenValuePopup(int index) {
    const int seat = rules.CurrentTurn;
    const Player& token = rules.Game[seat].Player[index];
    engine::Button* node = m_tokens[seat][index].node;
    if (ValueSelectionPanel == nullptr || node == nullptr) {
        return;
    }
    const engine::Vec2 world = node->WorldPosition();
    ValueSelectionPanel->SetWorldPosition({world.x, world.y + kPopupLift});
    const int shown = static_cast<int>(rules.DiceArray.size());
    for (int k = 0; k < 3; ++k) {
        engine::Button* b = dbuttons[k];
        if (b == nullptr) {
            continue;
        }
        if (k >= shown) {
            b->SetActive(false);
            continue;
        }
        const int value = rules.DiceArray[k];
        b->SetActive(true);
        b->SetLocalPosition({(k - (shown - 1) / 2.0f) * 130, 12});
        if (auto* label = b->FindAs<engine::Text>("DButtonText_" + std::to_string(k))) {
            label->SetText(std::to_string(value));
        }
        b->SetInteractable(token.IsWalk(value));
        b->SetSprite(token.IsWalk(value) ? "match/value_button" : "match/value_button_off");
        b->RemoveAllOnClick();
        b->AddOnClick([this, value] { Action_DButton_Move(value); });
    }
    // The handles mark the ends of the buttons that are shown.
    const float half = shown * 65.0f + 20;
    if (leftHandle != nullptr) {
        leftHandle->SetLocalPosition({-half, 0});
    }
    if (rightHandle != nullptr) {
        rightHandle->SetLocalPosition({half, 0});
    }
    if (auto* bg = valueSelectionContainer != nullptr ? valueSelectionContainer->Find("PopupBg") : nullptr) {
        bg->SetSize({2 * half, 160});
    }
    AdjustValueContainerPopup();
    ValueSelectionPanel->SetActive(true);
}

void GameManager::AdjustValueContainerPopup() {
    if (valueSelectionContainer == nullptr || leftHandle == nullptr || rightHandle == nullptr) {
        return;
    }
    valueSelectionContainer->SetLocalPosition({0, 0});
    const float left = leftHandle->WorldPosition().x;
    if (left < minScreenX) {
        const engine::Vec2 p = valueSelectionContainer->LocalPosition();
        valueSelectionContainer->SetLocalPosition({p.x + (minScreenX - left), p.y});
    }
    const float right = rightHandle->WorldPosition().x;
    if (right > maxScreenX) {
        const engine::Vec2 p = valueSelectionContainer->LocalPosition();
        valueSelectionContainer->SetLocalPosition({p.x - (right - maxScreenX), p.y});
    }
}

void GameManager::HidePopup() {
    for (engine::Button* b : dbuttons) {
        if (b != nullptr) {
            b->SetActive(false);
        }
    }
    if (ValueSelectionPanel != nullptr) {
        ValueSelectionPanel->SetActive(false);
    }
}

void GameManager::Action_DButton_Move(int value) {
    if (MoveInProgress || m_results_shown) {
        return;
    }
    const int seat = rules.CurrentTurn;
    Log("values: " + std::to_string(value));
    HidePopup();
    DeActiveSeat(seat);
    m_move = m_scheduler.StartRoutine(*m_turn_owner, MovePlayerAuto(UIActivatedPlayer, value));
    CloseReminingDice(value, seat);
}

// ---- moving -------------------------------------------------------------------------

engine::Routine GameManager::MovePlayerAuto(int index, int value) {
    const int seat = rules.CurrentTurn;
    std::optional<MoveResult> move = rules.ApplyMove(seat, index, value);
    if (!move) {
        co_await Wait(1);
        co_return;
    }
    if (move->left_base) {
        co_await LeaveBase(*move);
        co_await Wait(0.1);
        AfterMoveCheck();
        co_await Wait(1);
        co_return;
    }
    co_await WalkToken(*move, Mover::Person);
    co_await Wait(1);
}

engine::Routine GameManager::LeaveBase(MoveResult move) {
    // Nothing may skip the turn while the token is on its way out.
    MoveInProgress = true;
    const int square = SquareOf(move.seat, 0);
    engine::Button* node = m_tokens[move.seat][move.token].node;
    if (node != nullptr) {
        // The base containers and the squares share the board's space.
        m_tweens.MoveLocal(*node, BoardView::SquarePosition(square), 1.0);
    }
    co_await Wait(1);
    m_squares[square].tokens.push_back(
        {static_cast<std::int8_t>(move.seat), static_cast<std::int8_t>(move.token)});
    if (node != nullptr && m_squares[square].node != nullptr) {
        auto owned = node->Parent()->Detach(node);
        m_squares[square].node->AddChild(std::move(owned));
    }
    LayoutSquare(square);
    MoveInProgress = false;
}

engine::Routine GameManager::WalkToken(MoveResult move, Mover mover) {
    MoveInProgress = true;
    engine::Button* node = m_tokens[move.seat][move.token].node;
    TakeOffSquare(move.seat, move.token);
    LiftToTopUI(move.seat, move.token);
    if (node != nullptr) {
        node->SetScale({1, 1});
    }
    for (int i = move.from; i <= move.to; ++i) {
        if (node != nullptr) {
            const engine::Vec2 p = SquarePos(move.seat, i);
            m_tweens.MoveLocal(*node, {p.x, p.y + BoardView::kHopLift}, 0.1);
        }
        if (m_sound != nullptr) {
            m_sound->PlayPlayerMove();
        }
        co_await Wait(0.12);
    }
    PutOnSquare(move.seat, move.token, SquareOf(move.seat, move.to));
    if (move.victim) {
        const Victim victim = *move.victim;
        Log("Intersact");
        if (m_sound != nullptr) {
            if (mover == Mover::Computer) {
                m_sound->PlayOhNo();
            }
            m_sound->PlayPlayerKill();
        }
        TakeOffSquare(victim.seat, victim.token);
        LiftToTopUI(victim.seat, victim.token);
        engine::Button* victim_node = m_tokens[victim.seat][victim.token].node;
        for (int j = victim.from; j >= 0; --j) {
            if (victim_node != nullptr) {
                m_tweens.Kill(*victim_node);
                victim_node->SetLocalPosition(SquarePos(victim.seat, j));
            }
            co_await Wait(0.07);
        }
        co_await Wait(0.2);
        SetMeAsStart(victim.seat, victim.token);
    }
    if (move.reached_home) {
        UIPlayer[move.seat].PlayHomeParticle();
        if (m_sound != nullptr) {
            m_sound->PlayHome();
        }
        co_await Wait(1);
        if (m_sound != nullptr) {
            m_sound->Play6Dice1();
        }
    }
    MoveInProgress = false;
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
    if (!rules.DiceArray.empty() && rules.HasUsableValue(rules.CurrentTurn)) {
        Log("More Dice");
        m_dice = m_scheduler.StartRoutine(*m_turn_owner, DiceAction(0, true));
        return;
    }
    GetActiveTurn();
}

// ---- the computer -------------------------------------------------------------------

engine::Routine GameManager::AIDICEMove(int id) {
    co_await Wait(2);
    rules.BeginRolling();
    co_await Wait(0.5);
    for (;;) {
        int value = 0;
        const RollOutcome outcome = rules.Roll(&value);
        if (outcome == RollOutcome::Refused) {
            break;
        }
        co_await RollAnimation(id, value);
        const int n = rules.DICECOUNTER;
        if (outcome == RollOutcome::Forfeit) {
            if (m_sound != nullptr) {
                m_sound->PlayYouMissIt();
            }
            co_await Wait(2);
            rules.DiceArray.clear();
            rules.DiceValue = 0;
            UIPlayer[id].HideDiceHistory();
            GetActiveTurn();
            co_return;
        }
        if (outcome != RollOutcome::RollAgain) {
            break;
        }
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
        const AiDecision decision = ComputerOpponent::ChooseMove(rules, index);
        if (decision.step == AiStep::Drop) {
            CloseReminingDice(decision.value, index);
            rules.DropValue(decision.value);
        } else if (decision.step != AiStep::None) {
            CloseReminingDice(decision.value, index);
            std::optional<MoveResult> move = rules.ApplyMove(index, decision.token, decision.value);
            if (move && move->left_base) {
                co_await LeaveBase(*move);
                co_await Wait(0.1);
            } else if (move) {
                co_await WalkToken(*move, Mover::Computer);
            } else {
                // A choice the rules refuse would loop for ever; drop its value instead.
                rules.DropValue(decision.value);
            }
        }
        Log("Move Check Sucess");
        if (WinCheck()) {
            StopTurnClock();
            co_return;
        }
        if (rules.DiceArray.empty()) {
            break;
        }
        const int pairs = rules.CountUsablePairs(index);
        Log("CanMoveCounter " + std::to_string(pairs));
        if (pairs == 0) {
            rules.DiceArray.clear();
            break;
        }
    }
    GetActiveTurn();
}

} // namespace vexo::match
