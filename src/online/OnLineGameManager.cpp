/*
 * Drives one online table from the first join request to the results screen. The constructor finds
 * the scene's nodes, subscribes to the socket and starts StartSequence, which sends one kind of
 * join; the answer fills rootObject, fixes the local seat and opens the waiting screen. After
 * startGame the server leads: its roll and move prompts set CurrentTurn and DiceArray and restart
 * the clock, while local taps are sent first and drawn once acknowledged. Moves change the model
 * in Game and rootObject at once, and m_view draws them afterwards, with m_animating keeping token
 * lists off tokens still being drawn. Work of one turn runs under m_turn_owner, everything else
 * under m_alive. After a lost link the rejoin answer rebuilds the same state.
 */
#include "online/OnLineGameManager.h"

#include "engine/Button.h"
#include "engine/Device.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "match/Board.h"
#include "match/EmojiAnimation.h"
#include "match/MatchLayout.h"
#include "match/Seating.h"
#include "match/SoundManager.h"
#include "online/OnlineMatchLayout.h"
#include "online/WinLossScreen.h"
#include "shell/AddressWatch.h"
#include "shell/GameDefaults.h"
#include "shell/TitleScreen.h"
#include "ui/Overlays.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <memory>

namespace vexo::online {

namespace {

using engine::Wait;
using net::Json;
using shell::TitleScreen;

constexpr const char* kTag = "online: ";
constexpr const char* kJoinTimeOutText = "Table join time out please try again";
// The exit panel starts with this text from StartSequence. Action_Open_Exit chooses again each
// time the panel opens: this one for a single paid place, the next one when RandomWinners is above
// one.
constexpr const char* kQuitText = "Your Opponent will win the game if you quit.";
constexpr const char* kQuitWinnersText = "Your winning amount will be created once game finished.";
// Leaving before the game starts: the fee is charged only when it starts.
constexpr const char* kQuitWaitingText = "The game has not started yet: leaving now costs nothing.";
// An empty seat on the waiting screen.
constexpr const char* kWaitingSeatText = "Waiting\u2026";
// A token sent to base at a rejoin or a token list stands at this size.
constexpr engine::Vec2 kBaseTokenSize{101, 138};
// The constructor looks for this node. A scene without it gets no results object, and
// ShowOnlineResults then returns without drawing anything.
constexpr const char* kResultsScreen = "WinLossScreen";
constexpr const char* kReconnectingTitle = "Reconnecting...";
constexpr const char* kReconnectingLine =
    "Your internet connection is not stable, please make sure that your internet is working while we "
    "are trying to reconnect you to the game.";
// A count of unanswered pings that keeps the status Off until a ping is answered.
constexpr int kNoAnswerPingCount = 1000;
constexpr const char* kLostAllLivesText = "Your left the game due to lose your all life";
// Said under the notice of a lost seat, which stays in the menu until the player dismisses it.
constexpr const char* kSeatLostLine = "Your seat at this table is lost. The entry fee stays in the pot.";
// The full clock of a fresh roll or move step. A rejoin starts the clock with the seconds in the
// server's record instead.
constexpr int kTurnSeconds = 30;
// A turn holds at most three values (two sixes and the value after them).
constexpr std::size_t kMaxTurnValues = 3;
// The local roll and the other seats' rolls, and how tokens travel online.
constexpr double kDicePunchSeconds = 0.5;
// One frame fewer than the other seats' rolls: LocalDiceAnimation waits one yieldDelay before it
// asks for its frames, while OtherDiceAnimation asks for them straight after the punch.
constexpr int kLocalRollingFrames = 14;
constexpr int kOtherRollingFrames = 15;
constexpr double kLocalLeaveSeconds = 0.3;
constexpr double kRemoteLeaveSeconds = 0.2;
constexpr double kRemoteMovePause = 0.3;
// The pause before the only movable token is acted on, so the player sees the roll before the
// board changes by itself.
constexpr double kAutoMoveDelay = 0.5;
// Counted from the acknowledgement of a move chosen in the value popup to the check for values
// that are still left to play.
constexpr double kSkipCheckDelay = 1.5;
constexpr match::WalkTiming kLocalWalk{0.08, 0.09, match::LastHopSound::No};
constexpr match::WalkTiming kRemoteWalk{0.1, 0.11, match::LastHopSound::Yes};
constexpr match::WalkBackTiming kKilledWalkBack{0.03, 0.1};

// The join payload carries its flags as text, like the numbers beside them, so a JSON boolean
// would break the pattern of the other fields.
const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

// Pads to two digits: 7 gives "07" and 12 stays "12". The value must not be negative, since -5
// would come out as "0-5"; WaitClockText clamps before it calls.
std::string TwoDigitText(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

// Minutes and seconds of a wait: 125 gives 125 / 60 = 2 and 125 % 60 = 5, so "02:05". Anything
// below zero shows "00:00", and the minutes are not folded into hours, so 3600 shows "60:00".
std::string WaitClockText(int seconds) {
    const int shown = std::max(seconds, 0);
    return TwoDigitText(shown / 60) + ":" + TwoDigitText(shown % 60);
}

// Builds the sprite names of each emoji, with frames counted from 0. An emoji's position in this
// list is the emoji_index that Action_Emoji_Send sends and ShowEmoji looks up, so a new order
// would show a different picture for the same index.
std::vector<OnlinePlayClasses::Emoji> DefaultEmojis() {
    std::vector<OnlinePlayClasses::Emoji> set;
    for (int k = 0; k < kEmojiCount; ++k) {
        OnlinePlayClasses::Emoji emoji;
        for (int f = 0; f < kEmojiFrames[k]; ++f) {
            emoji.sprites.push_back(std::string("match/emoji/") + kEmojiNames[k] + "_" + std::to_string(f));
        }
        set.push_back(std::move(emoji));
    }
    return set;
}

// The order of the steps matters. Nodes are found before the socket handlers are registered,
// because the handlers write to them, and the two network services get their defaults before
// StartWatches, because CurrentIPv6 and NetworkReachable call them without a test. The join
// sequence starts after the board has been hidden.
OnLineGameManager::OnLineGameManager(engine::MainLoop& loop, engine::TweenManager& tweens,
                                     engine::Node& scene, match::SoundManager* sound,
                                     net::ISocketIoClient& socket, OnlineMatchServices services)
    : Emojis(DefaultEmojis())
    , m_loop(loop)
    , m_scheduler(loop.Scheduler())
    , m_tweens(tweens)
    , m_sound(sound)
    , m_socket(socket)
    , m_services(std::move(services))
    , m_view(loop, tweens, scene, sound) {
    m_view.base_token_size = kBaseTokenSize;
    // The clock's digits keep the layout's colour while time remains.
    if (const engine::Text* digits = m_view.UIPlayer[0].Timertext) {
        TimerColor = digits->GetColor();
    }
    // DiceThrow counts seats from one, so a tap on the view's seat 2 is passed on as 3 and turned
    // back into 2 there.
    m_view.on_dice_tap = [this](int seat) { DiceThrow(seat + 1); };
    // Taps on another seat's token end here; Action_MovePlayer takes only a token index and
    // assumes the local seat.
    m_view.on_token_tap = [this](int seat, int token) {
        if (seat == LOCALPLAYERID) {
            Action_MovePlayer(token);
        }
    };
    m_view.on_value_tap = [this](int value) { Action_DButton_Move(value); };
    FindNodes(scene);
    BindButtons(scene);
    // The screen gets the sound pointer by value for stopping the clock's ticking, and its way out
    // goes through the guard, so pressing it after this object is gone does nothing.
    if (scene.Find(kResultsScreen) != nullptr) {
        m_results = std::make_unique<WinLossScreen>(
            scene,
            [sound] {
                if (sound != nullptr) {
                    sound->TimerSoundoff();
                }
            },
            m_alive.Guard([this] { Action_Exit_Home(); }));
    }
    loop.OnFrame(m_alive, [this](const engine::FrameInfo&) { UpdateTimerModeClock(); });
    OnEnable();
    // Both are looked at every frame: kept between the kernel's reports of address and link changes.
    if (!m_services.ipv6_address) {
        // The watcher is held by a shared pointer inside the callable: it lives as long as the
        // callable does, and a copy of the callable reads the same watcher instead of opening
        // another.
        m_services.ipv6_address = [watched = std::make_shared<shell::WatchedAddress>()] {
            return watched->Current();
        };
    }
    if (!m_services.network_reachable) {
        m_services.network_reachable =
            [watched = std::make_shared<shell::WatchedValue<bool>>(
                 [] { return engine::CurrentReachability() != engine::Reachability::NotReachable; },
                 shell::OpenAddressNewsSocket)] { return watched->Current(); };
    }
    // Until the join answer seats the player, the board is neutral: no seat panels and no
    // tokens, which would show in the board's default colours whatever the table turns out to be.
    for (int s = 0; s < match::kSeatCount; ++s) {
        m_view.ShowSeatPanel(s, false);
        m_view.ShowSeatTokens(s, false);
    }
    m_scheduler.StartRoutine(m_alive, StartSequence());
    // These may start before any join. PingRoutine idles until IsJoinSuccess is set, and
    // CheckInternetRoutine only notes the current address until then.
    StartWatches();
}

OnLineGameManager::~OnLineGameManager() {
    // Leaving the table mid-turn must not leave the clock ticking over the next scene.
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
    // Ends the routines of the current turn before the socket handlers are removed, so nothing of
    // the turn runs on while the object is being taken apart.
    m_turn_owner.reset();
    OnDisable();
}

// ---- enabling and listeners -----------------------------------------------------------

void OnLineGameManager::OnEnable() {
    // The latest table to be enabled becomes the shared instance. OnDisable relies on this when it
    // decides whether the pointer is still its own to clear.
    Instance = this;
    SubscribeEvent();
}

void OnLineGameManager::OnDisable() {
    UnSubscribeEvent();
    // If a new table was enabled before this one is torn down, Instance already points to the new
    // one and must be left alone.
    if (Instance == this) {
        Instance = nullptr;
    }
}

// Registers the handlers once. Without the early return a second call would register each handler
// again, and each event would then be handled twice: a roll recorded two times, a life deducted
// two times.
void OnLineGameManager::SubscribeEvent() {
    if (Subscribed()) {
        return;
    }
    using Handler = void (OnLineGameManager::*)(const net::SocketIoEvent&);
    // Turns a member function into a guarded handler and keeps its id. The guard matters for an
    // event delivered after this object is gone, and the id is what UnSubscribeEvent needs to
    // remove the handler again.
    const auto on = [this](const char* name, Handler handler) {
        m_handlers.push_back(m_socket.On(
            name, m_alive.Guard([this, handler](const net::SocketIoEvent& e) { (this->*handler)(e); })));
    };
    on("connect", &OnLineGameManager::connect);
    m_handlers.push_back(m_socket.On("connect_error", m_alive.Guard([this](const net::SocketIoEvent& e) {
        Log(std::string("connect_error ") + net::JsonText(e.Payload()));
    })));
    on("disconnect", &OnLineGameManager::disconnect);
    on("playerJoin", &OnLineGameManager::OnplayerJoin);
    on("playerLeft", &OnLineGameManager::OnplayerLeft);
    on("startGame", &OnLineGameManager::OnstartGame);
    on("make_diceroll", &OnLineGameManager::NewOnMakeDiceRoll);
    on("dice_rolled", &OnLineGameManager::NewOnDiceRolled);
    on("make_move", &OnLineGameManager::NewOnMakeMove);
    on("move_made", &OnLineGameManager::NewOnMoveMade);
    on("token_killed", &OnLineGameManager::Ontoken_killed);
    on("complete_turn", &OnLineGameManager::Oncomplete_turn);
    on("end_game", &OnLineGameManager::Onend_game);
    on("received_emoji", &OnLineGameManager::Onreceived_emoji);
    on("life_deduct", &OnLineGameManager::Onlife_deduct);
    on("tokenList", &OnLineGameManager::OnTokenListReceived);
    on("pong", &OnLineGameManager::OnPongReceived);
    on("knock_knock", &OnLineGameManager::OnKnock_Knock);
    on("startGameAbort", &OnLineGameManager::OnGameAbort);
}

// Clearing the list after the loop keeps an id from being handed to Off a second time when this
// runs again.
void OnLineGameManager::UnSubscribeEvent() {
    for (const net::ISocketIoClient::HandlerId id : m_handlers) {
        m_socket.Off(id);
    }
    m_handlers.clear();
}

// ---- scene nodes ------------------------------------------------------------------------

void OnLineGameManager::FindNodes(engine::Node& scene) {
    // A scene may lack some of these nodes, in which case the pointer stays null; the code that
    // uses them tests for null instead of relying on the layout.
    JoinWaitScreen = scene.Find(names::kJoinWaitScreen);
    txtroomcode = scene.FindAs<engine::Text>(names::kTxtRoomCode);
    txtRoomAmount = scene.FindAs<engine::Text>(names::kTxtRoomAmount);
    txtjoincode = scene.FindAs<engine::Text>(names::kTxtJoinCode);
    txtjoinamount = scene.FindAs<engine::Text>(names::kTxtJoinAmount);
    txtWaitJoinTime = scene.FindAs<engine::Text>(names::kTxtWaitJoinTime);
    joinWaitTime = scene.FindAs<engine::Image>(names::kJoinWaitTime);
    JoinfaliedUI = scene.Find(names::kJoinFailedUI);
    txtJoinfaliedInfo = scene.FindAs<engine::Text>(names::kTxtJoinFailedInfo);
    QuitMessage = scene.FindAs<engine::Text>(names::kQuitMessage);
    EmojiUI = scene.Find(names::kEmojiUI);
    EmojiTemplate = scene.FindAs<engine::Image>(names::kEmojiTemplate);
    EmojiParent = scene.Find(names::kEmojiParent);
    timerModeUi = scene.Find(names::kTimerModeUi);
    timerText = scene.FindAs<engine::Text>(names::kTimerText);
    SkipButton = scene.Find(match::names::kSkip);
    LogInfo = scene.FindAs<engine::Text>(names::kLogInfo);
    // The numbered nodes are stored in screen order here. SetMySeat later turns the join cards,
    // the searching animations and the emoji anchors so that their index is the server's seat. The
    // score texts are not turned there; timer mode swaps two of them for a player on seat 2.
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        joinProfiles[k].Parent = scene.Find(names::kJoinProfile + n);
        joinProfiles[k].profilepic = scene.FindAs<engine::Image>(names::kJoinProfilePic + n);
        joinProfiles[k].txtname = scene.FindAs<engine::Text>(names::kJoinProfileName + n);
        JoinPLayers[k] = scene.Find(names::kJoinPlayers + n);
        playerScores[k] = scene.FindAs<engine::Text>(names::kPlayerScore + n);
        EmojiPos[k] = scene.Find(names::kEmojiPos + n);
    }
}

void OnLineGameManager::BindButtons(engine::Node& scene) {
    // The nodes may outlive this controller: every listener is dropped once it is gone.
    const auto bind = [&scene, this](const std::string& name, std::function<void()> action) {
        if (auto* button = scene.FindAs<engine::Button>(name)) {
            button->AddOnClick(m_alive.Guard(std::move(action)));
        }
    };
    bind(match::names::kBack, [this] { Action_Open_Exit(); });
    bind(match::names::kExitYes, [this] { Action_Exit_Yes(); });
    bind(match::names::kExitNo, [this] { Action_Close_Exit(); });
    bind(names::kJoinFailedHome, [this] { Action_Exit_Home(); });
    bind(names::kJoinFailedTryCode, [this] { Action_Try_Another_Code(); });
    bind(match::names::kSkip, [this] { Action_Skip(); });
    bind(names::kEmojiOpen, [this] { Action_Emoji_Open(); });
    bind(names::kEmojiClose, [this] { Action_Emoji_Close(); });
    for (int k = 0; k < kEmojiCount; ++k) {
        // The index is captured by value; a reference to the loop variable would be dangling by
        // the time the button is clicked.
        bind(names::kEmojiButton + std::to_string(k), [this, k] { Action_Emoji_Send(k); });
    }
}

// ---- small services ------------------------------------------------------------------------

void OnLineGameManager::Log(std::string line) {
    // The tag goes in before the line is given out, so the log service and m_log hold the same
    // text. The service gets it first, because storing it moves the string away.
    line.insert(0, kTag);
    if (m_services.log) {
        m_services.log(line);
    }
    m_log.push_back(std::move(line));
}

// Adds one line per event to the on-screen log, which keeps growing for as long as the table is
// open. It does nothing in a scene without the log text.
void OnLineGameManager::AppendLogInfo(const std::string& name, const Json& payload) {
    if (LogInfo == nullptr) {
        return;
    }
    LogInfo->SetText(LogInfo->GetText() + name + " " + net::JsonText(payload) + "\n");
}

void OnLineGameManager::Toast(const std::string& text) {
    if (m_services.overlays != nullptr) {
        m_services.overlays->Toast(text);
    }
}

void OnLineGameManager::ShowHud(const std::string& text) {
    if (m_services.overlays != nullptr) {
        m_services.overlays->ShowHud(text);
    }
}

void OnLineGameManager::HudHide() {
    if (m_services.overlays != nullptr) {
        m_services.overlays->HudHide();
    }
}

void OnLineGameManager::TapSound() {
    if (m_sound != nullptr) {
        m_sound->PlayTapSound();
    }
}

void OnLineGameManager::LoadScene(int scene) {
    if (m_services.load_scene) {
        m_services.load_scene(scene);
    }
}

// An empty address leaves the picture that is already shown. The loader also gets this table's
// life token, so that it can tell whether the table still exists when the picture arrives.
void OnLineGameManager::LoadProfilePic(const std::string& url, engine::Image* picture) {
    if (picture == nullptr || url.empty() || !m_services.load_profile_pic) {
        return;
    }
    m_services.load_profile_pic(url, *picture, m_alive.Token());
}

// Read again for each payload instead of being kept, so a key that changes while the table is open
// is the one sent with the next request.
std::string OnLineGameManager::AuthKey() const {
    return m_services.auth_key ? m_services.auth_key() : std::string{};
}

// Tells whether an event belongs to the table in rootObject. The room is compared as text. An
// event without a readable room is logged and refused, while one for another room is refused
// silently, since that is no error.
bool OnLineGameManager::ForThisRoom(const std::string& handler, const Json& payload) {
    const net::Read<std::string> room = net::ReadStringField(payload, "room");
    if (!room) {
        Log(handler + ": " + room.Message());
        return false;
    }
    return *room == rootObject.table.room;
}

// Reads a seat and guarantees that it can index Game, the users and the view's seats: 0 up to
// kSeatCount - 1. With SeatText::Allowed a seat written as text is read too, which the roll and
// move broadcasts use. Callers only have to test for an empty result; the reason has been logged.
std::optional<int> OnLineGameManager::SeatField(const std::string& handler, const Json& payload,
                                                const char* key, SeatText text) {
    const net::Read<int> seat =
        text == SeatText::Allowed ? net::ReadLooseInt32(payload, key) : net::ReadIntField(payload, key);
    if (!seat) {
        Log(handler + ": " + seat.Message());
        return std::nullopt;
    }
    if (*seat < 0 || *seat >= match::kSeatCount) {
        Log(handler + ": no seat " + std::to_string(*seat));
        return std::nullopt;
    }
    return *seat;
}

// ---- opening and joining --------------------------------------------------------------------

engine::Routine OnLineGameManager::StartSequence() {
    co_await Wait(0.2);
    if (QuitMessage != nullptr) {
        QuitMessage->SetText(kQuitText);
    }
    // Puts each seat into a neutral state before the join is sent: no token offered, full lives
    // and no dice that reacts to a tap.
    for (int s = 0; s < match::kSeatCount; ++s) {
        m_view.DeActiveSeat(s);
        Game[s].Life = match::MAXLIFE;
        m_view.SetDiceTappable(s, false);
    }
    co_await Wait(2);
    // Tested before the mode flags, because a player who still holds a seat must get it back
    // instead of being entered at a second table, whatever the lobby last chose.
    if (TitleScreen::AlreadyJoined) {
        OnSceneReloadJoinPreviousGame();
        co_return;
    }
    // Both modes go through one event; the payload's IsTimerMode tells them apart.
    if (TitleScreen::ISCounerMode || TitleScreen::IsTimerMode) {
        JoinCounterTable();
        co_return;
    }
    if (TitleScreen::ISRandomJoin) {
        co_await Wait(1);
        JoinPublicTabel();
        co_return;
    }
    JoinTable();
}

// Joins a private room by its code. The colour goes along as text, and a refusal of this kind of
// join is the one that offers another code.
void OnLineGameManager::JoinTable() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    payload["room"] = TitleScreen::RoomCode;
    payload["color"] = std::to_string(TitleScreen::LocalColor);
    EmitJoin(JoinKind::Private, std::move(payload));
}

// Joins any table that fits the chosen player count, winner count and fee. The numbers travel as
// text, so a fee of 50 is sent as "50".
void OnLineGameManager::JoinPublicTabel() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    payload["no_of_players"] = std::to_string(TitleScreen::RandomJoinPlayer);
    payload["no_of_winners"] = std::to_string(TitleScreen::RandomWinners);
    payload["room_fee"] = std::to_string(TitleScreen::RandomJoinAmount);
    // A tournament table is joined like a public one; the tournament's id tells the server
    // that the fields above are left over and no cash table may take the player.
    if (TitleScreen::GameMode == TitleScreen::GAMEMODE::TOURNAMENT) {
        payload["tournament_id"] = TitleScreen::TournamentID;
    }
    EmitJoin(JoinKind::Public, std::move(payload));
}

