#include "online/OnLineGameManager.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "match/EmojiAnimation.h"
#include "match/MatchLayout.h"
#include "match/Seating.h"
#include "match/SoundManager.h"
#include "online/OnlineMatchLayout.h"
#include "shell/TitleScreen.h"
#include "ui/Overlays.h"

#include <algorithm>
#include <memory>

namespace vexo::online {

namespace {

using engine::Wait;
using net::Json;
using shell::TitleScreen;

constexpr const char* kTag = "online: ";
constexpr const char* kJoinTimeOutText = "Table join time out please try again";
constexpr const char* kQuitText = "Your Opponent will win the game if you quit.";
constexpr const char* kQuitWinnersText = "Your winning amount will be created once game finished.";
// A token sent to base at a rejoin or a token list stands at this size.
constexpr engine::Vec2 kBaseTokenSize{101, 138};

const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

std::string TwoDigitText(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

std::string WaitClockText(int seconds) {
    const int shown = std::max(seconds, 0);
    return TwoDigitText(shown / 60) + ":" + TwoDigitText(shown % 60);
}

std::vector<OnlinePlayClasses::Emoji> DefaultEmojis() {
    OnlinePlayClasses::Emoji laugh;
    for (int f = 0; f < 6; ++f) {
        laugh.sprites.push_back("match/emoji/laugh_" + std::to_string(f));
    }
    return {laugh};
}

OnLineGameManager::OnLineGameManager(engine::MainLoop& loop, engine::TweenManager& tweens,
                                     engine::Node& scene, match::SoundManager* sound,
                                     net::ISocketIoClient& socket, OnlineMatchServices services)
    : Emojis(DefaultEmojis())
    , m_scheduler(loop.Scheduler())
    , m_tweens(tweens)
    , m_sound(sound)
    , m_socket(socket)
    , m_services(std::move(services))
    , m_view(loop, tweens, scene, sound) {
    m_view.base_token_size = kBaseTokenSize;
    m_view.on_dice_tap = [this](int seat) { DiceThrow(seat + 1); };
    FindNodes(scene);
    BindButtons(scene);
    OnEnable();
    m_scheduler.StartRoutine(m_alive, StartSequence());
}

OnLineGameManager::~OnLineGameManager() {
    OnDisable();
}

// ---- enabling and listeners -----------------------------------------------------------

void OnLineGameManager::OnEnable() {
    Instance = this;
    SubscribeEvent();
}

void OnLineGameManager::OnDisable() {
    UnSubscribeEvent();
    if (Instance == this) {
        Instance = nullptr;
    }
}

void OnLineGameManager::SubscribeEvent() {
    if (Subscribed()) {
        return;
    }
    using Handler = void (OnLineGameManager::*)(const net::SocketIoEvent&);
    const auto on = [this](const char* name, Handler handler) {
        m_handlers.push_back(m_socket.On(
            name, m_alive.Guard([this, handler](const net::SocketIoEvent& e) { (this->*handler)(e); })));
    };
    const auto in_game = [this](const char* name, const char* handler) {
        m_handlers.push_back(m_socket.On(
            name, m_alive.Guard([this, handler](const net::SocketIoEvent& e) { InGameEvent(handler, e); })));
    };
    on("connect", &OnLineGameManager::connect);
    m_handlers.push_back(m_socket.On("connect_error", m_alive.Guard([this](const net::SocketIoEvent& e) {
        Log(std::string("connect_error ") + net::JsonText(e.Payload()));
    })));
    on("disconnect", &OnLineGameManager::disconnect);
    on("playerJoin", &OnLineGameManager::OnplayerJoin);
    on("playerLeft", &OnLineGameManager::OnplayerLeft);
    on("startGame", &OnLineGameManager::OnstartGame);
    in_game("make_diceroll", "NewOnMakeDiceRoll");
    in_game("dice_rolled", "NewOnDiceRolled");
    in_game("make_move", "NewOnMakeMove");
    in_game("move_made", "NewOnMoveMade");
    in_game("token_killed", "Ontoken_killed");
    in_game("complete_turn", "Oncomplete_turn");
    in_game("end_game", "Onend_game");
    on("received_emoji", &OnLineGameManager::Onreceived_emoji);
    in_game("life_deduct", "Onlife_deduct");
    in_game("tokenList", "OnTokenListReceived");
    on("pong", &OnLineGameManager::OnPongReceived);
    on("knock_knock", &OnLineGameManager::OnKnock_Knock);
    on("startGameAbort", &OnLineGameManager::OnGameAbort);
}

void OnLineGameManager::UnSubscribeEvent() {
    for (const net::ISocketIoClient::HandlerId id : m_handlers) {
        m_socket.Off(id);
    }
    m_handlers.clear();
}

// ---- scene nodes ------------------------------------------------------------------------

void OnLineGameManager::FindNodes(engine::Node& scene) {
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
    LogInfo = scene.FindAs<engine::Text>(names::kLogInfo);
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
    bind(names::kEmojiOpen, [this] { Action_Emoji_Open(); });
    bind(names::kEmojiClose, [this] { Action_Emoji_Close(); });
    for (int k = 0; k < kEmojiCount; ++k) {
        bind(names::kEmojiButton + std::to_string(k), [this, k] { Action_Emoji_Send(k); });
    }
}

// ---- small services ------------------------------------------------------------------------

void OnLineGameManager::Log(std::string line) {
    line.insert(0, kTag);
    if (m_services.log) {
        m_services.log(line);
    }
    m_log.push_back(std::move(line));
}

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

void OnLineGameManager::LoadProfilePic(const std::string& url, engine::Image* picture) {
    if (picture == nullptr || url.empty() || !m_services.load_profile_pic) {
        return;
    }
    m_services.load_profile_pic(url, *picture, m_alive.Token());
}

std::string OnLineGameManager::AuthKey() const {
    return m_services.auth_key ? m_services.auth_key() : std::string{};
}

bool OnLineGameManager::ForThisRoom(const std::string& handler, const Json& payload) {
    const net::Read<std::string> room = net::ReadStringField(payload, "room");
    if (!room) {
        Log(handler + ": " + room.Message());
        return false;
    }
    return *room == rootObject.table.room;
}

std::optional<int> OnLineGameManager::SeatField(const std::string& handler, const Json& payload,
                                                const char* key) {
    const net::Read<int> seat = net::ReadIntField(payload, key);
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
    for (int s = 0; s < match::kSeatCount; ++s) {
        m_view.DeActiveSeat(s);
        Game[s].Life = match::MAXLIFE;
        m_view.SetDiceTappable(s, false);
    }
    co_await Wait(2);
    if (TitleScreen::AlreadyJoined) {
        OnSceneReloadJoinPreviousGame();
        co_return;
    }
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

void OnLineGameManager::JoinTable() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    payload["room"] = TitleScreen::RoomCode;
    payload["color"] = std::to_string(TitleScreen::LocalColor);
    EmitJoin(JoinKind::Private, std::move(payload));
}

void OnLineGameManager::JoinPublicTabel() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    payload["no_of_players"] = std::to_string(TitleScreen::RandomJoinPlayer);
    payload["no_of_winners"] = std::to_string(TitleScreen::RandomWinners);
    payload["room_fee"] = std::to_string(TitleScreen::RandomJoinAmount);
    EmitJoin(JoinKind::Public, std::move(payload));
}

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

void OnLineGameManager::EmitJoin(JoinKind kind, Json payload) {
    static constexpr const char* kEvent[] = {"joinTable", "joinPublicTabel", "joinCounterTable"};
    const char* name = kEvent[static_cast<int>(kind)];
    Log(std::string("emit ") + name);
    m_join_watch.Stop();
    m_join_watch = m_scheduler.StartRoutine(m_alive, JoinTimeOut());
    (void)m_socket.Emit(name, std::move(payload), m_alive.Guard([this, kind](const Json& args) {
        OnJoinAnswer(kind, net::FirstArgument(args));
    }));
}

engine::Routine OnLineGameManager::JoinTimeOut() {
    co_await Wait(kJoinAnswerSeconds);
    if (IsJoinSuccess) {
        co_return;
    }
    Log("join answer timed out");
    HudHide();
    ShowJoinFailed(kJoinTimeOutText);
}

void OnLineGameManager::ShowJoinFailed(const std::string& text) {
    if (txtJoinfaliedInfo != nullptr) {
        txtJoinfaliedInfo->SetText(text);
    }
    if (JoinfaliedUI != nullptr) {
        JoinfaliedUI->SetActive(true);
    }
}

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
    if (record->position < 0 || record->position >= match::kSeatCount) {
        Log("join answer: no seat " + std::to_string(record->position));
        return;
    }
    IsJoinSuccess = true;
    rootObject = *record;
    const OnlinePlayClasses::Table& table = rootObject.table;
    if (txtroomcode != nullptr) {
        txtroomcode->SetText(table.room);
    }
    if (txtRoomAmount != nullptr) {
        txtRoomAmount->SetText(
            std::to_string(static_cast<std::int64_t>(table.room_fee) * table.no_of_players));
    }
    LOCALPLAYERID = rootObject.position;
    TitleScreen::NoOfPlayer = table.no_of_players;
    SetColors();
    SetMySeat();
    SetPlayerUI();
    if (txtjoincode != nullptr) {
        txtjoincode->SetText("Room code : " + table.room);
    }
    roomCode = net::ParseDecimalInteger(table.room);
    if (txtjoinamount != nullptr) {
        txtjoinamount->SetText("Entry Amount : " + std::to_string(table.room_fee));
    }
    HudHide();
    if (JoinWaitScreen != nullptr) {
        JoinWaitScreen->SetActive(true);
    }
    StartAnimation();
    if (kind == JoinKind::Private && txtWaitJoinTime != nullptr) {
        txtWaitJoinTime->SetText("");
    }
    const int total = kind == JoinKind::Private ? kPrivateWaitSeconds : kPublicWaitSeconds;
    if (rootObject.timerStart == 0) {
        rootObject.timerStart = total;
    }
    m_waiting.Stop();
    m_waiting = m_scheduler.StartRoutine(m_alive, WaitingTimeOut(rootObject.timerStart, total));
    ISSeated = true;
}

void OnLineGameManager::Join() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    (void)m_socket.Emit("join", std::move(payload), m_alive.Guard([this](const Json& args) {
        const Json& answer = net::FirstArgument(args);
        const net::Read<int> status = net::ReadIntField(answer, "status");
        if (!status || *status != 1) {
            Log("join (session) refused " + net::JsonText(answer));
            return;
        }
        const net::Read<int> joined = net::ReadIntField(answer, "joined");
        if (joined && *joined == 1) {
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
    const auto fill = [total_seconds](int i) {
        return total_seconds > 0 ? static_cast<float>(i) / static_cast<float>(total_seconds) : 0.0f;
    };
    if (joinWaitTime != nullptr) {
        joinWaitTime->SetFillAmount(fill(seconds));
    }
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

void OnLineGameManager::EmitLeaveTable() {
    Json payload = Json::object();
    payload["token"] = AuthKey();
    payload["room"] = rootObject.table.room;
    (void)m_socket.Emit("leaveTable", std::move(payload), m_alive.Guard([this](const Json& args) {
        Log("leaveTable answer " + net::JsonText(net::FirstArgument(args)));
    }));
}

// ---- seating ------------------------------------------------------------------------------------

void OnLineGameManager::SetColors() {
    MYCOLORID = TitleScreen::LocalColor;
    m_view.SetColors(MYCOLORID);
}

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
        m_view.SetTimerText(s, std::to_string(s));
    }
    const std::array<bool, 4> plays = match::SeatsInPlay(TitleScreen::NoOfPlayer, match::TableKind::Online);
    for (int s = 0; s < match::kSeatCount; ++s) {
        Game[s].ISAvailable = plays[s];
        if (!plays[s]) {
            m_view.ShowSeatPanel(s, false);
            m_view.ShowSeatTokens(s, false);
        }
        if (joinProfiles[s].Parent != nullptr) {
            joinProfiles[s].Parent->SetActive(plays[s]);
        }
        if (TitleScreen::IsTimerMode && playerScores[s] != nullptr) {
            playerScores[s]->SetActive(plays[s]);
        }
    }
    const auto& users = rootObject.table.users;
    for (int s = 0; s < match::kSeatCount; ++s) {
        if (users[s].is_active && users[s].tokens) {
            PlaceSeatTokens(s, *users[s].tokens, BaseTile::Leave);
        }
    }
}

void OnLineGameManager::SetPlayerUI() {
    const auto& users = rootObject.table.users;
    for (int a = 0; a < match::kSeatCount; ++a) {
        m_view.SetPlayerName(a, users[a].name);
        if (joinProfiles[a].txtname != nullptr) {
            joinProfiles[a].txtname->SetText(users[a].name);
        }
        LoadProfilePic(users[a].profile_pic, m_view.UIPlayer[a].ProfilePic);
        LoadProfilePic(users[a].profile_pic, joinProfiles[a].profilepic);
        if (JoinPLayers[a] != nullptr) {
            JoinPLayers[a]->SetActive(false);
        }
    }
}

void OnLineGameManager::PlaceToken(int seat, int token, int tile, BaseTile base) {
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
        if (user.rank == 1 || user.rank == 2) {
            Game[j].ISWin = true;
            m_view.ShowRankBadge(j, user.rank);
            m_view.SetTimerText(j, "");
            m_view.ShowDice(j, false);
        }
    }
}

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
        if (!user || tiles == nullptr || !tiles->is_array() || tiles->size() != data.tokenTiles.size()) {
            Log("SetTokens: unreadable entry " + net::JsonText(entry));
            return false;
        }
        data.userId = *user;
        for (std::size_t k = 0; k < data.tokenTiles.size(); ++k) {
            const Json& tile = (*tiles)[k];
            if (!tile.is_number_integer() || tile.get<std::int64_t>() < -1 || tile.get<std::int64_t>() > 56) {
                Log("SetTokens: bad tile in " + net::JsonText(entry));
                return false;
            }
            data.tokenTiles[k] = tile.get<int>();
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
            m_view.ShowDice(idx, true);
            m_view.ShowSeatPanel(idx, true);
        }
        m_view.SetPlayerName(idx, user.name);
    }
    return true;
}

bool OnLineGameManager::CalculateScore(const Json& token_node) {
    if (!token_node.is_array()) {
        Log("CalculateScore: not a list");
        return false;
    }
    std::array<std::optional<int>, 4> scores{};
    for (std::size_t k = 0; k < token_node.size() && k < scores.size(); ++k) {
        const Json* tiles = net::FindMember(token_node[k], "tokens");
        if (tiles == nullptr || !tiles->is_array()) {
            Log("CalculateScore: no tokens in entry " + std::to_string(k));
            return false;
        }
        int score = 0;
        for (const Json& tile : *tiles) {
            if (!tile.is_number_integer()) {
                Log("CalculateScore: bad tile in entry " + std::to_string(k));
                return false;
            }
            // A token at home counts twice the home index.
            const int t = tile.get<int>();
            score += t == match::kHomeIndex ? 2 * match::kHomeIndex : t;
        }
        scores[k] = score;
    }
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
    user.is_active = true;
    m_view.ShowSeatTokens(s, true);
    Toast(*name + " Join the game");
}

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
        joinProfiles[s].txtname->SetText("");
    }
    OnlinePlayClasses::User& user = rootObject.table.users[s];
    user.is_left = true;
    if (s == LOCALPLAYERID) {
        Toast("You loss your all life");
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
    rootObject = *record;
    if (TitleScreen::IsTimerMode && LOCALPLAYERID == 2) {
        // The score texts stand in seat order on the screen: seat 0's beside the top panel.
        std::swap(playerScores[0], playerScores[2]);
    }
    if (const Json* table = net::FindMember(payload, "table")) {
        if (const Json* users = net::FindMember(*table, "users")) {
            (void)CalculateScore(*users);
        }
    }
    CurrentTurn = rootObject.position;
    InBetWeen();
    HudHide();
    for (int s = 0; s < match::kSeatCount; ++s) {
        m_view.ShowDice(s, s == CurrentTurn);
    }
    m_view.ShowTimerOf(CurrentTurn);
    ISGameStarted = true;
    if (CurrentTurn == LOCALPLAYERID) {
        DiceValue = rootObject.dice;
        if (m_services.vibrate && m_services.vibration && m_services.vibration()) {
            m_services.vibrate();
        }
    }
    // FIXME: the turn flow is not built yet: no turn clock runs for the first seat.
    Log("startGame: first turn " + std::to_string(CurrentTurn) + ", turn clock not started");
}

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
    Toast("Somthing Went wrong.");
    LoadScene(kMenuScene);
}