// In timer mode the clock panel is switched on before the answer arrives; its digits stay
// untouched until InBetWeen sets canStartTimer.
void OnLineGameManager::JoinCounterTable() {
    if (TitleScreen::IsTimerMode && timerModeUi != nullptr) {
        timerModeUi->SetActive(true);
    }
    Json payload = Json::object();
    payload["token"] = AuthKey();
    payload["no_of_players"] = std::to_string(TitleScreen::RandomJoinPlayer);
    payload["no_of_winners"] = std::to_string(TitleScreen::RandomWinners);
    payload["room_fee"] = std::to_string(TitleScreen::RandomJoinAmount);
    payload["IsTimerMode"] = TrueFalse(TitleScreen::IsTimerMode);
    EmitJoin(JoinKind::Counter, std::move(payload));
}

// The one way a first join leaves. It restarts the answer watch before sending, so an earlier
// watch cannot report a failure for this attempt, and passes the kind along to the answer handler.
void OnLineGameManager::EmitJoin(JoinKind kind, Json payload) {
    // Indexed by the numeric value of JoinKind, so the names must stay in the order of that enum.
    static constexpr const char* kEvent[] = {"joinTable", "joinPublicTabel", "joinCounterTable"};
    const char* name = kEvent[static_cast<int>(kind)];
    Log(std::string("emit ") + name);
    m_join_watch.Stop();
    m_join_watch = m_scheduler.StartRoutine(m_alive, JoinTimeOut());
    (void)Send(name, std::move(payload), m_alive.Guard([this, kind](const Json& args) {
        OnJoinAnswer(kind, net::FirstArgument(args));
    }));
}

engine::Routine OnLineGameManager::JoinTimeOut() {
    // The watch is not cancelled by an answer; it sleeps its full time and then looks at the flag
    // that an accepted join sets.
    co_await Wait(kJoinAnswerSeconds);
    if (IsJoinSuccess) {
        co_return;
    }
    Log("join answer timed out");
    HudHide();
    ShowJoinFailed(kJoinTimeOutText);
}

// The outcome is reported before the panel shows. ReportOutcome keeps only the first report, so an
// earlier outcome of this table is not replaced by the failure.
void OnLineGameManager::ShowJoinFailed(const std::string& text) {
    ReportLeft(TableOutcome::Kind::JoinFailed, text);
    if (txtJoinfaliedInfo != nullptr) {
        txtJoinfaliedInfo->SetText(text);
    }
    if (JoinfaliedUI != nullptr) {
        JoinfaliedUI->SetActive(true);
    }
}

// The code shows once, in the "Room code" line; the figures are labelled in the line under it
// (the pot, every seat's fee, is not the prize, which is the pot less the house's share).
void OnLineGameManager::ShowRoomStake(const OnlinePlayClasses::Table& /*table*/) {
    if (txtroomcode != nullptr) {
        txtroomcode->SetText("");
    }
    if (txtRoomAmount != nullptr) {
        txtRoomAmount->SetText("");
    }
}

// With a fee of 50 and a prize of 90 the line reads "Entry 50 · Prize 90"; without a known prize
// it stops after "Entry 50".
std::string OnLineGameManager::StakeLine(int fee, std::optional<std::int64_t> prize) {
    std::string line = "Entry " + std::to_string(fee);
    if (prize) {
        line += " \u00b7 Prize " + std::to_string(*prize);
    }
    return line;
}

void OnLineGameManager::ShowRoomCode(const OnlinePlayClasses::Table& table) {
    if (txtjoincode != nullptr) {
        txtjoincode->SetText("Room code : " + table.room);
    }
    // Kept as a number as well, for OnGameAbort, which compares rooms as integers. A room that is
    // not a decimal number leaves this empty, and aborts are then not matched to this table.
    roomCode = net::ParseDecimalInteger(table.room);
    if (txtjoinamount != nullptr) {
        txtjoinamount->SetText(StakeLine(table.room_fee, std::nullopt));
    }
    AskPrize(table);
}

// The prize is the server's to tell (its share of the pot is not known here): the paid places
// of this table summed. Without an answer the line keeps the entry fee alone.
void OnLineGameManager::AskPrize(const OnlinePlayClasses::Table& table) {
    // The record may carry no winner count, and a pool with zero paid places would have no prize,
    // so at least one place is asked for.
    const int winners = std::max(table.no_of_Winners, 1);
    Json payload = {{"no_of_players", std::to_string(table.no_of_players)},
                    {"no_of_winners", std::to_string(winners)},
                    {"room_fee", std::to_string(table.room_fee)}};
    // Copied, because rootObject may be replaced by a later record before the answer arrives.
    const int fee = table.room_fee;
    (void)Send("prize_pool", std::move(payload), m_alive.Guard([this, fee](const Json& args) {
        const Json& answer = net::FirstArgument(args);
        const Json* data = net::FindMember(answer, "data");
        const Json* pool = data != nullptr ? net::FindMember(*data, "pool") : nullptr;
        if (pool == nullptr || !pool->is_array() || pool->empty()) {
            Log("prize_pool: no pool in " + net::JsonText(answer));
            return;
        }
        std::int64_t prize = 0;
        // Adds up the paid places: 120 and 60 make a prize of 180. One unreadable or negative
        // amount drops the whole sum, because a partial total would show a prize that is too
        // small.
        for (const Json& place : *pool) {
            const auto amount = net::ReadNumberField(place, "amount");
            if (!amount || *amount < 0) {
                Log("prize_pool: unreadable place in " + net::JsonText(answer));
                return;
            }
            prize += *amount;
        }
        // An answer that comes after the start is left out; the line belongs to the waiting
        // screen.
        if (txtjoinamount != nullptr && !ISGameStarted) {
            txtjoinamount->SetText(StakeLine(fee, prize));
        }
    }));
}

// Handles the answer to a first join: 0 is a refusal with a message, 1 carries the table, and any
// other status is ignored. On success the order counts. The seat and the player count are set
// before SetMySeat, which turns the board by them, and SetMySeat runs before SetPlayerUI, which
// writes by server seat.
void OnLineGameManager::OnJoinAnswer(JoinKind kind, const Json& answer) {
    Log("join answer " + net::JsonText(answer));
    const net::Read<int> status = net::ReadIntField(answer, "status");
    if (!status) {
        Log("join answer: " + status.Message());
        return;
    }
    if (*status == 0) {
        HudHide();
        const net::Read<std::string> message = net::ReadStringField(answer, "message");
        ShowJoinFailed(message.ValueOr(""));
        // A refused room code: the player may have mistyped it.
        ShowTryAnotherCode(kind == JoinKind::Private);
        return;
    }
    if (*status != 1) {
        return;
    }
    // The record is read before the join counts as answered: an unreadable answer leaves the
    // answer watch to tell the player.
    net::Read<OnlinePlayClasses::RootObject> record =
        OnlinePlayClasses::ReadRecord<OnlinePlayClasses::RootObject>(answer);
    if (!record) {
        Log("join answer: " + record.Message());
        return;
    }
    // The position becomes LOCALPLAYERID and indexes arrays from here on, so a value outside the
    // seats is refused before any state changes.
    if (record->position < 0 || record->position >= match::kSeatCount) {
        Log("join answer: no seat " + std::to_string(record->position));
        return;
    }
    IsJoinSuccess = true;
    rootObject = *record;
    const OnlinePlayClasses::Table& table = rootObject.table;
    ShowRoomStake(table);
    LOCALPLAYERID = rootObject.position;
    TitleScreen::NoOfPlayer = table.no_of_players;
    SetColors();
    SetMySeat();
    SetPlayerUI();
    ShowRoomCode(table);
    HudHide();
    if (JoinWaitScreen != nullptr) {
        JoinWaitScreen->SetActive(true);
    }
    // Must come after SetPlayerUI, which switches these same nodes off for each seat.
    StartAnimation();
    if (kind == JoinKind::Private && txtWaitJoinTime != nullptr) {
        txtWaitJoinTime->SetText("");
    }
    // The whole length of the wait is kept apart from the seconds left, so the ring shows the true
    // share after a late join: 30 seconds left of 120 would fill a quarter.
    const int total = kind == JoinKind::Private ? kPrivateWaitSeconds : kPublicWaitSeconds;
    // A record without a remaining time means that the wait begins now, so the full length is
    // used.
    if (rootObject.timerStart == 0) {
        rootObject.timerStart = total;
    }
    m_waiting.Stop();
    m_waiting = m_scheduler.StartRoutine(m_alive, WaitingTimeOut(rootObject.timerStart, total));
    // From here the Back key opens the exit panel; before it there is no seat to leave.
    ISSeated = true;
}

// Runs on each connect event and asks the server whether this session still sits at a table. A
// matching table is rejoined, any other answer with status 1 leads to the menu, and a refusal is
// only logged.
void OnLineGameManager::Join() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    (void)Send("join", std::move(payload), m_alive.Guard([this](const Json& args) {
        const Json& answer = net::FirstArgument(args);
        const net::Read<int> status = net::ReadIntField(answer, "status");
        if (!status || *status != 1) {
            Log("join (session) refused " + net::JsonText(answer));
            return;
        }
        // "joined" names the kind of table the player sits at (1 classic or private, 2
        // tournament, 3 counter or timer): only a table of this scene's kind is rejoined here.
        const net::Read<int> joined = net::ReadIntField(answer, "joined");
        // The scenes are numbered from 3 and the kinds from 1, so scene 3 goes with kind 1, scene
        // 4 with kind 2 and scene 5 with kind 3. A player whose seat is at another kind of table
        // must not be put back on this scene's board.
        if (joined && *joined >= 1 && *joined == m_services.table_scene - 2) {
            // The link has just proved itself, so the count that held the status Off is dropped
            // and PingRoutine can turn it On again.
            pingCount = 0;
            BackgroundJoinPreviousGame();
            return;
        }
        Log("join (session): no longer at a table");
        LoadScene(kMenuScene);
    }));
}