void OnLineGameManager::InGameEvent(const std::string& handler, const net::SocketIoEvent& event) {
    // FIXME: the turn flow (dice, moves, kills, lives, results) is not built yet: these events
    // are logged and dropped.
    Log(handler + " (turn flow not built) " + net::JsonText(event.Payload()));
}

// ---- connection events --------------------------------------------------------------------------

void OnLineGameManager::connect(const net::SocketIoEvent& event) {
    Log("connect " + m_socket.SessionId() + " " + net::JsonText(event.Payload()));
    Join();
}

void OnLineGameManager::disconnect(const net::SocketIoEvent& event) {
    Log("disconnect " + net::JsonText(event.Payload()));
    Toast("Something went wrong please check your internet");
}

void OnLineGameManager::OnPongReceived(const net::SocketIoEvent& /*event*/) {
    pingCount = 0;
}

void OnLineGameManager::OnKnock_Knock(const net::SocketIoEvent& event) {
    Log("knock_knock " + net::JsonText(event.Payload()));
}

void OnLineGameManager::OnSceneReloadJoinPreviousGame() {
    // FIXME: the rejoin after a scene reload is not built yet.
    Log("OnSceneReloadJoinPreviousGame: rejoin not built");
}

void OnLineGameManager::BackgroundJoinPreviousGame() {
    // FIXME: the rejoin after a return or a reconnection is not built yet.
    Log("BackgroundJoinPreviousGame: rejoin not built");
}