// ---- waiting ------------------------------------------------------------------------------------

engine::Routine OnLineGameManager::WaitingTimeOut(int seconds, int total_seconds) {
    // The guard on the total avoids a division by zero for a wait of no length.
    const auto fill = [total_seconds](int i) {
        return total_seconds > 0 ? static_cast<float>(i) / static_cast<float>(total_seconds) : 0.0f;
    };
    if (joinWaitTime != nullptr) {
        joinWaitTime->SetFillAmount(fill(seconds));
    }
    // Each number is written after its second has passed, so a wait of 3 shows 3, 2, 1 at
    // one-second steps and then ends. With zero seconds left the loop is skipped and the table is
    // left at once.
    for (int i = seconds; i > 0; --i) {
        co_await Wait(1);
        if (txtWaitJoinTime != nullptr) {
            txtWaitJoinTime->SetText(WaitClockText(i));
        }
        if (joinWaitTime != nullptr) {
            joinWaitTime->SetFillAmount(fill(i));
        }
    }
    // The start stops this routine: reaching here means nobody came in time.
    Log("waiting time over");
    ReportLeft(TableOutcome::Kind::WaitTimedOut, "");
    // Sent before the menu loads, while rootObject still names the room, so that the server is
    // told the seat is free.
    EmitLeaveTable();
    ShowHud("Loading...");
    LoadScene(kMenuScene);
}

void OnLineGameManager::StartAnimation() {
    for (engine::Node* searching : JoinPLayers) {
        if (searching != nullptr) {
            searching->SetActive(true);
        }
    }
}

void OnLineGameManager::StopAnimation() {
    for (engine::Node* searching : JoinPLayers) {
        if (searching != nullptr) {
            searching->SetActive(false);
        }
    }
}

// Nobody waits for the answer; it is only logged. The callers go on to load the menu straight
// away.
void OnLineGameManager::EmitLeaveTable() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    payload["room"] = rootObject.table.room;
    (void)Send("leaveTable", std::move(payload), m_alive.Guard([this](const Json& args) {
        Log("leaveTable answer " + net::JsonText(net::FirstArgument(args)));
    }));
}

// ---- seating ------------------------------------------------------------------------------------

void OnLineGameManager::SetColors() {
    MYCOLORID = TitleScreen::LocalColor;
    m_view.SetColors(MYCOLORID);
}

// Turns the board so that the local player sits at the near side. The arrays are rotated in place,
// so a second call on the same board would turn them again; a background rejoin over a board that
// is already seated therefore skips this method.
void OnLineGameManager::SetMySeat() {
    Log("Seat call");
    // The view rotates its tokens and panels; the cards, their searching animations and the
    // emoji anchors turn with them, so that index = server seat everywhere. The colours stay
    // with the screen positions they dressed.
    m_view.SetLocalSeat(LOCALPLAYERID);
    match::RotateForLocalSeat(joinProfiles, LOCALPLAYERID);
    match::RotateForLocalSeat(JoinPLayers, LOCALPLAYERID);
    match::RotateForLocalSeat(EmojiPos, LOCALPLAYERID);
    for (int s = 0; s < match::kSeatCount; ++s) {
        for (int k = 0; k < match::kTokensPerSeat; ++k) {
            Game[s].Player[k].PlayerID = s;
            Game[s].Player[k].MyOwnID = k;
        }
        m_view.ShowClockAtRest(s);
    }
    // Which seats take part depends on the player count and on the online seating rule. The result
    // decides the panels, the tokens, the join cards and ISAvailable, which SetPlayerUI reads
    // next.
    const std::array<bool, 4> plays = match::SeatsInPlay(TitleScreen::NoOfPlayer, match::TableKind::Online);
    for (int s = 0; s < match::kSeatCount; ++s) {
        Game[s].ISAvailable = plays[s];
        m_view.ShowSeatPanel(s, plays[s]);
        m_view.ShowSeatTokens(s, plays[s]);
        if (joinProfiles[s].Parent != nullptr) {
            joinProfiles[s].Parent->SetActive(plays[s]);
        }
        if (TitleScreen::IsTimerMode && playerScores[s] != nullptr) {
            playerScores[s]->SetActive(plays[s]);
        }
    }
    const auto& users = rootObject.table.users;
    for (int s = 0; s < match::kSeatCount; ++s) {
        // BaseTile::Leave is used because tokens in base already stand there on a fresh board;
        // only the ones on the track need placing.
        if (users[s].is_active && users[s].tokens) {
            PlaceSeatTokens(s, *users[s].tokens, BaseTile::Leave);
        }
    }
}

// Fills names and pictures by server seat. It needs ISAvailable from SetMySeat to tell an open
// seat, which shows the waiting text, from one that does not play at this table.
void OnLineGameManager::SetPlayerUI() {
    const auto& users = rootObject.table.users;
    for (int a = 0; a < match::kSeatCount; ++a) {
        m_view.SetPlayerName(a, users[a].name);
        if (joinProfiles[a].txtname != nullptr) {
            // A seat of this table that nobody has taken yet says so.
            const bool open = users[a].name.empty() && Game[a].ISAvailable;
            joinProfiles[a].txtname->SetText(open ? kWaitingSeatText : users[a].name);
        }
        LoadProfilePic(users[a].profile_pic, m_view.UIPlayer[a].ProfilePic);
        LoadProfilePic(users[a].profile_pic, joinProfiles[a].profilepic);
        if (JoinPLayers[a] != nullptr) {
            JoinPLayers[a]->SetActive(false);
        }
    }
}

// Brings one token to the tile the server lists. A negative tile means base: Leave ignores it,
// SendToBase resets the token and its model. A tile beyond the home index is treated as home, and
// a token there counts as finished.
void OnLineGameManager::PlaceToken(int seat, int token, int tile, BaseTile base) {
    // This is a count and not a flag, because a capture can begin while the token's own walk is
    // still being drawn; only when both are done may a list move it.
    if (m_animating[seat][token] > 0) {
        // A walk or a capture is drawing this token toward where the model already has it.
        return;
    }
    match::Player& player = Game[seat].Player[token];
    if (tile < 0) {
        if (base == BaseTile::Leave) {
            return;
        }
        m_view.TakeOffSquare(seat, token);
        m_view.LiftToTopUI(seat, token);
        m_view.SetMeAsStart(seat, token);
        player.Index = match::kInBase;
        player.IsActive = false;
        player.IsFinished = false;
        return;
    }
    const int index = std::min(tile, match::kHomeIndex);
    // A token listed on another square (a rejoin over a board in play) leaves it first.
    m_view.TakeOffSquare(seat, token);
    player.IsActive = true;
    player.Index = index;
    m_view.PutOnSquare(seat, token, index);
    player.IsFinished = index == match::kHomeIndex;
}

void OnLineGameManager::PlaceSeatTokens(int seat, const std::array<int, 4>& tiles, BaseTile base) {
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        PlaceToken(seat, k, tiles[k], base);
    }
}

void OnLineGameManager::HideSeat(int seat) {
    m_view.ShowSeatTokens(seat, false);
    m_view.ShowDice(seat, false);
    m_view.ShowSeatPanel(seat, false);
}

// Carries the seat states of a fresh record onto the board, at the start and after each rejoin.
// The first pass hides empty and left seats and places tokens and lives; the second marks seats
// that are out or have finished. It also lets the timer-mode clock begin to run.
void OnLineGameManager::InBetWeen() {
    canStartTimer = true;
    const auto& users = rootObject.table.users;
    for (int i = 0; i < match::kSeatCount; ++i) {
        if (TitleScreen::IsTimerMode && playerScores[i] != nullptr) {
            playerScores[i]->SetText("0");
        }
        if (!users[i].is_active || users[i].is_left) {
            HideSeat(i);
            continue;
        }
        if (users[i].tokens) {
            PlaceSeatTokens(i, *users[i].tokens, BaseTile::SendToBase);
        }
        Game[i].Life = users[i].life;
        m_view.SetLife(i, users[i].life);
    }
    for (int j = 0; j < match::kSeatCount; ++j) {
        const OnlinePlayClasses::User& user = users[j];
        const int last_tile = user.tokens ? (*user.tokens)[3] : match::kInBase;
        if (user.is_left && user.is_done && last_tile < match::kHomeIndex) {
            m_view.ShowLeftBadge(j);
            Game[j].ISAvailable = false;
            m_view.SetTimerText(j, "");
            m_view.ShowDice(j, false);
            continue;
        }
        // A seat with one of these ranks has finished: it keeps its badge and gets neither dice
        // nor timer digits.
        if (user.rank == 1 || user.rank == 2) {
            Game[j].ISWin = true;
            m_view.ShowRankBadge(j, user.rank);
            m_view.SetTimerText(j, "");
            m_view.ShowDice(j, false);
        }
    }
}

// Puts the server's token list on the board. Entries are matched to seats by user id, so their
// order does not matter, and a seat without an entry keeps its tokens. The result is false only
// when there is no list at all; single bad entries are logged and skipped.
bool OnLineGameManager::SetTokens(const Json& node) {
    const Json* list = net::FindMember(node, "tokens");
    if (list == nullptr || !list->is_array()) {
        Log("SetTokens: no token list");
        return false;
    }
    std::vector<TokenData> read;
    for (const Json& entry : *list) {
        TokenData data;
        const net::Read<std::string> user = net::ReadStringField(entry, "user_id");
        const Json* tiles = net::FindMember(entry, "tokens");
        // One entry that cannot be read leaves that seat's tokens where they are; the others
        // are placed all the same.
        const auto readable_tile = [](const Json& tile) {
            // Read as 64 bits before the comparison, so a huge number is refused instead of being
            // cut down into the allowed range of -1 to 56.
            return tile.is_number_integer() && tile.get<std::int64_t>() >= -1 && tile.get<std::int64_t>() <= 56;
        };
        // The size is tested along with the type, because the copy below reads exactly as many
        // tiles as tokenTiles holds.
        if (!user || tiles == nullptr || !tiles->is_array() || tiles->size() != data.tokenTiles.size() ||
            !std::all_of(tiles->begin(), tiles->end(), readable_tile)) {
            Log("SetTokens: unreadable entry " + net::JsonText(entry));
            continue;
        }
        data.userId = *user;
        for (std::size_t k = 0; k < data.tokenTiles.size(); ++k) {
            data.tokenTiles[k] = (*tiles)[k].get<int>();
        }
        read.push_back(std::move(data));
    }
    tokensData = std::move(read);
    const auto& users = rootObject.table.users;
    for (int idx = 0; idx < match::kSeatCount; ++idx) {
        const OnlinePlayClasses::User& user = users[idx];
        if (!user.is_active || user.is_left) {
            HideSeat(idx);
        } else {
            const auto it = std::find_if(tokensData.begin(), tokensData.end(),
                                         [&user](const TokenData& d) { return d.userId == user.id; });
            if (it != tokensData.end()) {
                PlaceSeatTokens(idx, it->tokenTiles, BaseTile::SendToBase);
            }
            m_view.SetLife(idx, user.life);
            m_view.ShowSeatTokens(idx, true);
            // Each playing seat's dice shows after this. NewOnMakeDiceRoll narrows it to the seat
            // on turn a few steps later.
            m_view.ShowDice(idx, true);
            m_view.ShowSeatPanel(idx, true);
        }
        m_view.SetPlayerName(idx, user.name);
    }
    return true;
}

// Works out a score per entry and writes it to the score text of the same index, so the list must
// stand in the order of the score texts. The result is false only when the node is no list.
bool OnLineGameManager::CalculateScore(const Json& token_node) {
    if (!token_node.is_array()) {
        Log("CalculateScore: not a list");
        return false;
    }
    std::array<std::optional<int>, 4> scores{};
    for (std::size_t k = 0; k < token_node.size() && k < scores.size(); ++k) {
        // An entry that cannot be read leaves that seat's score as it was.
        const Json* tiles = net::FindMember(token_node[k], "tokens");
        if (tiles == nullptr || !tiles->is_array() || tiles->size() != 4) {
            Log("CalculateScore: no tokens in entry " + std::to_string(k));
            continue;
        }
        const auto readable_tile = [](const Json& tile) {
            return tile.is_number_integer() && tile.get<std::int64_t>() >= -1 && tile.get<std::int64_t>() <= 56;
        };
        if (!std::all_of(tiles->begin(), tiles->end(), readable_tile)) {
            Log("CalculateScore: bad tile in entry " + std::to_string(k));
            continue;
        }
        std::array<int, 4> read{};
        for (std::size_t t = 0; t < read.size(); ++t) {
            read[t] = (*tiles)[t].get<int>();
        }
        const int score = TileScore(read);
        scores[k] = score;
    }
    // Outside timer mode the entries are still read and logged when malformed, but no score is
    // shown.
    if (!TitleScreen::IsTimerMode) {
        return true;
    }
    for (std::size_t k = 0; k < scores.size(); ++k) {
        if (scores[k] && playerScores[k] != nullptr) {
            playerScores[k]->SetText(std::to_string(*scores[k]));
        }
    }
    return true;
}

// ---- table events -------------------------------------------------------------------------------

void OnLineGameManager::OnplayerJoin(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("OnplayerJoin", payload)) {
        return;
    }
    AppendLogInfo(event.name, payload);
    const std::optional<int> seat = SeatField("OnplayerJoin", payload, "position");
    const net::Read<std::string> name = net::ReadStringField(payload, "name");
    if (!seat) {
        return;
    }
    if (!name) {
        Log("OnplayerJoin: " + name.Message());
        return;
    }
    const int s = *seat;
    m_view.ShowSeatPanel(s, true);
    m_view.SetPlayerName(s, *name);
    OnlinePlayClasses::User& user = rootObject.table.users[s];
    // The picture is optional: without the field the seat keeps its current one. If the field is
    // there but is no text, the method stops before the record and the join card are changed.
    if (net::FindMember(payload, "profile") != nullptr) {
        const net::Read<std::string> profile = net::ReadStringField(payload, "profile");
        if (!profile) {
            Log("OnplayerJoin: " + profile.Message());
            return;
        }
        LoadProfilePic(*profile, m_view.UIPlayer[s].ProfilePic);
        LoadProfilePic(*profile, joinProfiles[s].profilepic);
        if (JoinPLayers[s] != nullptr) {
            JoinPLayers[s]->SetActive(false);
        }
        user.profile_pic = *profile;
    }
    if (joinProfiles[s].txtname != nullptr) {
        joinProfiles[s].txtname->SetText(*name);
    }
    user.name = *name;
    // SetTokens and the token helpers pass over seats that are not active, so without this the
    // newcomer would be hidden by the next token list.
    user.is_active = true;
    m_view.ShowSeatTokens(s, true);
    Toast(*name + " Join the game");
}

// Takes a seat off the board for good. Another player's departure ends with a toast; when the seat
// is the local one, the table is over for this client and the menu loads.
void OnLineGameManager::OnplayerLeft(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("OnplayerLeft", payload)) {
        return;
    }
    AppendLogInfo(event.name, payload);
    const std::optional<int> seat = SeatField("OnplayerLeft", payload, "position");
    if (!seat) {
        return;
    }
    const int s = *seat;
    Game[s].ISAvailable = false;
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        // An index of zero or more means the token stands on the track or at home and has to leave
        // its square; a token in base is on no square, so hiding it is enough.
        if (Game[s].Player[k].Index >= 0) {
            // Off its square, back under TopUI, the square's other tokens laid out again.
            m_view.RemoveToken(s, k);
        } else if (engine::Button* token = m_view.TokenButton(s, k)) {
            token->SetActive(false);
        }
    }
    m_view.ShowLeftBadge(s);
    m_view.ShowDice(s, false);
    m_view.ShowSeatPanel(s, false);
    if (joinProfiles[s].txtname != nullptr) {
        joinProfiles[s].txtname->SetText(ISGameStarted ? "" : kWaitingSeatText);
    }
    OnlinePlayClasses::User& user = rootObject.table.users[s];
    // Kept in the record, so later token lists hide this seat instead of bringing its tokens back.
    user.is_left = true;
    if (s == LOCALPLAYERID) {
        ReportLeft(TableOutcome::Kind::Removed, "You loss your all life");
        EndTurnRoutines();
        StopTimer();
        // The warning is queued for the next scene, because this one is about to be replaced and
        // would take the message with it.
        if (m_services.overlays != nullptr) {
            m_services.overlays->WarningOnNextScene("You loss your all life", kSeatLostLine);
        }
        ShowHud("Loading...");
        LoadScene(kMenuScene);
        return;
    }
    Toast(user.name + " Left the game");
}

void OnLineGameManager::OnstartGame(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("OnstartGame", payload)) {
        return;
    }
    // Stopped before the record is read. Otherwise a start that cannot be read would leave
    // WaitingTimeOut running, and it would send leaveTable for a game that has already begun.
    m_waiting.Stop();
    StopAnimation();
    if (JoinWaitScreen != nullptr) {
        JoinWaitScreen->SetActive(false);
    }
    AppendLogInfo(event.name, payload);
    Toast("Start the game");
    net::Read<OnlinePlayClasses::RootObject> record =
        OnlinePlayClasses::ReadRecord<OnlinePlayClasses::RootObject>(payload);
    if (!record) {
        Log("OnstartGame: " + record.Message());
        return;
    }
    if (record->position < 0 || record->position >= match::kSeatCount) {
        Log("OnstartGame: no seat " + std::to_string(record->position));
        return;
    }
    // Replaces the whole record, so the seat index is not taken from it: LOCALPLAYERID stays as
    // the join answer set it.
    rootObject = *record;
    // A server that does not commit to its dice sends no hash; the check then stays unchecked.
    m_dice_hash = net::ReadStringField(payload, "dice_hash").ValueOr("");
    m_dice_hash_changed = false;
    m_rolls.clear();
    // This client sees the game from its first roll, so the first run of dice values starts at
    // position 0. MarkRollGap opens another run whenever rolls may have been missed.
    m_dice_runs = {DiceRun{0, {}}};
    if (TitleScreen::IsTimerMode && LOCALPLAYERID == 2) {
        // The score texts stand in seat order on the screen: seat 0's beside the top panel.
        std::swap(playerScores[0], playerScores[2]);
    }
    if (const Json* table = net::FindMember(payload, "table")) {
        if (const Json* users = net::FindMember(*table, "users")) {
            (void)CalculateScore(*users);
        }
    }
    // In this event the position names the seat that moves first, not the local player's own seat.
    CurrentTurn = rootObject.position;
    InBetWeen();
    HudHide();
    // The first seat may roll at once: a server need not send "make_diceroll" before it does.
    DeactivateOtherPlayerDice(CurrentTurn);
    m_view.ShowTimerOf(CurrentTurn);
    ISGameStarted = true;
    if (CurrentTurn == LOCALPLAYERID) {
        DiceValue = rootObject.dice;
        // Three conditions: the device can vibrate, the setting can be read, and the setting is
        // on.
        if (m_services.vibrate && m_services.vibration && m_services.vibration()) {
            m_services.vibrate();
        }
    }
    Log("startGame: room " + rootObject.table.room + ", first turn " + std::to_string(CurrentTurn));
    StartTimer(CurrentTurn, kTurnSeconds);
}

// The room sits inside "table" here and may be a number or text, so it is compared as an integer
// with roomCode instead of through ForThisRoom. An abort for another room is ignored.
void OnLineGameManager::OnGameAbort(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    const Json* table = net::FindMember(payload, "table");
    if (table == nullptr) {
        Log("OnGameAbort: no table");
        return;
    }
    const net::Read<std::int64_t> room = net::ReadLooseInteger(*table, "room");
    if (!room) {
        Log("OnGameAbort: " + room.Message());
        return;
    }
    if (!roomCode || *room != *roomCode) {
        return;
    }
    ReportLeft(TableOutcome::Kind::Aborted, "Somthing Went wrong.");
    Toast("Somthing Went wrong.");
    LoadScene(kMenuScene);
}

// ---- connection events --------------------------------------------------------------------------

void OnLineGameManager::connect(const net::SocketIoEvent& event) {
    // A Socket.IO client reports connect after a reconnection as well as the first time, so the
    // Join that follows is also what brings a dropped table back.
    Log("connect " + m_socket.SessionId() + " " + net::JsonText(event.Payload()));
    Join();
}

void OnLineGameManager::disconnect(const net::SocketIoEvent& event) {
    Log("disconnect " + net::JsonText(event.Payload()));
    // Other players may roll while the link is down. The gap keeps the values seen later from
    // being counted as following directly on the earlier ones.
    MarkRollGap();
    Toast("Something went wrong please check your internet");
    // Before a join has succeeded there is no table whose status could change, so the toast is all
    // the player gets.
    if (!IsJoinSuccess) {
        return;
    }
    // The socket knows at once: the player is told now, not after the unanswered pings. Only
    // the rejoin after the reconnection and an answered ping bring the status back.
    pingCount = kNoAnswerPingCount;
    ChangeCurrentInternetStatus(InternetStatus::Off);
}

// Either reply counts: this event or the acknowledgement of the ping itself. Both clear the count,
// and PingRoutine turns the status On when it next looks.
void OnLineGameManager::OnPongReceived(const net::SocketIoEvent& /*event*/) {
    pingCount = 0;
}

void OnLineGameManager::OnKnock_Knock(const net::SocketIoEvent& event) {
    Log("knock_knock " + net::JsonText(event.Payload()));
}

void OnLineGameManager::OnSceneReloadJoinPreviousGame() {
    EmitJoinPrevious(RejoinKind::SceneReload);
}

// Rejoins over the board as it stands. Whatever belongs to the old moment is ended first, so that
// a leftover popup, wait or dice animation cannot act on the state that the answer brings.
void OnLineGameManager::BackgroundJoinPreviousGame() {
    DisableDiceSelectionButton();
    StopAnimation();
    if (JoinWaitScreen != nullptr) {
        JoinWaitScreen->SetActive(false);
    }
    // If the game has not begun, the answer starts a new wait with the server's remaining time;
    // the old one would otherwise run out beside it and leave the table.
    m_waiting.Stop();
    m_waiting = {};
    localDiceAnimationRoutine.Stop();
    localDiceAnimationRoutine = {};
    // A roll, move or skip sent while the link was down was never answered: its offering and
    // follow-ups end here, and the answer sets the turn up again.
    EndTurnRoutines();
    EmitJoinPrevious(RejoinKind::Background);
}

void OnLineGameManager::DisableDiceSelectionButton() {
    m_view.HidePopup();
}

void OnLineGameManager::JoinPreviousGame() {
    EmitJoinPrevious(RejoinKind::Button);
}

// The three ways of rejoining send the same request. The kind travels only in the answer handler,
// which decides how much of the board to rebuild.
void OnLineGameManager::EmitJoinPrevious(RejoinKind kind) {
    Log("emit join_previous");
    MarkRollGap();
    (void)Send("join_previous", Json::object(), m_alive.Guard([this, kind](const Json& args) {
        OnJoinPreviousAnswer(kind, net::FirstArgument(args));
    }));
}

// Opens a dice run with no known start, unless the last run is still empty. After the values 4 and
// 2 a drop gives a run {4, 2} and an empty one; a second drop before the next roll adds nothing.
void OnLineGameManager::MarkRollGap() {
    if (m_dice_runs.empty() || !m_dice_runs.back().values.empty()) {
        m_dice_runs.push_back({});
    }
}

// The value goes into two lists: the flat one of everything seen here and the current run, whose
// position among the game's rolls is what the dice check needs.
void OnLineGameManager::RecordRoll(int value) {
    m_rolls.push_back(value);
    if (m_dice_runs.empty()) {
        m_dice_runs.push_back({});
    }
    m_dice_runs.back().values.push_back(value);
}

// Tells how many values the game has rolled as far as the runs can place them. A run starting at 0
// with two values gives 2; a later run starting at 5 with one value gives 6. An empty run without
// a start changes nothing, while values without a start make the answer unknown.
std::optional<std::size_t> OnLineGameManager::DiceRollsPlaced() const {
    std::optional<std::size_t> placed = 0;
    for (const DiceRun& run : m_dice_runs) {
        if (run.start) {
            placed = *run.start;
        } else if (!run.values.empty()) {
            // Values after a drop with no count to place them: where they stand is not known.
            return std::nullopt;
        }
        if (placed) {
            *placed += run.values.size();
        }
    }
    return placed;
}

void OnLineGameManager::TakePromptDiceCount(const Json& prompt) {
    // A prompt tells how many values the game has rolled. A roll told by nobody (its table's
    // process ended between writing it and telling it, and the next one went on from the
    // row) leaves this client a value short: the values from here on stand at the count, as
    // after a rejoin, and are checked against the seed all the same.
    const net::Read<std::int64_t> rolls = net::ReadLooseInteger(prompt, "dice_rolls");
    // A prompt without a usable count leaves the runs as they are.
    if (!rolls || *rolls < 0 || m_dice_runs.empty()) {
        return;
    }
    const std::optional<std::size_t> placed = DiceRollsPlaced();
    // With six values placed here, a prompt that says 6 changes nothing. A prompt that says 7
    // means one value was missed, and the run opened below then starts at 7.
    if (placed && *placed == static_cast<std::size_t>(*rolls)) {
        return;
    }
    Log("dice: the prompt counts " + std::to_string(*rolls) + " values rolled, " +
        (placed ? std::to_string(*placed) : std::string("an unknown number")) + " placed here");
    // An empty last run is reused and only gets its start. A run with values keeps its own place,
    // so a new one is needed.
    if (!m_dice_runs.back().values.empty()) {
        m_dice_runs.push_back({});
    }
    m_dice_runs.back().start = static_cast<std::size_t>(*rolls);
}

void OnLineGameManager::TakeRejoinDiceHash(const Json& answer) {
    // Rolls made while this client was away were never seen here; the ones seen from the answer
    // on stand at the number of rolls it gives, and are checked against the seed all the same.
    const net::Read<std::int64_t> rolls = net::ReadLooseInteger(answer, "dice_rolls");
    if (rolls && *rolls >= 0) {
        if (m_dice_runs.empty() || !m_dice_runs.back().values.empty()) {
            m_dice_runs.push_back({});
        }
        m_dice_runs.back().start = static_cast<std::size_t>(*rolls);
    }
    const std::string hash = net::ReadStringField(answer, "dice_hash").ValueOr("");
    if (hash.empty()) {
        return;
    }
    if (!rolls) {
        Log("join_previous answer: a dice hash without the number of rolls");
    }
    // A client that was not there at the start, such as one whose app was restarted, has no hash
    // yet and takes the one given now as its reference.
    if (m_dice_hash.empty()) {
        m_dice_hash = hash;
        return;
    }
    // The hash is hexadecimal text, so upper and lower case mean the same. The parameters are
    // unsigned because tolower is undefined for negative character values.
    const auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    // Given both ends, std::equal also compares the lengths, so a shortened hash does not pass as
    // the same one.
    if (!std::equal(hash.begin(), hash.end(), m_dice_hash.begin(), m_dice_hash.end(), same)) {
        Log("join_previous answer: the dice hash is not the one the game began with");
        // The first hash stays the reference. The flag is remembered until the end of the game,
        // where CheckDice takes it into account.
        m_dice_hash_changed = true;
    }
}

// Compares the revealed seed with the hash and with the rolls seen here. Only a Verified result is
// turned into Mismatch when the hash changed during the game; other results are passed on as they
// are.
DiceCheck OnLineGameManager::CheckDice(const Json* seed) const {
    // A seed that is not text was not revealed.
    const std::string seed_hex = seed != nullptr && seed->is_string() ? seed->get<std::string>() : "";
    const DiceCheck check = VerifyDice(m_dice_hash, seed_hex, m_dice_runs);
    if (check == DiceCheck::Verified && m_dice_hash_changed) {
        return DiceCheck::Mismatch;
    }
    return check;
}

// Rebuilds the table from a rejoin answer. A background rejoin keeps the seats and colours that
// are already turned; the other kinds set them up anew. A game that has not started returns to the
// waiting screen, the button kind restarts only the clock, and the rest go through RestoreTurn.
void OnLineGameManager::OnJoinPreviousAnswer(RejoinKind kind, const Json& answer) {
    Log("join_previous answer " + net::JsonText(answer));
    const net::Read<int> status = net::ReadIntField(answer, "status");
    if (!status) {
        Log("join_previous answer: " + status.Message());
        return;
    }
    if (*status == 0) {
        // A refused background rejoin means the seat is gone from under a running board, so the
        // player is taken to the menu. The other kinds show the server's message in the failure
        // panel.
        if (kind == RejoinKind::Background) {
            HudHide();
            LoadScene(kMenuScene);
            return;
        }
        HudHide();
        ShowJoinFailed(net::ReadStringField(answer, "message").ValueOr(""));
        return;
    }
    if (*status != 1) {
        if (kind == RejoinKind::SceneReload) {
            HudHide();
            LoadScene(kMenuScene);
        }
        return;
    }
    net::Read<OnlinePlayClasses::RootObject> record =
        OnlinePlayClasses::ReadRecord<OnlinePlayClasses::RootObject>(answer);
    if (!record) {
        Log("join_previous answer: " + record.Message());
        return;
    }
    // Both numbers are used as seat indexes below, so both are checked before rootObject is
    // replaced.
    if (record->position < 0 || record->position >= match::kSeatCount || record->table.current_turn < 0 ||
        record->table.current_turn >= match::kSeatCount) {
        Log("join_previous answer: no seat");
        return;
    }
    rootObject = *record;
    TakeRejoinDiceHash(answer);
    IsJoinSuccess = true;
    const OnlinePlayClasses::Table& table = rootObject.table;
    ShowRoomStake(table);
    LOCALPLAYERID = rootObject.position;
    ShowRoomCode(table);
    CurrentTurn = table.current_turn;
    // The static choices of TitleScreen still hold for a table that was only out of sight, so
    // nothing but the turn is carried over here.
    if (kind == RejoinKind::Background) {
        LastTurn = CurrentTurn;
    } else {
        TitleScreen::NoOfPlayer = table.no_of_players;
        // After an app restart the lobby's choice is gone: the table tells its paid places.
        if (table.no_of_Winners > 0) {
            TitleScreen::RandomWinners = table.no_of_Winners;
        }
        TitleScreen::LocalColor = shell::GameDefaults::LASTCOLOR();
        if (kind == RejoinKind::SceneReload) {
            const Json* table_node = net::FindMember(answer, "table");
            if (table_node != nullptr) {
                const net::Read<bool> timer_mode = net::ReadBoolField(*table_node, "IsTimerMode");
                TitleScreen::IsTimerMode = timer_mode.ValueOr(false);
            }
            if (TitleScreen::IsTimerMode && LOCALPLAYERID == 2) {
                std::swap(playerScores[0], playerScores[2]);
            }
            if (table_node != nullptr) {
                if (const Json* users = net::FindMember(*table_node, "users")) {
                    (void)CalculateScore(*users);
                }
            }
            if (TitleScreen::IsTimerMode && timerModeUi != nullptr) {
                timerModeUi->SetActive(true);
            }
        }
        SetColors();
        SetMySeat();
        SetPlayerUI();
    }
    // Comes after the seats have been turned, since it places tokens and badges by server seat.
    InBetWeen();
    ISSeated = true;
    if (!rootObject.game_started) {
        // The record gives only the seconds left; the full length, against which the ring is
        // measured, follows from the kind of room.
        const int total = table.room_type == "PVT" ? kPrivateWaitSeconds : kPublicWaitSeconds;
        m_waiting.Stop();
        m_waiting = m_scheduler.StartRoutine(m_alive, WaitingTimeOut(rootObject.timerStart, total));
        if (JoinWaitScreen != nullptr) {
            JoinWaitScreen->SetActive(true);
        }
        StartAnimation();
        HudHide();
        ReportRejoined(kind);
        return;
    }
    ISGameStarted = true;
    if (kind == RejoinKind::Button) {
        // turn_start_at serves as the number of seconds left on the turn's clock, not as a moment
        // in time.
        StartTimer(CurrentTurn, rootObject.turn_start_at);
        if (CurrentTurn == LOCALPLAYERID) {
            // On the player's own turn the loader stays five seconds longer than the clock: with
            // 12 seconds left it hides after 17.
            m_scheduler.StartRoutine(m_alive, HideHudLater(rootObject.turn_start_at + 5));
        } else {
            HudHide();
        }
        ReportRejoined(kind);
        return;
    }
    RestoreTurn(kind, answer);
    ReportRejoined(kind);
}