void OnLineGameManager::SendGameInBackgroundEmit() {
    (void)m_socket.Emit("go_in_background", Json::object());
}

void OnLineGameManager::GoInBackground() {
    SendGameInBackgroundEmit();
    IsJoinSuccess = false;
}

void OnLineGameManager::ComeInForground() {
    pingCount = 0;
    BackgroundJoinPreviousGame();
}

// ---- buttons ------------------------------------------------------------------------------------

void OnLineGameManager::DiceThrow(int seat_plus_one) {
    // FIXME: the local roll ("dice_rolled") is not built yet.
    Log("DiceThrow " + std::to_string(seat_plus_one) + ": roll not built");
}

void OnLineGameManager::OnKeyReleased(engine::KeyCode key) {
    switch (key) {
    case engine::KeyCode::Back:
        if (ISSeated) {
            Action_Open_Exit();
        }
        return;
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
    if (TitleScreen::RandomWinners > 1 && QuitMessage != nullptr) {
        QuitMessage->SetText(kQuitWinnersText);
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

void OnLineGameManager::Action_Exit_Yes() {
    TapSound();
    EmitLeaveTable();
    ShowHud("Loading...");
    LoadScene(kMenuScene);
}

void OnLineGameManager::Action_Back() {
    Action_Exit_Yes();
}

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

void OnLineGameManager::Action_Emoji_Send(int index) {
    TapSound();
    Json payload = Json::object();
    payload["room"] = rootObject.table.room;
    payload["position"] = std::to_string(LOCALPLAYERID);
    payload["emoji_index"] = std::to_string(index);
    (void)m_socket.Emit("send_emoji", std::move(payload), m_alive.Guard([this](const Json& args) {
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

} // namespace vexo::online