void OnLineGameManager::ReportRejoined(RejoinKind kind) const {
    if (!m_services.on_rejoined) {
        return;
    }
    // Indexed by the value of RejoinKind, so the names must stay in the order of that enum.
    static constexpr const char* kVariant[] = {"background", "scene_reload", "button"};
    m_services.on_rejoined(kVariant[static_cast<int>(kind)], rootObject.game_started);
}

// Sets the current turn up again from the answer: the dice values, the dice on show, the history
// and the clock. On a local move step it also offers the tokens again. Without a dice list in the
// answer the turn counts as having no values.
void OnLineGameManager::RestoreTurn(RejoinKind kind, const Json& answer) {
    const bool background = kind == RejoinKind::Background;
    DiceArray.clear();
    if (const Json* rolled = net::FindMember(answer, "dices_rolled")) {
        (void)ReplaceDiceArray(*rolled);
    }
    DiceValue = DiceArray.empty() ? 0 : DiceArray.back();
    DeactivateOtherPlayerDice(CurrentTurn);
    if (background) {
        DeactivateOtherPlayerTimerText(CurrentTurn);
    }
    const bool roll = rootObject.current_turn_type == "roll";
    const bool move = rootObject.current_turn_type == "move";
    if (roll) {
        // On a roll step the last value of the list is kept in DiceValue and is no longer
        // playable: a list of 6 and 3 leaves DiceValue at 3 and DiceArray with the 6.
        if (!DiceArray.empty()) {
            DiceArray.pop_back();
        }
        if (background && !DiceArray.empty()) {
            const std::size_t n = DiceArray.size();
            m_view.ShowDiceFace(CurrentTurn, n >= 2 ? DiceArray[n - 2] : DiceArray[0]);
        }
    } else if (move && background && !DiceArray.empty()) {
        m_view.ShowDiceFace(CurrentTurn, DiceArray.back());
    }
    DisableAllPlayerDiceHistory();
    DeactivateOtherPlayerToken(CurrentTurn);
    ShowCurrentPlayerDiceHistory(CurrentTurn);
    DeactivateOtherPlayerTimerText(CurrentTurn);
    StartTimer(CurrentTurn, rootObject.turn_start_at);
    DeactivateOtherPlayerDice(CurrentTurn);
    DeactivateOtherPlayerTimerText(CurrentTurn);
    if (CurrentTurn != LOCALPLAYERID) {
        if (background) {
            m_view.ShowDiceBlank(LOCALPLAYERID);
        }
    } else if (move) {
        // DeactivateOtherPlayerDice has just made the local dice tappable because it is this
        // player's turn. On a move step the roll is already made, so it must be locked again
        // before the tokens are offered.
        DeactivateCurrentPlayerDice(LOCALPLAYERID);
        EndTurnRoutines();
        m_scheduler.StartRoutine(*m_turn_owner, LocalMoveProcess());
    }
    if (background) {
        m_scheduler.StartRoutine(m_alive, HideHudLater(2));
    } else {
        HudHide();
    }
}

engine::Routine OnLineGameManager::HideHudLater(double seconds) {
    co_await Wait(seconds);
    HudHide();
}

void OnLineGameManager::SendGameInBackgroundEmit() {
    (void)Send("go_in_background", Json::object());
}

void OnLineGameManager::GoInBackground() {
    OnApplicationPause(true);
}

void OnLineGameManager::ComeInForground() {
    OnApplicationPause(false);
}

// Going to the background tells the server and stops both watches; coming back starts them and
// rejoins, since events may have been missed in between.
void OnLineGameManager::OnApplicationPause(bool paused) {
    if (paused) {
        SendGameInBackgroundEmit();
        // Cleared so that the watches started on return stay idle until the rejoin answer sets it
        // again.
        IsJoinSuccess = false;
        StopWatches();
        return;
    }
    pingCount = 0;
    StartWatches();
    ShowHud("Loading");
    BackgroundJoinPreviousGame();
}

void OnLineGameManager::OnApplicationFocus(bool focused) {
    Log(std::string("socket alive: ") + (m_socket.IsAlive() ? "yes" : "no"));
    // Before the game starts a long absence does no harm here, so the time away is not measured.
    if (!ISGameStarted) {
        return;
    }
    const double now = std::chrono::duration<double>(m_loop.GameTime()).count();
    if (!focused) {
        ExitTime = now;
        return;
    }
    // An ExitTime of 0 means that no absence is being measured, so gaining focus without having
    // lost it never counts as too long.
    const bool too_long = ExitTime > 0 && now - ExitTime > kAwaySeconds;
    ExitTime = 0;
    if (too_long) {
        ShowHud("Loading...");
        LoadScene(kMenuScene);
    }
}

void OnLineGameManager::ChangeCurrentInternetStatus(InternetStatus targetStatus) {
    if (targetStatus == currentInternetStatus) {
        return;
    }
    // The list is chosen from the status that is being left: leaving Off calls the connected
    // listeners, leaving On the disconnected ones. The new status is stored before they run, so a
    // listener that reads it sees the new value.
    const auto& listeners =
        currentInternetStatus == InternetStatus::Off ? onInternetConnected : onInternetDisconnected;
    currentInternetStatus = targetStatus;
    for (const auto& listener : listeners) {
        if (listener) {
            listener();
        }
    }
}

void OnLineGameManager::ShowLoadingScreen() {
    if (m_services.overlays != nullptr) {
        m_services.overlays->ShowHudWithLine(kReconnectingTitle, kReconnectingLine);
    }
}

void OnLineGameManager::HideLoadingScreen() {
    HudHide();
}

// The ping loop is a routine and is stopped by its handle; the address watch is a frame callback
// and ends with the Lifetime it was registered under.
void OnLineGameManager::StopWatches() {
    pingRoutine.Stop();
    internetRoutine.reset();
}

// Stops the old watches first, because each return from the background comes through here and two
// ping loops would count unanswered pings twice as fast.
void OnLineGameManager::StartWatches() {
    StopWatches();
    pingRoutine = m_scheduler.StartRoutine(m_alive, PingRoutine());
    internetRoutine = std::make_unique<engine::Lifetime>();
    // Until the next join succeeds, the address is only noted, so a network that changed while the
    // app was away is the new starting point and not a change.
    m_internet_watching = false;
    m_loop.OnFrame(*internetRoutine, [this](const engine::FrameInfo&) { CheckInternetRoutine(); });
}

std::string OnLineGameManager::CurrentIPv6() const {
    return m_services.ipv6_address().value_or("");
}

bool OnLineGameManager::NetworkReachable() const {
    return m_services.network_reachable();
}

// Looks at the network on each frame. Until a join has succeeded it only records the address;
// afterwards a changed address or an unreachable network sets the status Off, because the socket
// may still believe in a link that no longer exists.
void OnLineGameManager::CheckInternetRoutine() {
    if (!m_internet_watching && !IsJoinSuccess) {
        lastIP = CurrentIPv6();
        return;
    }
    m_internet_watching = true;
    std::string address = CurrentIPv6();
    const bool reachable = NetworkReachable();
    if (!reachable || address != lastIP) {
        // An unreachable network is met again on each frame, so the line is written only on the
        // step from On to Off.
        if (currentInternetStatus == InternetStatus::On) {
            Log(reachable ? "network changed: " + address : std::string("network unreachable"));
        }
        ChangeCurrentInternetStatus(InternetStatus::Off);
        // Remembering the new address makes one change count once; the next frame finds it equal.
        lastIP = std::move(address);
        // Lifts the count far above the drop limit, so PingRoutine cannot turn the status On
        // before a ping has been answered over the new network.
        pingCount = kNoAnswerPingCount;
    }
}

net::EmitResult OnLineGameManager::Send(std::string name, Json payload) {
    // Copied before the name is moved into Emit, since the log line below still needs it.
    const std::string event = name;
    const net::EmitResult result = m_socket.Emit(std::move(name), std::move(payload));
    // A dropped message is logged and not sent again from here. What it would have changed comes
    // back with the state in the rejoin answer.
    if (result == net::EmitResult::Dropped) {
        Log("dropped while offline: " + event);
    }
    return result;
}

net::EmitResult OnLineGameManager::Send(std::string name, Json payload,
                                        net::ISocketIoClient::AckHandler ack) {
    const std::string event = name;
    const net::EmitResult result = m_socket.Emit(std::move(name), std::move(payload), std::move(ack));
    if (result == net::EmitResult::Dropped) {
        Log("dropped while offline: " + event);
    }
    return result;
}

// Waits for a join, then pings for as long as the table lives. The status goes Off above
// pingDropCount and back On below it, while a count equal to the limit changes nothing, which
// keeps it from flickering. If the limit were 3, four unanswered pings would mean Off and two
// would mean On.
engine::Routine OnLineGameManager::PingRoutine() {
    while (!IsJoinSuccess) {
        co_await engine::NextFrame();
    }
    for (;;) {
        if (pingCount > pingDropCount) {
            ChangeCurrentInternetStatus(InternetStatus::Off);
        }
        if (pingCount < pingDropCount && currentInternetStatus == InternetStatus::Off) {
            ChangeCurrentInternetStatus(InternetStatus::On);
        }
        co_await Wait(waitTime);
        Json payload = Json::object();
        payload["pingCount"] = std::to_string(pingCount % 1000000007);
        // Counted before sending, so that an answer which resets the count to zero is not followed
        // by the increment of the same ping.
        ++pingCount;
        (void)Send("ping", std::move(payload),
                   m_alive.Guard([this](const Json& /*args*/) { pingCount = 0; }));
        co_await engine::NextFrame();
    }
}

// ---- buttons ------------------------------------------------------------------------------------

void OnLineGameManager::OnKeyReleased(engine::KeyCode key) {
    switch (key) {
    case engine::KeyCode::Back:
        // Before a seat is taken there is no table to leave, so the key does nothing.
        if (ISSeated) {
            Action_Open_Exit();
        }
        return;
    // This key and the next run the pause and the return by hand, along the same path as the real
    // events.
    case engine::KeyCode::M:
        GoInBackground();
        return;
    case engine::KeyCode::N:
        ComeInForground();
        return;
    default:
        return;
    }
}

void OnLineGameManager::Action_Open_Exit() {
    TapSound();
    if (QuitMessage != nullptr) {
        // The text is chosen when the panel opens, because the game may have started since the
        // last time and leaving then has a price.
        if (!ISGameStarted) {
            QuitMessage->SetText(kQuitWaitingText);
        } else {
            QuitMessage->SetText(TitleScreen::RandomWinners > 1 ? kQuitWinnersText : kQuitText);
        }
    }
    if (m_view.ExitUI != nullptr) {
        m_view.ExitUI->SetActive(true);
    }
}

void OnLineGameManager::Action_Close_Exit() {
    TapSound();
    if (m_view.ExitUI != nullptr) {
        m_view.ExitUI->SetActive(false);
    }
}

// The outcome is reported before the message goes out and the scene changes. If the game has
// already finished, its result was reported first and this report is ignored.
void OnLineGameManager::Action_Exit_Yes() {
    TapSound();
    ReportLeft(TableOutcome::Kind::Left, "");
    EmitLeaveTable();
    ShowHud("Loading...");
    LoadScene(kMenuScene);
}

void OnLineGameManager::Action_Back() {
    Action_Exit_Yes();
}

// Shows or hides the second button of the failure panel. With both on show the home button moves
// left to x = -220 to make room; alone it stands at 0. If either node is missing, nothing is
// changed.
void OnLineGameManager::ShowTryAnotherCode(bool shown) {
    engine::Node* failed = JoinfaliedUI;
    engine::Node* retry = failed != nullptr ? failed->Find(names::kJoinFailedTryCode) : nullptr;
    engine::Node* home = failed != nullptr ? failed->Find(names::kJoinFailedHome) : nullptr;
    if (retry == nullptr || home == nullptr) {
        return;
    }
    retry->SetActive(shown);
    home->SetLocalPosition({shown ? -220.0f : 0.0f, -140});
}

void OnLineGameManager::Action_Try_Another_Code() {
    TapSound();
    // A static flag, so it survives the change of scene; the lobby then opens its join-by-code
    // panel again.
    TitleScreen::ReturnToJoinByCode = true;
    ShowHud("Loading...");
    LoadScene(kMenuScene);
}

// Sends no leaveTable, unlike Action_Exit_Yes: it is bound to the failed-join panel and to the
// results screen, where the table is already over for the player.
void OnLineGameManager::Action_Exit_Home() {
    TapSound();
    if (m_services.show_interstitial) {
        m_services.show_interstitial();
    }
    ShowHud("Loading...");
    LoadScene(kMenuScene);
}

void OnLineGameManager::Action_Emoji_Open() {
    TapSound();
    if (EmojiUI != nullptr) {
        EmojiUI->SetActive(true);
    }
}

void OnLineGameManager::Action_Emoji_Close() {
    TapSound();
    if (EmojiUI != nullptr) {
        EmojiUI->SetActive(false);
    }
}

// The sender's emoji is drawn at once, without waiting for the server, and the panel closes. Seat
// and index are sent as text, which is how Onreceived_emoji reads them.
void OnLineGameManager::Action_Emoji_Send(int index) {
    TapSound();
    Json payload = Json::object();
    payload["room"] = rootObject.table.room;
    payload["position"] = std::to_string(LOCALPLAYERID);
    payload["emoji_index"] = std::to_string(index);
    (void)Send("send_emoji", std::move(payload), m_alive.Guard([this](const Json& args) {
        Log("send_emoji answer " + net::JsonText(net::FirstArgument(args)));
    }));
    if (EmojiUI != nullptr) {
        EmojiUI->SetActive(false);
    }
    ShowEmoji(LOCALPLAYERID, index);
}

void OnLineGameManager::Onreceived_emoji(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("Onreceived_emoji", payload)) {
        return;
    }
    const net::Read<std::int64_t> seat = net::ReadIntegerTextField(payload, "position");
    const net::Read<std::int64_t> index = net::ReadIntegerTextField(payload, "emoji_index");
    if (!seat || !index) {
        Log("Onreceived_emoji: " + (!seat ? seat.Message() : index.Message()));
        return;
    }
    if (*seat < 0 || *seat >= match::kSeatCount) {
        Log("Onreceived_emoji: no seat " + std::to_string(*seat));
        return;
    }
    // The index is limited before it is narrowed to int. A value such as 5000000000 becomes
    // 1048576 and is turned down by ShowEmoji, where a plain cast could wrap into a valid index.
    ShowEmoji(static_cast<int>(*seat), static_cast<int>(std::clamp<std::int64_t>(*index, -1, 1 << 20)));
}

void OnLineGameManager::ShowEmoji(int seat, int index) {
    if (index < 0 || index >= static_cast<int>(Emojis.size())) {
        Log("no emoji " + std::to_string(index));
        return;
    }
    if (EmojiParent == nullptr || EmojiTemplate == nullptr) {
        return;
    }
    auto* image = EmojiParent->Add<engine::Image>("Emoji", EmojiTemplate->Sprite());
    image->SetSize(EmojiTemplate->Size());
    // The picture lies over the board, so it must let taps through to the tokens and dice beneath
    // it.
    image->SetRaycastTarget(false);
    if (EmojiPos[seat] != nullptr) {
        image->SetWorldPosition(EmojiPos[seat]->WorldPosition());
    }
    image->SetScale({1, 1});
    image->SetActive(true);
    // Each animation removes its node when it ends; the finished ones are forgotten here.
    std::erase_if(m_emojis, [](const std::unique_ptr<match::EmojiAnimation>& e) { return e->Done(); });
    m_emojis.push_back(
        std::make_unique<match::EmojiAnimation>(m_scheduler, m_tweens, *image, Emojis[index].sprites));
    ++m_emojis_shown;
}

// ---- outcome --------------------------------------------------------------------------------

void OnLineGameManager::ReportOutcome(TableOutcome outcome) {
    // Only the first outcome of a table is told. A player who presses exit after the end of the
    // game would otherwise turn a finished game into one that was left.
    if (m_outcome_reported) {
        return;
    }
    // Set before the callback runs, so a callback that leads back here cannot report again.
    m_outcome_reported = true;
    if (m_services.on_outcome) {
        m_services.on_outcome(outcome);
    }
}

// For the ways a table ends without a result: the outcome carries the kind, the room and a reason,
// while rank, amount and dice check keep their defaults.
void OnLineGameManager::ReportLeft(TableOutcome::Kind kind, const std::string& reason) {
    TableOutcome outcome;
    outcome.kind = kind;
    outcome.room = rootObject.table.room;
    outcome.reason = reason;
    ReportOutcome(std::move(outcome));
}

// ---- reading turn payloads ------------------------------------------------------------------

namespace {

// A turn's dice list: at most three values, each 1 to 6.
std::optional<std::vector<int>> ReadDiceList(const Json* list) {
    // The list is taken whole or not at all: 6, 6, 3 is accepted, while four values or a 0 among
    // them give no list. An empty list is valid and yields an empty vector, which callers must
    // tell apart from no list.
    if (list == nullptr || !list->is_array() || list->size() > kMaxTurnValues) {
        return std::nullopt;
    }
    std::vector<int> values;
    for (const Json& v : *list) {
        if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > 6) {
            return std::nullopt;
        }
        values.push_back(v.get<int>());
    }
    return values;
}

// The JSON text of a dice list without spaces: [6,3].
std::string DiceListText(const std::vector<int>& values) {
    std::string text = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        text += (k > 0 ? "," : "") + std::to_string(values[k]);
    }
    return text + "]";
}

bool Holds(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

// Unpadded minutes and seconds of the time left: 125000 ms is 125 seconds and gives "2m:5s".
// Fractions of a second are dropped, and zero or less gives the fixed text.
std::string TimerModeText(std::int64_t remaining_ms) {
    if (remaining_ms <= 0) {
        return "00m:00s";
    }
    const std::int64_t seconds = remaining_ms / 1000;
    return std::to_string(seconds / 60) + "m:" + std::to_string(seconds % 60) + "s";
}

// Adds up the tiles of a seat: tokens on 3, 10 and 20 beside one at home give 33 plus twice the
// home index.
int TileScore(const std::array<int, 4>& tiles) {
    int score = 0;
    for (const int t : tiles) {
        // A token at home counts twice the home index.
        score += t == match::kHomeIndex ? 2 * match::kHomeIndex : t;
    }
    return score;
}

// ---- turn helpers -----------------------------------------------------------------------------

void OnLineGameManager::DeactivateOtherPlayerDice(int position) {
    for (int s = 0; s < match::kSeatCount; ++s) {
        m_view.SetDiceTappable(s, false);
        m_view.ShowDice(s, s == position);
    }
    // The loop has locked each dice, and this is the one place in the class that unlocks one.
    // Other seats' dice therefore never react to a tap.
    if (position == LOCALPLAYERID) {
        m_view.SetDiceTappable(position, true);
    }
}

void OnLineGameManager::DeactivateOtherPlayerTimerText(int position) {
    m_view.ShowTimerOf(position);
    m_view.SetTimerFill(position, 1);
}

void OnLineGameManager::DeactivateAllPlayerToken() {
    const auto& users = rootObject.table.users;
    for (int s = 0; s < match::kSeatCount; ++s) {
        if (users[s].is_active && !users[s].is_left) {
            m_view.DeActiveSeat(s);
        }
    }
}

// Takes the offer from the tokens of all other seats in play. Seats that are empty or have left
// are hidden already and are passed over.
void OnLineGameManager::DeactivateOtherPlayerToken(int current) {
    const auto& users = rootObject.table.users;
    for (int s = 0; s < match::kSeatCount; ++s) {
        if (s != current && users[s].is_active && !users[s].is_left) {
            m_view.DeActiveSeat(s);
        }
    }
}

void OnLineGameManager::DeactivateCurrentPlayerDice(int seat) {
    if (seat >= 0 && seat < match::kSeatCount) {
        m_view.SetDiceTappable(seat, false);
    }
}

void OnLineGameManager::DisableAllPlayerDiceHistory() {
    for (int s = 0; s < match::kSeatCount; ++s) {
        m_view.HideDiceHistory(s);
    }
}

void OnLineGameManager::ShowCurrentPlayerDiceHistory(int position) {
    // Stops at the values a turn can hold, so no history slot beyond them is asked for.
    for (std::size_t k = 0; k < DiceArray.size() && k < kMaxTurnValues; ++k) {
        m_view.ShowDiceHistory(position, static_cast<int>(k), DiceArray[k]);
    }
}

void OnLineGameManager::ActivateTokensOfPlayer(int seat, const std::vector<int>& tokens) {
    for (const int k : tokens) {
        if (k >= 0 && k < match::kTokensPerSeat) {
            m_view.ActiveMe(seat, k);
        }
    }
}

void OnLineGameManager::DeactivateTokensOfPlayer(int seat) {
    m_view.DeActiveSeat(seat);
}

// A list that cannot be read leaves DiceArray as it was, and the caller learns it from the result.
bool OnLineGameManager::ReplaceDiceArray(const Json& list) {
    std::optional<std::vector<int>> values = ReadDiceList(&list);
    if (!values) {
        Log("ReplaceDiceArray: not a dice list " + net::JsonText(list));
        return false;
    }
    DiceArray = std::move(*values);
    return true;
}

// Asks the view whether the value may be used by the local seat. AutoLeave and Action_DButton_Move
// send nothing when it says no.
bool OnLineGameManager::CloseForMe(int value) {
    return m_view.CloseReminingDice(value, LOCALPLAYERID);
}

// Gives the value a token can leave base with when there is no choice to make: 6 and 3 give 6, 1
// and 4 give 1. With both a 6 and a 1, or with neither, it gives -1, and Action_MovePlayer then
// opens the popup.
int OnLineGameManager::GetSixOrOne() const {
    const bool six = Holds(DiceArray, 6);
    const bool one = Holds(DiceArray, 1);
    if (six == one) {
        return -1;
    }
    return six ? 6 : 1;
}

// Removes one occurrence only: 6, 6, 3 without a 6 is 6, 3, so the second six stays playable. A
// value that is not in the list changes nothing, which NewOnMakeDiceRoll relies on for a roll of
// 0.
void OnLineGameManager::RemoveDice(int value) {
    const auto it = std::find(DiceArray.begin(), DiceArray.end(), value);
    if (it != DiceArray.end()) {
        DiceArray.erase(it);
    }
}

bool OnLineGameManager::LocalCanUse(int token, int value) const {
    return Game[LOCALPLAYERID].Player[token].IsWalk(value);
}

// Bit k is set when token k can walk at least one of the turn's values: tokens 0 and 2 give binary
// 101, which is 5. It reflects the model and DiceArray at the moment of the call, so it has to be
// asked again after a move.
unsigned OnLineGameManager::LocalMovableMask() const {
    unsigned mask = 0;
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        for (const int v : DiceArray) {
            if (LocalCanUse(k, v)) {
                mask |= 1u << k;
            }
        }
    }
    return mask;
}

// Replacing the Lifetime ends whatever was started under the old one and leaves a fresh owner for
// the next turn. Walks and dice animations run under m_alive instead, so ending a turn does not
// freeze a token halfway.
void OnLineGameManager::EndTurnRoutines() {
    m_turn_owner = std::make_unique<engine::Lifetime>();
}

// Keeps the tiles in rootObject in step with Game. A seat whose record had no tiles starts with
// all four in base, and then the one tile is set.
void OnLineGameManager::SetTile(int seat, int token, int tile) {
    auto& tokens = rootObject.table.users[seat].tokens;
    if (!tokens) {
        tokens = std::array<int, 4>{-1, -1, -1, -1};
    }
    (*tokens)[token] = tile;
}

// Removes nothing: it returns where the token stands in the list of its square, or -1 when the
// square does not hold it or the index is off the track. The square follows from the seat's place
// on the screen, since each seat counts its tiles from its own start.
int OnLineGameManager::RemoveIndexOnline(int seat, int token, int index) const {
    if (index < 0 || index > match::kHomeIndex) {
        return -1;
    }
    const auto& list = m_view.SquareView(match::SquareNumber(m_view.ScreenPosition(seat), index));
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].seat == seat && list[k].token == token) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// ---- turn clock -------------------------------------------------------------------------------

void OnLineGameManager::StartTimer(int id, int duration) {
    TurnOffTimerSound();
    // One clock runs at a time. Without this the previous seat's routine would go on, and could
    // send a skip for a turn that has passed.
    m_timer.Stop();
    // Only the seat on turn shows digits: a number that does not move reads as a frozen clock.
    for (int s = 0; s < match::kSeatCount; ++s) {
        if (s != id) {
            m_view.ShowClockAtRest(s);
        }
    }
    m_timer = m_scheduler.StartRoutine(m_alive, Timer(id, duration));
}

void OnLineGameManager::StopTimer() {
    m_timer.Stop();
}

void OnLineGameManager::TurnOffTimerSound() {
    if (m_sound != nullptr) {
        m_sound->TimerSoundoff();
    }
}

engine::Routine OnLineGameManager::Timer(int id, int duration) {
    engine::Text* digits = m_view.UIPlayer[id].Timertext;
    if (digits != nullptr) {
        digits->SetColor(TimerColor);
    }
    m_view.StartTurnHighlight(id);
    // The seconds left show from the start of the step and fall each second: a step of a
    // second or two (a bot's) still reads as a clock that runs. "01" is the last second.
    currentTime = duration;
    if (duration > 0) {
        m_view.ShowClockRunning(id, duration);
        m_view.SetTimerFill(id, 1);
    }
    // On a clock of 30 the first second passes and 29 is shown with a fill of 29/30; the last pass
    // reaches 0, which is not drawn because the blinking "00" takes over.
    for (int i = 0; i < duration; ++i) {
        co_await Wait(1);
        currentTime = duration - i - 1;
        if (currentTime > 0) {
            m_view.ShowClockRunning(id, currentTime);
            m_view.SetTimerFill(id, static_cast<float>(currentTime) / static_cast<float>(duration));
        }
        if (CurrentTurn != LOCALPLAYERID || m_sound == nullptr) {
            continue;
        }
        // i counts the seconds already waited, less one. On a clock of 30 this cue comes with 9
        // seconds left and the ticking below with 5.
        if (i == 20) {
            m_sound->PlayBeQuick();
        }
        if (i == 24) {
            m_sound->TimerSoundOn();
        }
    }
    // Only the local player's own time out is told; the server times the other seats out.
    if (CurrentTurn == LOCALPLAYERID) {
        SendSkipTurn();
    }
    // Ten blinks of one second each. The server's next prompt usually starts another clock, which
    // stops this routine in the middle; if none comes, the seat's tokens lose their offer at the
    // end.
    for (int blink = 0; blink < 10; ++blink) {
        if (digits != nullptr) {
            digits->SetColor(TimerExpiredColor);
            digits->SetText("00");
        }
        co_await Wait(0.5);
        m_view.SetTimerText(id, "");
        co_await Wait(0.5);
        m_view.UIPlayer[id].hideTimer();
    }
    m_view.DeActiveSeat(id);
}

// Gives up the local turn, either because the clock ran out or because the player pressed skip.
// Dice, tokens, popup and values are cleared before the message is sent, so no tap can still send
// a move for the turn.
void OnLineGameManager::SendSkipTurn() {
    const int local = LOCALPLAYERID;
    EndTurnRoutines();
    m_view.SetDiceTappable(local, false);
    m_view.ShowDice(local, false);
    m_view.DeActiveSeat(local);
    m_view.HidePopup();
    DisableAllPlayerDiceHistory();
    DiceArray.clear();
    Json payload = Json::object();
    payload["room"] = rootObject.table.room;
    (void)Send("skip_turn", std::move(payload), m_alive.Guard([this](const Json& args) {
        const Json& answer = net::FirstArgument(args);
        Log("Skip Turn " + net::JsonText(answer));
        const net::Read<int> status = net::ReadIntField(answer, "status");
        // Status 2 means that this skip cost the last life: the loss is reported, the warning is
        // queued for the menu, and the table is left.
        if (status && *status == 2) {
            ReportLeft(TableOutcome::Kind::Removed, kLostAllLivesText);
            StopTimer();
            ShowHud(kLostAllLivesText);
            if (m_services.overlays != nullptr) {
                m_services.overlays->WarningOnNextScene(kLostAllLivesText, kSeatLostLine);
            }
            LoadScene(kMenuScene);
        }
        Log("Timer DiceArray Clear");
    }));
}

void OnLineGameManager::UpdateTimerModeClock() {
    if (!TitleScreen::IsTimerMode || !canStartTimer || timerText == nullptr) {
        return;
    }
    const std::optional<std::int64_t> started = net::ParseDecimalInteger(rootObject.game_started_at);
    if (!started) {
        return;
    }
    // The start is in milliseconds and the length in seconds, hence the factor of 1000; a length
    // of 600 would add 600000. The end is compared with the wall clock on each frame, so the
    // display is right again after a pause without any counting.
    const std::int64_t end = *started + static_cast<std::int64_t>(shell::GameDefaults::TimerModeTime) * 1000;
    timerText->SetText(TimerModeText(end - wall_clock_ms()));
}

// ---- dice ---------------------------------------------------------------------------------------

void OnLineGameManager::DiceThrow(int seat_plus_one) {
    Log("DiceThrow");
    const int seat = seat_plus_one - 1;
    // The tappable flag decides whether a roll is allowed. It is cleared before the message goes
    // out, so a quick second tap cannot ask for another roll.
    if (seat < 0 || seat >= match::kSeatCount || !m_view.DiceTappable(seat)) {
        return;
    }
    m_view.SetDiceTappable(seat, false);
    StopTimer();
    Log("OnLineDice Dice Value : " + std::to_string(DiceValue));
    Json payload = Json::object();
    payload["room"] = rootObject.table.room;
    // The values already rolled this turn and not yet played, for example "[6]" after a first six.
    payload["pending_dices"] = DiceListText(DiceArray);
    (void)Send("dice_rolled", std::move(payload), m_alive.Guard([this, seat](const Json& args) {
        const Json& answer = net::FirstArgument(args);
        Log("dice_rolled callback " + net::JsonText(answer));
        const net::Read<int> dice = net::ReadLooseInt32(answer, "dice");
        std::optional<std::vector<int>> rolled = ReadDiceList(net::FindMember(answer, "dices_rolled"));
        // All parts of the answer are checked before any state changes, so a malformed answer
        // leaves the values of the turn as they were.
        if (!dice || *dice < 1 || *dice > 6 || !rolled) {
            Log("dice_rolled callback: no roll in the answer");
            return;
        }
        DiceArray = std::move(*rolled);
        DiceValue = *dice;
        RecordRoll(*dice);
        // The handle is kept so that a rejoin can stop the animation; otherwise it could end by
        // drawing an old value over the restored turn.
        localDiceAnimationRoutine = m_scheduler.StartRoutine(m_alive, LocalDiceAnimation(seat, *dice));
    }));
}

// The value is known before the rolling begins; the frames are only for show, and the last line
// puts the real face on the dice.
engine::Routine OnLineGameManager::LocalDiceAnimation(int seat, int value) {
    m_view.PunchDice(seat, kDicePunchSeconds);
    if (m_sound != nullptr) {
        m_sound->PlayDiceSound();
    }
    co_await Wait(yieldDelay);
    co_await m_view.RollingFrames(seat, kLocalRollingFrames, yieldDelay);
    m_view.ShowDice(seat, value, match::DiceWaiting::No);
}

// The scale is set back at both ends, so a punch that was cut short or is still running does not
// leave the dice at an odd size.
engine::Routine OnLineGameManager::OtherDiceAnimation(int seat, int value) {
    m_view.ShowDice(seat, true);
    if (engine::Button* dice = m_view.UIPlayer[seat].DiceImage) {
        dice->SetScale({1, 1});
    }
    co_await engine::NextFrame();
    m_view.PunchDice(seat, kDicePunchSeconds);
    if (m_sound != nullptr) {
        m_sound->PlayDiceSound();
    }
    co_await m_view.RollingFrames(seat, kOtherRollingFrames, yieldDelay);
    m_view.ShowDiceFace(seat, value);
    if (engine::Button* dice = m_view.UIPlayer[seat].DiceImage) {
        dice->SetScale({1, 1});
    }
}

// Another seat's roll is recorded for the dice check and drawn, but DiceArray is not touched: the
// playable values come with the move prompt.
void OnLineGameManager::NewOnDiceRolled(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("NewOnDiceRolled", payload)) {
        return;
    }
    const std::optional<int> seat = SeatField("NewOnDiceRolled", payload, "position", SeatText::Allowed);
    const net::Read<int> value = net::ReadLooseInt32(payload, "dice_value");
    if (!seat) {
        return;
    }
    if (!value || *value < 1 || *value > 6) {
        Log("NewOnDiceRolled: no dice value in " + net::JsonText(payload));
        return;
    }
    RecordRoll(*value);
    m_scheduler.StartRoutine(m_alive, OtherDiceAnimation(*seat, *value));
}

// Begins a roll step. The prompt is read in full before the turn changes, then the server's token
// list corrects the board, and only after that are the old turn's routines ended and the new
// seat's dice, sounds and clock set up.
void OnLineGameManager::NewOnMakeDiceRoll(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    Log("Onmake_diceroll " + net::JsonText(payload));
    AppendLogInfo("Onmake_diceroll", payload);
    // Another table's turn never touches this board: the room is checked first.
    if (!ForThisRoom("NewOnMakeDiceRoll", payload)) {
        return;
    }
    TakePromptDiceCount(payload);
    const net::Read<int> seat = net::ReadLooseInt32(payload, "position");
    const net::Read<int> dice = net::ReadLooseInt32(payload, "dice");
    std::optional<std::vector<int>> rolled = ReadDiceList(net::FindMember(payload, "dices_rolled"));
    // A roll of 0 is allowed here, unlike in the roll events, because it stands for a value that
    // has not been told yet.
    if (!seat || *seat < 0 || *seat >= match::kSeatCount || !dice || *dice < 0 || *dice > 6 || !rolled) {
        Log("NewOnMakeDiceRoll: unreadable " + net::JsonText(payload));
        return;
    }
    // A true result also proves that "tokens" is present, and the statement after this check
    // dereferences it without a test.
    if (!SetTokens(payload)) {
        return;
    }
    (void)CalculateScore(*net::FindMember(payload, "tokens"));
    const int position = *seat;
    EndTurnRoutines();
    m_view.HidePopup();
    CurrentTurn = position;
    DiceArray = std::move(*rolled);
    // With dice 3 and the list 6, 3 the removal below leaves the 6 as the value still to play.
    // With dice 0 and the list 6 nothing is removed.
    DiceValue = *dice;
    // The list holds the coming roll too (0 when the server does not tell it ahead).
    RemoveDice(DiceValue);
    LastTurn = CurrentTurn;
    if (position == LOCALPLAYERID) {
        if (m_sound != nullptr) {
            m_sound->PlayYourTurn();
        }
        if (m_services.vibrate && m_services.vibration && m_services.vibration()) {
            m_services.vibrate();
        }
    } else if (m_sound != nullptr) {
        m_sound->PlayOtherTurn();
    }
    // Has to follow SetTokens, which showed the dice of each playing seat; only the one on turn
    // remains.
    DeactivateOtherPlayerDice(position);
    // A roll is due: the waiting face, not the value of the seat's last roll.
    m_view.ShowDiceBlank(position);
    DeactivateOtherPlayerTimerText(position);
    DeactivateAllPlayerToken();
    DisableAllPlayerDiceHistory();
    ShowCurrentPlayerDiceHistory(position);
    StartTimer(position, kTurnSeconds);
}

// ---- the move phase -----------------------------------------------------------------------------

void OnLineGameManager::NewOnMakeMove(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    Log("Onmake_move " + net::JsonText(payload));
    if (!ForThisRoom("NewOnMakeMove", payload)) {
        return;
    }
    TakePromptDiceCount(payload);
    const net::Read<int> seat = net::ReadLooseInt32(payload, "position");
    std::optional<std::vector<int>> rolled = ReadDiceList(net::FindMember(payload, "dices_rolled"));
    if (!seat || *seat < 0 || *seat >= match::kSeatCount || !rolled) {
        Log("NewOnMakeMove: unreadable " + net::JsonText(payload));
        return;
    }
    AppendLogInfo("Onmake_move", payload);
    Log("DiceArray Count " + std::to_string(DiceArray.size()));
    // The server's list replaces whatever this client had collected, so both agree on the values
    // of the move step.
    DiceArray = std::move(*rolled);
    Log("DiceArray Count " + std::to_string(DiceArray.size()));
    const int position = *seat;
    EndTurnRoutines();
    CurrentTurn = position;
    if (position == LOCALPLAYERID) {
        if (m_sound != nullptr) {
            m_sound->PlayTokenTurn();
        }
        // Runs under the turn's owner, so the next prompt or a lost life ends it and it cannot
        // offer tokens for a turn that has passed.
        m_scheduler.StartRoutine(*m_turn_owner, LocalMoveProcess());
    } else {
        for (int k = 0; k < match::kTokensPerSeat; ++k) {
            const match::Player& token = Game[position].Player[k];
            // A token of another seat is marked when at least one value fits it. This is display
            // only; the move itself arrives as move_made.
            if (std::any_of(DiceArray.begin(), DiceArray.end(),
                            [&token](int v) { return token.IsWalk(v); })) {
                m_view.ActivetOfOther(position, k);
            }
        }
    }
    DeactivateOtherPlayerTimerText(CurrentTurn);
    DisableAllPlayerDiceHistory();
    ShowCurrentPlayerDiceHistory(CurrentTurn);
    StartTimer(position, kTurnSeconds);
}

// Decides what the local player is offered. With no movable token nothing is marked; a token that
// can only leave base does so by itself; otherwise the movable tokens become tappable and
// Action_MovePlayer takes over.
engine::Routine OnLineGameManager::LocalMoveProcess() {
    const int local = LOCALPLAYERID;
    m_view.DeActiveSeat(local);
    co_await Wait(0.05);
    DiceValue = 0;
    if (DiceArray.empty()) {
        co_return;
    }
    const bool all_in_base = std::all_of(Game[local].Player.begin(), Game[local].Player.end(),
                                         [](const match::Player& p) { return p.Index == match::kInBase; });
    const int six_or_one = GetSixOrOne();
    // Tokens in base are interchangeable, so when all four stand there and one of 6 or 1 is
    // available, there is no real choice and token 0 is sent out.
    const bool auto_leave = all_in_base && (six_or_one == 1 || six_or_one == 6);
    if (DiceArray.size() == 1) {
        const int v = DiceArray[0];
        unsigned mask = 0;
        for (int k = 0; k < match::kTokensPerSeat; ++k) {
            mask |= LocalCanUse(k, v) ? 1u << k : 0u;
        }
        const int count = std::popcount(mask);
        Log("CanMoveCounter: " + std::to_string(count));
        // A single candidate still in base leaves without a tap. One that is on the track is only
        // marked, and the player makes the move.
        if (count == 1) {
            // The mask has exactly one bit set, so the number of zeros below it is the token's
            // index: binary 0100 gives token 2.
            const int token = std::countr_zero(mask);
            Log("ActivePlayerID:- " + std::to_string(token));
            co_await Wait(kAutoMoveDelay);
            if (Game[local].Player[token].Index == match::kInBase) {
                co_await AutoLeave(token, v);
                co_return;
            }
            m_view.ActiveMe(local, token);
            co_return;
        }
        if (count >= 2 && mask == 0xFu && auto_leave) {
            co_await AutoLeave(0, six_or_one);
            co_return;
        }
        for (int k = 0; k < match::kTokensPerSeat; ++k) {
            if ((mask & (1u << k)) != 0) {
                m_view.ActiveMe(local, k);
            }
        }
        co_return;
    }
    // Several values are open, for example 6 and 3. With all tokens in base each of them can use
    // the 6, so the mask is full and token 0 leaves with it; the 3 stays in DiceArray.
    const unsigned mask = LocalMovableMask();
    Log("CanMoveCounter: " + std::to_string(std::popcount(mask)));
    if (mask == 0) {
        co_return;
    }
    if (mask == 0xFu && auto_leave) {
        co_await AutoLeave(0, six_or_one);
        co_return;
    }
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        if ((mask & (1u << k)) != 0) {
            m_view.ActiveMe(local, k);
        }
    }
}

// Sends token out of base on the player's behalf. The offer is withdrawn before the message goes
// out, and the value is used up and the move drawn only when the server has accepted it.
engine::Routine OnLineGameManager::AutoLeave(int token, int value) {
    if (!CloseForMe(value)) {
        co_return;
    }
    m_view.DeActiveSeat(LOCALPLAYERID);
    DoAutoMoveAfterCallback(token, value, [this, token, value] {
        RemoveDice(value);
        m_view.DeActiveSeat(LOCALPLAYERID);
        StartLocalMove(token, value);
    });
}

// Turns a tap on a local token into a move. With one value it is sent directly. With several, a
// token in base uses the only 6 or 1 at once, while a token on the track, or a turn with no clear
// leaving value, gets the popup.
void OnLineGameManager::Action_MovePlayer(int token) {
    const int local = LOCALPLAYERID;
    if (token < 0 || token >= match::kTokensPerSeat || !m_view.TokenTappable(local, token)) {
        return;
    }
    // The popup reports only a value, so Action_DButton_Move reads the chosen token from here.
    UIActivatedPlayer = token;
    Log("Current Turn" + std::to_string(local) + " Player " + std::to_string(token));
    if (DiceArray.size() > 1) {
        if (Game[local].Player[token].IsActive || GetSixOrOne() == -1) {
            std::array<int, kMaxTurnValues> values{};
            std::array<bool, kMaxTurnValues> usable{};
            const std::size_t count = std::min(DiceArray.size(), values.size());
            for (std::size_t k = 0; k < count; ++k) {
                values[k] = DiceArray[k];
                // Values the token cannot walk are passed as not usable, so the popup can show the
                // whole turn and still tell them apart.
                usable[k] = LocalCanUse(token, values[k]);
            }
            m_view.OpenValuePopup(local, token, std::span<const int>(values.data(), count),
                                  std::span<const bool>(usable.data(), count));
            return;
        }
        Action_DButton_Move(GetSixOrOne());
        return;
    }
    if (DiceArray.size() != 1) {
        return;
    }
    const int v = DiceArray[0];
    // Withdrawn before the acknowledgement, so a second tap in the meantime cannot send the same
    // value again.
    m_view.DeActiveSeat(local);
    DoAutoMoveAfterCallback(token, v, [this, token, v] {
        m_view.CloseReminingDice(v, LOCALPLAYERID);
        m_view.HidePopup();
        RemoveDice(v);
        if (SkipButton != nullptr) {
            SkipButton->SetActive(false);
        }
        StartLocalMove(token, v);
        m_view.HideDiceHistory(LOCALPLAYERID);
    });
}

void OnLineGameManager::Action_DButton_Move(int value) {
    const int token = UIActivatedPlayer;
    // The value must be one of the turn's, and one the chosen token can walk: the server would
    // refuse any other.
    if (!Holds(DiceArray, value) || !LocalCanUse(token, value) || !CloseForMe(value)) {
        return;
    }
    m_view.DeActiveSeat(LOCALPLAYERID);
    m_view.HidePopup();
    // RemoveDice waits for the acknowledgement, so pending_dices in the request still holds the
    // value being played, and a refused move leaves the values untouched.
    DoAutoMoveAfterCallback(token, value, [this, token, value] {
        StartLocalMove(token, value);
        RemoveDice(value);
        m_scheduler.StartRoutine(*m_turn_owner, SkipCheckLater());
    });
}

engine::Routine OnLineGameManager::SkipCheckLater() {
    co_await Wait(kSkipCheckDelay);
    SkipCheck();
}

// Runs after a popup move and looks for values still to play. Tokens that can use one are offered
// again; if there are none, the leftover values and their history are cleared. Nothing is sent to
// the server from here.
void OnLineGameManager::SkipCheck() {
    const int local = LOCALPLAYERID;
    bool any = false;
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        if ((LocalMovableMask() & (1u << k)) != 0) {
            m_view.ActiveMe(local, k);
            any = true;
        }
    }
    if (any) {
        return;
    }
    DiceArray.clear();
    Log("SkipCheck Clear");
    m_view.HidePopup();
    m_view.HideDiceHistory(local);
}

// Sends a move and draws it only through on_ack. An answer with a status other than 1 is a
// refusal; one without a status counts as accepted. The clock stops as soon as the message has
// been handed over, not when the answer arrives.
void OnLineGameManager::DoAutoMoveAfterCallback(int token, int value, std::function<void()> on_ack) {
    Json payload = Json::object();
    payload["room"] = rootObject.table.room;
    payload["player_index"] = std::to_string(LOCALPLAYERID);
    payload["token_index"] = std::to_string(token);
    payload["dice_value"] = std::to_string(value);
    payload["pending_dices"] = DiceListText(DiceArray);
    (void)Send("move_made", std::move(payload),
               m_alive.Guard([this, on_ack = std::move(on_ack)](const Json& args) {
                   const Json& answer = net::FirstArgument(args);
                   // A refused move must not be drawn: the board would leave the server's.
                   const net::Read<int> status = net::ReadLooseInt32(answer, "status");
                   if (status && *status != 1) {
                       Log("move_made refused " + net::JsonText(answer));
                       return;
                   }
                   on_ack();
               }));
    StopTimer();
}

void OnLineGameManager::StartLocalMove(int token, int value) {
    m_scheduler.StartRoutine(m_alive, MovePlayerAuto(token, value, LOCALPLAYERID));
}

// Applies an accepted local move. A token that leaves base lands on index 0 whatever the value, so
// a 6 is spent on leaving and not walked. On the track, a token on 10 with a 4 has index 14 in the
// model before the walk from 10 is drawn.
engine::Routine OnLineGameManager::MovePlayerAuto(int index, int value, int seat) {
    if (value > 6) {
        co_return;
    }
    Log("Call Here");
    match::Player& player = Game[seat].Player[index];
    if (!player.IsActive && player.IsWalk(value)) {
        // The board model is current at once; the drawing follows.
        player.IsActive = true;
        player.Index = 0;
        SetTile(seat, index, 0);
        // While this is above zero, PlaceToken leaves the token alone, so a token list arriving
        // during the drawing cannot make it jump.
        ++m_animating[seat][index];
        co_await m_view.LeaveBase(seat, index, kLocalLeaveSeconds);
        --m_animating[seat][index];
        co_await Wait(0.1);
        co_await Wait(1);
        co_return;
    }
    if (player.IsActive && player.IsWalk(value)) {
        const int start = player.Index;
        player.Index = start + value;
        SetTile(seat, index, player.Index);
        co_await MovePlayer(seat, index, start, value);
    }
    co_await Wait(1);
}

void OnLineGameManager::ReachedHome(int seat, int token) {
    m_view.PlayHomeParticle(seat);
    Game[seat].Player[token].IsFinished = true;
    ++SpecialMove;
    if (m_sound != nullptr) {
        m_sound->PlayHome();
    }
}

engine::Routine OnLineGameManager::MovePlayer(int seat, int token, int start, int value) {
    if (value > 6) {
        co_return;
    }
    // Counts running walks, because a local walk and another seat's can overlap. Action_Skip is
    // refused while MoveInProgress is set.
    ++m_walks;
    MoveInProgress = true;
    const int end = start + value;
    ++m_animating[seat][token];
    co_await m_view.WalkToken(seat, token, start, end, kLocalWalk);
    --m_animating[seat][token];
    if (end == match::kHomeIndex) {
        ReachedHome(seat, token);
        co_await Wait(1);
    }
    // Walks of several seats overlap: the flag falls with the last of them.
    MoveInProgress = --m_walks > 0;
}

// ---- other seats' moves and captures ---------------------------------------------------------

void OnLineGameManager::NewOnMoveMade(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("NewOnMoveMade", payload)) {
        return;
    }
    const std::optional<int> seat = SeatField("NewOnMoveMade", payload, "player_index", SeatText::Allowed);
    const net::Read<int> token = net::ReadLooseInt32(payload, "token_index");
    const net::Read<int> value = net::ReadLooseInt32(payload, "dice_value");
    if (!seat) {
        return;
    }
    if (!token || *token < 0 || *token >= match::kTokensPerSeat || !value || *value < 1 || *value > 6) {
        Log("NewOnMoveMade: unreadable " + net::JsonText(payload));
        return;
    }
    AppendLogInfo("move_made", payload);
    Log("player_index " + std::to_string(*seat));
    Log("DiceArray Count " + std::to_string(DiceArray.size()));
    Log("## token_index " + std::to_string(*token) + " dice_value " + std::to_string(*value));
    m_scheduler.StartRoutine(m_alive, OtherMovePlayerAuto(*token, *value, *seat));
    // The move has been made, so the marks that NewOnMakeMove put on this seat's tokens go at
    // once, before the walk has ended.
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        m_view.DeActivetOfOther(*seat, k);
    }
}

engine::Routine OnLineGameManager::OtherMovePlayerAuto(int index, int value, int seat) {
    Log("############Call Here");
    match::Player& player = Game[seat].Player[index];
    if (!player.IsActive && player.IsWalk(value)) {
        Log("auto Player Move 1 ");
        player.IsActive = true;
        player.Index = 0;
        SetTile(seat, index, 0);
        ++m_animating[seat][index];
        co_await m_view.LeaveBase(seat, index, kRemoteLeaveSeconds);
        --m_animating[seat][index];
        co_return;
    }
    // A move the model does not allow is logged and left undrawn; the token list in the next roll
    // prompt brings the board back in line.
    if (!player.IsActive || !player.IsWalk(value)) {
        Log("OtherMovePlayerAuto: token " + std::to_string(index) + " cannot walk " + std::to_string(value));
        co_return;
    }
    Log("auto Player Move 2 ");
    // The model moves at once, so that a token list arriving during the pause finds it where
    // the server has it; the walk is drawn from where it stood.
    const int start = player.Index;
    player.Index = start + value;
    SetTile(seat, index, player.Index);
    // Marked during the pause although nothing moves yet. Otherwise a token list could put the
    // token on its end square, and the walk would then start from behind it.
    ++m_animating[seat][index];
    co_await Wait(kRemoteMovePause);
    --m_animating[seat][index];
    co_await OtherMovePlayer(seat, index, start, value);
}

engine::Routine OnLineGameManager::OtherMovePlayer(int seat, int token, int start, int value) {
    ++m_walks;
    MoveInProgress = true;
    const int end = start + value;
    SetTile(seat, token, end);
    ++m_animating[seat][token];
    co_await m_view.WalkToken(seat, token, start, end, kRemoteWalk);
    --m_animating[seat][token];
    // Walks of several seats overlap: the flag falls with the last of them.
    MoveInProgress = --m_walks > 0;
    if (end == match::kHomeIndex) {
        ReachedHome(seat, token);
        co_await Wait(0.5);
    }
    // Read from the model again, because a capture may have sent the token to base during the
    // walk; a negative index then skips the check. A token missing from the list of its square is
    // put there anew.
    const int index = Game[seat].Player[token].Index;
    if (index >= 0 && RemoveIndexOnline(seat, token, index) < 0) {
        Log("Detect Glitch");
        m_view.TakeOffSquare(seat, token);
        m_view.LiftToTopUI(seat, token);
        m_view.PutOnSquare(seat, token, index);
        co_return;
    }
    Log("No Glitch");
}

// Applies captures told by the server. Each entry is checked before the first one is applied, so a
// bad entry cannot leave a capture half done.
void OnLineGameManager::Ontoken_killed(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("Ontoken_killed", payload)) {
        return;
    }
    Log("token_killed  ...... " + net::JsonText(payload));
    net::Read<OnlinePlayClasses::KillElements> read =
        OnlinePlayClasses::ReadRecord<OnlinePlayClasses::KillElements>(payload);
    if (!read) {
        Log("Ontoken_killed: " + read.Message());
        return;
    }
    for (const OnlinePlayClasses::DeadToken& dead : read->dead_tokens) {
        if (dead.user < 0 || dead.user >= match::kSeatCount || dead.token < 0 ||
            dead.token >= match::kTokensPerSeat) {
            Log("Ontoken_killed: no token " + std::to_string(dead.user) + "/" + std::to_string(dead.token));
            return;
        }
    }
    kills = std::move(*read);
    Log("dead_tokens " + std::to_string(kills.dead_tokens.size()));
    // The model sends every captured token to base at once; the walks back follow one by one.
    std::vector<int> from;
    for (const OnlinePlayClasses::DeadToken& dead : kills.dead_tokens) {
        match::Player& player = Game[dead.user].Player[dead.token];
        // The old index is saved before the model is overwritten, since the walk back has to start
        // from the square where the token was taken.
        from.push_back(player.Index);
        player.Index = match::kInBase;
        player.IsActive = false;
        player.IsFinished = false;
        SetTile(dead.user, dead.token, match::kInBase);
        // Raised for all captured tokens now, not when each walk begins, so that those waiting
        // their turn are not moved to base early by a token list.
        ++m_animating[dead.user][dead.token];
    }
    m_scheduler.StartRoutine(m_alive, KillToken(kills.dead_tokens, std::move(from)));
}

// Both lists are taken by value, because the routine outlives the event and kills may be replaced
// by a later capture while the walks are still running.
engine::Routine OnLineGameManager::KillToken(std::vector<OnlinePlayClasses::DeadToken> dead,
                                             std::vector<int> from) {
    Log("Kill");
    for (std::size_t n = 0; n < dead.size(); ++n) {
        const int u = dead[n].user;
        const int k = dead[n].token;
        const int idx = from[n];
        if (m_sound != nullptr) {
            m_sound->PlayPlayerKill();
        }
        Log("Endid " + std::to_string(idx));
        const int found = RemoveIndexOnline(u, k, idx);
        // The token is not drawn on the square it should leave, so there is no path to walk back;
        // it is put straight into base. Both branches lower the counter exactly once.
        if (found < 0) {
            Log("Kill Not Found");
            m_view.TakeOffSquare(u, k);
            m_view.LiftToTopUI(u, k);
            m_view.SetMeAsStart(u, k);
            --m_animating[u][k];
            continue;
        }
        if (m_sound != nullptr) {
            m_sound->PlayOhNo();
            m_sound->PlayPlayerKill();
        }
        Log("Remove ID " + std::to_string(found));
        co_await m_view.WalkBackToBase(u, k, idx, kKilledWalkBack);
        --m_animating[u][k];
    }
}

// ---- lives, finished seats, the end -------------------------------------------------------------

void OnLineGameManager::Onlife_deduct(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    Log("Onlife_deduct " + net::JsonText(payload));
    if (!ForThisRoom("Onlife_deduct", payload)) {
        return;
    }
    const std::optional<int> seat = SeatField("Onlife_deduct", payload, "position");
    if (!seat) {
        return;
    }
    const int s = *seat;
    m_view.HidePopup();
    OnlinePlayClasses::User& user = rootObject.table.users[s];
    // The new number is counted down from this client's own record and stops at 0. The record and
    // Game are changed together, since token lists draw the hearts from the record.
    user.life = std::max(user.life - 1, 0);
    Game[s].Life = user.life;
    m_view.SetLife(s, user.life);
    // Losing a life ends the turn, so the values of that turn are no longer playable for whichever
    // seat it was.
    DiceArray.clear();
    Log("Onlife_deduct DiceArray Clear");
    m_view.HideDiceHistory(s);
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        m_view.DeActivetOfOther(s, k);
    }
    if (s == LOCALPLAYERID) {
        // The turn is over: no local tap may move or roll for it any more.
        EndTurnRoutines();
        m_view.DeActiveSeat(s);
        m_view.SetDiceTappable(s, false);
    }
}

// Despite its name this is not the end of an ordinary turn: the event carries a rank, and the seat
// is marked as having finished the game. Its dice and digits go, and the badge stays.
void OnLineGameManager::Oncomplete_turn(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    Log("Oncomplete_turn " + net::JsonText(payload));
    if (!ForThisRoom("Oncomplete_turn", payload)) {
        return;
    }
    const std::optional<int> seat = SeatField("Oncomplete_turn", payload, "player_position");
    const net::Read<int> rank = net::ReadIntField(payload, "rank");
    if (!seat) {
        return;
    }
    if (!rank || *rank < 1 || *rank > match::kSeatCount) {
        Log("Oncomplete_turn: no rank in " + net::JsonText(payload));
        return;
    }
    Game[*seat].ISWin = true;
    m_view.ShowRankBadge(*seat, *rank);
    m_view.SetTimerText(*seat, "");
    m_view.ShowDice(*seat, false);
    m_view.HidePopup();
}

// Closes the game. Clock, turn routines, dice and tokens are stopped first, so nothing can be
// played behind the results. Then the revealed seed is checked and the outcome reported, and the
// results screen follows half a second later.
void OnLineGameManager::Onend_game(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (!ForThisRoom("Onend_game", payload)) {
        return;
    }
    Log("end_game " + net::JsonText(payload));
    net::Read<OnlinePlayClasses::GameRanks> read =
        OnlinePlayClasses::ReadRecord<OnlinePlayClasses::GameRanks>(payload);
    const net::Json* seed = net::FindMember(payload, "dice_seed");
    if (!read) {
        Log("Onend_game: unreadable " + net::JsonText(payload));
        return;
    }
    TurnOffTimerSound();
    gameRanks = std::move(*read);
    StopTimer();
    EndTurnRoutines();
    // From here Action_Skip is refused, even though CurrentTurn may still name the local seat.
    m_game_over = true;
    m_view.HidePopup();
    for (int s = 0; s < match::kSeatCount; ++s) {
        m_view.SetDiceTappable(s, false);
        m_view.DeActiveSeat(s);
    }
    DiceArray.clear();
    const DiceCheck check = CheckDice(seed);
    TableOutcome outcome;
    outcome.kind = TableOutcome::Kind::Finished;
    outcome.room = rootObject.table.room;
    outcome.dice = check;
    // Finds the local player's entry by seat, not by place in the list. If there is none, the
    // outcome is still reported, with rank and amount at their defaults.
    for (const OnlinePlayClasses::GameData& entry : gameRanks.game_data) {
        if (entry.player_index == LOCALPLAYERID) {
            outcome.rank = entry.rank;
            outcome.amount = entry.amount;
            break;
        }
    }
    ReportOutcome(outcome);
    // The life token cancels the call if the table is closed within the delay, and the check
    // result is captured by value because the event is gone by then.
    m_scheduler.LateCall(m_alive.Token(), engine::Seconds(0.5), [this, check] {
        ShowOnlineResults();
        if (m_results) {
            m_results->ShowDiceCheck(check);
        }
    });
}

void OnLineGameManager::ShowOnlineResults() {
    if (!m_results) {
        return;
    }
    m_results->OnineWinLoss(gameRanks.game_data, LOCALPLAYERID, m_view.UIPlayer,
                            rootObject.table.no_of_players, rootObject.table.room);
}

// ---- skip and token list --------------------------------------------------------------------

void OnLineGameManager::Action_Skip() {
    TapSound();
    // A skip is possible only on the player's own turn in a running game, and not while a token is
    // still walking.
    if (MoveInProgress || !ISGameStarted || m_game_over || CurrentTurn != LOCALPLAYERID) {
        return;
    }
    m_view.DeActiveSeat(CurrentTurn);
    SpecialMove = 0;
    DiceValue = 0;
    // If the clock ran on, it would reach its end with the local seat still on turn and send a
    // second skip_turn.
    StopTimer();
    SendSkipTurn();
}

// The answer is only logged. Token lists are put on the board by OnTokenListReceived when they
// arrive as an event.
void OnLineGameManager::RequestForTokenList() {
    Json payload = Json::object();
    payload["room"] = rootObject.table.room;
    (void)Send("requestTokens", std::move(payload), m_alive.Guard([this](const Json& args) {
        Log("requestTokens answer " + net::JsonText(net::FirstArgument(args)));
    }));
}

// The room is optional here: a list without one is taken as meant for this table, while a list
// that names a room must name this one.
void OnLineGameManager::OnTokenListReceived(const net::SocketIoEvent& event) {
    const Json& payload = event.Payload();
    if (net::FindMember(payload, "room") != nullptr && !ForThisRoom("OnTokenListReceived", payload)) {
        return;
    }
    if (SetTokens(payload)) {
        Log("tokenList " + net::JsonText(payload));
    }
}

} // namespace vexo::online
