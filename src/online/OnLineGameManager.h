#pragma once
// The controller of an online table (classic, private, tournament, counter and timer): it joins
// the table the lobby chose, seats the players with the local seat at the bottom, runs the waiting
// screen until the server starts the game, and handles players arriving and leaving, an aborted
// start, emoji, the exit dialog and the connection's own events; in play it sends the local roll
// and move, animates every seat's dice, moves and captures, runs the turn clock and hands the
// final ranking to the results screen. The server decides everything; this controller has the
// shared board view draw it.

#include "engine/Lifetime.h"
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"
#include "match/GameElements.h"
#include "match/MatchView.h"
#include "net/SocketIoClient.h"
#include "online/DiceCommitment.h"
#include "online/OnlinePlayClasses.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexo::engine {
class Image;
class MainLoop;
class Node;
class Text;
class TweenManager;
enum class KeyCode : std::uint16_t;
} // namespace vexo::engine

namespace vexo::match {
class EmojiAnimation;
class SoundManager;
} // namespace vexo::match

namespace vexo::ui {
class Overlays;
}

namespace vexo::online {

class WinLossScreen;

// How a table ended for the local player; reported once, when it is decided.
struct TableOutcome {
    enum class Kind {
        Finished,     // "end_game" ranked the local player
        JoinFailed,   // the join was refused or not answered in time
        WaitTimedOut, // nobody else came before the waiting period ended
        Aborted,      // the server called the start off
        Removed,      // the local seat lost its last life or was removed
        Left,         // the player quit the table
    };
    Kind kind = Kind::Finished;
    std::string room;
    // Finished: the local player's rank (1 first) and the amount won in rupees.
    int rank = 0;
    int amount = 0;
    DiceCheck dice = DiceCheck::Unchecked;
    // The text the player was shown, when the table did not finish.
    std::string reason;
};

// What the table asks of the rest of the app. Every hook may be empty.
struct OnlineMatchServices {
    ui::Overlays* overlays = nullptr;
    // The session token sent with every table request.
    std::function<std::string()> auth_key;
    // Loads the picture at `url` into `picture`; on any failure the picture stays as it is.
    std::function<void(const std::string& url, engine::Image& picture, engine::LifetimeToken owner)>
        load_profile_pic;
    std::function<void(int scene)> load_scene;
    std::function<void()> vibrate;
    // The vibration setting, read when the game starts.
    std::function<bool()> vibration;
    // An interstitial advertisement, shown when the player goes home after the game.
    std::function<void()> show_interstitial;
    std::function<void(const std::string&)> log;
    // Told how the table ended for the local player (the headless runs print it).
    std::function<void(const TableOutcome&)> on_outcome;
    // The device's IPv6 address as the network watch compares it (nullopt: no IPv6 support);
    // empty: the system's own (the last IPv6 address of any interface).
    std::function<std::optional<std::string>()> ipv6_address;
    // Whether the system reports any network reachability; empty: the platform's own report.
    std::function<bool()> network_reachable;
    // The scene the table runs in: 3 classic and private, 4 tournament, 5 counter and timer. A
    // reconnection rejoins when the session says the player sits at a table of this kind.
    int table_scene = 3;
    // Told once a rejoin answer with status 1 placed the board: the variant ("background",
    // "scene_reload" or "button") and whether the game had started.
    std::function<void(const char* variant, bool started)> on_rejoined;
};

// One player card of the waiting screen.
struct JoinProfile {
    engine::Node* Parent = nullptr;
    engine::Image* profilepic = nullptr;
    engine::Text* txtname = nullptr;
};

// One seat's entry of a server token list.
struct TokenData {
    std::string userId;
    std::array<int, 4> tokenTiles{-1, -1, -1, -1};
};

class OnLineGameManager {
public:
    // Finds its nodes by name under `scene` (the match layout with the online screens over it),
    // becomes enabled (Instance and listeners) and starts the opening sequence. `socket` is the
    // app's one connection and outlives the controller.
    OnLineGameManager(engine::MainLoop& loop, engine::TweenManager& tweens, engine::Node& scene,
                      match::SoundManager* sound, net::ISocketIoClient& socket, OnlineMatchServices services);
    ~OnLineGameManager();
    OnLineGameManager(const OnLineGameManager&) = delete;
    OnLineGameManager& operator=(const OnLineGameManager&) = delete;

    static inline OnLineGameManager* Instance = nullptr;
    static inline int MYCOLORID = 0;
    static constexpr int kMenuScene = 1;
    static constexpr double kJoinAnswerSeconds = 15;
    static constexpr int kPrivateWaitSeconds = 240;
    static constexpr int kPublicWaitSeconds = 120;

    // Becoming active publishes Instance and installs the listeners; becoming inactive removes
    // every listener and clears Instance. Both are idempotent.
    void OnEnable();
    void OnDisable();
    void SubscribeEvent();
    void UnSubscribeEvent();
    [[nodiscard]] bool Subscribed() const { return !m_handlers.empty(); }

    // ---- join requests -----------------------------------------------------------------
    void JoinTable();
    void JoinPublicTabel();
    void JoinCounterTable();
    // Registers the session again after a reconnection.
    void Join();

    // ---- seating -----------------------------------------------------------------------
    void SetColors();
    void SetMySeat();
    void SetPlayerUI();
    void InBetWeen();
    // Places every seat's tokens from a message with a "tokens" list; false (and nothing
    // changed) when there is no list. An entry that cannot be read is skipped (and logged).
    bool SetTokens(const net::Json& node);
    // Timer-mode scores from per-seat entries with "tokens"; false when they cannot be read.
    bool CalculateScore(const net::Json& token_node);
    void StartAnimation();
    void StopAnimation();

    // ---- event handlers ------------------------------------------------------------------
    void connect(const net::SocketIoEvent& event);
    void disconnect(const net::SocketIoEvent& event);
    void OnplayerJoin(const net::SocketIoEvent& event);
    void OnplayerLeft(const net::SocketIoEvent& event);
    void OnstartGame(const net::SocketIoEvent& event);
    void OnGameAbort(const net::SocketIoEvent& event);
    void Onreceived_emoji(const net::SocketIoEvent& event);
    void OnPongReceived(const net::SocketIoEvent& event);
    void OnKnock_Knock(const net::SocketIoEvent& event);

    // ---- in-game events: every one for another room, or unreadable, changes nothing ----------
    void OnTokenListReceived(const net::SocketIoEvent& event);
    void NewOnMakeDiceRoll(const net::SocketIoEvent& event);
    void NewOnDiceRolled(const net::SocketIoEvent& event);
    void NewOnMakeMove(const net::SocketIoEvent& event);
    void NewOnMoveMade(const net::SocketIoEvent& event);
    void Ontoken_killed(const net::SocketIoEvent& event);
    void Oncomplete_turn(const net::SocketIoEvent& event);
    void Onlife_deduct(const net::SocketIoEvent& event);
    void Onend_game(const net::SocketIoEvent& event);

    // ---- turn helpers (also used by the rejoin flows) ---------------------------------------
    void DeactivateOtherPlayerDice(int position);
    void DeactivateOtherPlayerTimerText(int position);
    void DeactivateAllPlayerToken();
    void DeactivateOtherPlayerToken(int current);
    void DeactivateCurrentPlayerDice(int seat);
    void DisableAllPlayerDiceHistory();
    void ShowCurrentPlayerDiceHistory(int position);
    void ActivateTokensOfPlayer(int seat, const std::vector<int>& tokens);
    void DeactivateTokensOfPlayer(int seat);
    // DiceArray <- the list's values; false (and nothing changed) when it is not a dice list.
    bool ReplaceDiceArray(const net::Json& list);
    // Hides the first shown local history image carrying `value`; false when there is none.
    bool CloseForMe(int value);
    // 6 or 1 when DiceArray holds exactly one of them, otherwise -1.
    [[nodiscard]] int GetSixOrOne() const;
    // The turn clock of seat `id`, `duration` seconds; a running one is replaced.
    void StartTimer(int id, int duration);
    void StopTimer();
    [[nodiscard]] bool TimerRunning() const { return m_timer.Running(); }
    void TurnOffTimerSound();

    // ---- button actions ------------------------------------------------------------------
    void DiceThrow(int seat_plus_one);
    void Action_MovePlayer(int token);
    void Action_DButton_Move(int value);
    // Gives the local turn up: the server takes the life and tells every seat.
    void Action_Skip();
    void RequestForTokenList();
    void Action_Open_Exit();
    void Action_Close_Exit();
    void Action_Exit_Yes();
    void Action_Back();
    void Action_Exit_Home();
    // Back to the menu's join-by-code panel, the refused code still in it.
    void Action_Try_Another_Code();
    void Action_Emoji_Open();
    void Action_Emoji_Close();
    void Action_Emoji_Send(int index);
    // The per-frame keys: Back (released) opens the exit dialog once seated; M and N act as the
    // app going to the background and coming back.
    void OnKeyReleased(engine::KeyCode key);
    void GoInBackground();
    void ComeInForground();
    // The platform's notices: the app goes to (true) or returns from the background; the app
    // loses or regains focus.
    void OnApplicationPause(bool paused);
    void OnApplicationFocus(bool focused);
    enum class InternetStatus { On = 0, Off = 1 };
    void ChangeCurrentInternetStatus(InternetStatus targetStatus);
    // The reconnecting overlay, offered to the two connection notifications.
    void ShowLoadingScreen();
    void HideLoadingScreen();
    // The value-choice buttons off (the popup above a token closed).
    void DisableDiceSelectionButton();
    // Away from a started game longer than this (game clock) returns to the menu.
    static constexpr double kAwaySeconds = 90;
    double waitTime = 5;
    int pingDropCount = 3;
    InternetStatus currentInternetStatus = InternetStatus::On;
    std::vector<std::function<void()>> onInternetConnected;
    std::vector<std::function<void()>> onInternetDisconnected;
    double ExitTime = 0;
    // The device's IPv6 address when the network watch last looked.
    std::string lastIP;
    [[nodiscard]] bool PingWatchRunning() const { return pingRoutine.Running(); }
    [[nodiscard]] bool NetworkWatchRunning() const { return internetRoutine != nullptr; }
    // Asks the server for the table the player sits at and restores the board from its answer.
    void JoinPreviousGame();

    // ---- state ---------------------------------------------------------------------------
    OnlinePlayClasses::RootObject rootObject;
    int LOCALPLAYERID = 0;
    int CurrentTurn = 0;
    // The room code as a number, from the join answer; none before one.
    std::optional<std::int64_t> roomCode;
    bool IsJoinSuccess = false;
    bool ISSeated = false;
    bool ISGameStarted = false;
    bool canStartTimer = false;
    // The value of the current or last roll (the first of "startGame" when the local seat opens).
    int DiceValue = 0;
    int LastTurn = 0;
    int UIActivatedPlayer = 0;
    // Values of the current turn not yet used, in order.
    std::vector<int> DiceArray;
    // A token is walking; every walking routine sets it for its duration.
    bool MoveInProgress = false;
    int SpecialMove = 0;
    // Seconds left on the running turn clock.
    int currentTime = 0;
    double yieldDelay = 0.033;
    engine::Color TimerColor = engine::Color::Rgb(0xFFFFFF);
    engine::Color TimerExpiredColor = engine::Color::Rgb(0xE53935);
    OnlinePlayClasses::GameRanks gameRanks;
    OnlinePlayClasses::KillElements kills;
    // Milliseconds since 1 January 1970 UTC, read by the timer-mode countdown.
    std::function<std::int64_t()> wall_clock_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    int pingCount = 0;
    std::vector<TokenData> tokensData;
    std::array<match::GameElements, 4> Game{};
    std::array<JoinProfile, 4> joinProfiles{};
    std::array<engine::Node*, 4> JoinPLayers{};
    std::array<engine::Text*, 4> playerScores{};
    std::array<engine::Node*, 4> EmojiPos{};
    std::vector<OnlinePlayClasses::Emoji> Emojis;

    [[nodiscard]] match::MatchView& View() { return m_view; }
    [[nodiscard]] const match::MatchView& View() const { return m_view; }
    [[nodiscard]] const std::vector<std::string>& LogLines() const { return m_log; }
    [[nodiscard]] bool Waiting() const { return m_waiting.Running(); }
    // Emoji animations started on this screen (shown ones end and remove their own nodes).
    [[nodiscard]] int EmojisShown() const { return m_emojis_shown; }
    // Every dice value of the game seen so far, in order (own rolls and other seats').
    [[nodiscard]] const std::vector<int>& RollsSeen() const { return m_rolls; }
    [[nodiscard]] WinLossScreen* Results() const { return m_results.get(); }
    // The timer-mode countdown, run once a frame.
    void UpdateTimerModeClock();

private:
    enum class JoinKind { Private, Public, Counter };
    enum class BaseTile { Leave, SendToBase };
    enum class RejoinKind { Background, SceneReload, Button };

    void FindNodes(engine::Node& scene);
    void BindButtons(engine::Node& scene);
    void Log(std::string line);
    void AppendLogInfo(const std::string& name, const net::Json& payload);
    void Toast(const std::string& text);
    void ShowHud(const std::string& text);
    void HudHide();
    void TapSound();
    void LoadScene(int scene);
    void LoadProfilePic(const std::string& url, engine::Image* picture);
    [[nodiscard]] std::string AuthKey() const;
    // Whether a payload's string field "room" names the held table; false (logged) otherwise.
    [[nodiscard]] bool ForThisRoom(const std::string& handler, const net::Json& payload);
    // Whether a seat may come as a numeric string as well as a JSON number.
    enum class SeatText { Refused, Allowed };
    // A seat number read from a payload field, 0 to 3.
    [[nodiscard]] std::optional<int> SeatField(const std::string& handler, const net::Json& payload,
                                               const char* key, SeatText text = SeatText::Refused);

    void EmitJoin(JoinKind kind, net::Json payload);
    // The waiting screen's room lines from a table record; ShowRoomCode also keeps roomCode.
    void ShowRoomStake(const OnlinePlayClasses::Table& table);
    void ShowRoomCode(const OnlinePlayClasses::Table& table);
    void OnJoinAnswer(JoinKind kind, const net::Json& answer);
    void EmitLeaveTable();
    void PlaceToken(int seat, int token, int tile, BaseTile base);
    void PlaceSeatTokens(int seat, const std::array<int, 4>& tiles, BaseTile base);
    void HideSeat(int seat);
    void ShowEmoji(int seat, int index);
    void ShowJoinFailed(const std::string& text);
    // The join-failed dialog's "Try another code" beside Home, or Home alone.
    void ShowTryAnotherCode(bool shown);
    // The move the local player sends; `on_ack` runs when the server accepted it.
    void DoAutoMoveAfterCallback(int token, int value, std::function<void()> on_ack);
    void RemoveDice(int value);
    void SendSkipTurn();
    void ReportOutcome(TableOutcome outcome);
    void ReportLeft(TableOutcome::Kind kind, const std::string& reason);
    // Stops the local offering and its follow-ups (a new phase of the turn replaces them).
    void EndTurnRoutines();
    [[nodiscard]] bool LocalCanUse(int token, int value) const;
    [[nodiscard]] unsigned LocalMovableMask() const;
    void StartLocalMove(int token, int value);
    void SetTile(int seat, int token, int tile);
    void ShowOnlineResults();
    void OnSceneReloadJoinPreviousGame();
    void BackgroundJoinPreviousGame();
    void SendGameInBackgroundEmit();
    void EmitJoinPrevious(RejoinKind kind);
    void OnJoinPreviousAnswer(RejoinKind kind, const net::Json& answer);
    // Values seen from now on may follow some never seen.
    void MarkRollGap();
    void RecordRoll(int value);
    void TakeRejoinDiceHash(const net::Json& answer);
    // Where the next value seen stands in the game, when every stretch can be placed.
    [[nodiscard]] std::optional<std::size_t> DiceRollsPlaced() const;
    // The count of values rolled that a "make_diceroll" or "make_move" carries.
    void TakePromptDiceCount(const net::Json& prompt);
    // The game's dice against the seed of "end_game" (null: none came).
    [[nodiscard]] DiceCheck CheckDice(const net::Json* seed) const;
    void RestoreTurn(RejoinKind kind, const net::Json& answer);
    void ReportRejoined(RejoinKind kind) const;
    engine::Routine HideHudLater(double seconds);
    engine::Routine PingRoutine();
    // The network watch, run in every frame the loop draws anyway: it asks for no frames of its
    // own, so an idle table stays idle (the loop still runs a frame at least four times a second).
    void CheckInternetRoutine();
    // Both connection watches stopped, and started afresh (each waits for IsJoinSuccess).
    void StopWatches();
    void StartWatches();
    [[nodiscard]] std::string CurrentIPv6() const;
    [[nodiscard]] bool NetworkReachable() const;
    // Every emit of the table goes through here: one the connection could not take is logged.
    // "Entry 10 · Prize 18", or "Entry 10" while the prize is not known.
    static std::string StakeLine(int fee, std::optional<std::int64_t> prize);
    void AskPrize(const OnlinePlayClasses::Table& table);
    net::EmitResult Send(std::string name, net::Json payload);
    net::EmitResult Send(std::string name, net::Json payload, net::ISocketIoClient::AckHandler ack);

    engine::Routine StartSequence();
    engine::Routine JoinTimeOut();
    engine::Routine WaitingTimeOut(int seconds, int total_seconds);
    engine::Routine Timer(int id, int duration);
    engine::Routine LocalDiceAnimation(int seat, int value);
    engine::Routine OtherDiceAnimation(int seat, int value);
    engine::Routine LocalMoveProcess();
    engine::Routine AutoLeave(int token, int value);
    engine::Routine SkipCheckLater();
    engine::Routine MovePlayerAuto(int index, int value, int seat);
    // A walk ended on the home square: the seat's home effect and sound, the token finished.
    void ReachedHome(int seat, int token);
    engine::Routine MovePlayer(int seat, int token, int start, int value);
    engine::Routine OtherMovePlayerAuto(int index, int value, int seat);
    engine::Routine OtherMovePlayer(int seat, int token, int start, int value);
    engine::Routine KillToken(std::vector<OnlinePlayClasses::DeadToken> dead, std::vector<int> from);
    void SkipCheck();
    // Position of token `token` of `seat` in the list of square `index` of its path, or -1.
    [[nodiscard]] int RemoveIndexOnline(int seat, int token, int index) const;

    engine::MainLoop& m_loop;
    engine::RoutineScheduler& m_scheduler;
    engine::TweenManager& m_tweens;
    match::SoundManager* m_sound;
    net::ISocketIoClient& m_socket;
    OnlineMatchServices m_services;
    match::MatchView m_view;
    std::vector<net::ISocketIoClient::HandlerId> m_handlers;
    std::vector<std::string> m_log;
    int m_emojis_shown = 0;
    std::vector<std::unique_ptr<match::EmojiAnimation>> m_emojis;

    engine::Node* JoinWaitScreen = nullptr;
    engine::Text* txtroomcode = nullptr;
    engine::Text* txtRoomAmount = nullptr;
    engine::Text* txtjoincode = nullptr;
    engine::Text* txtjoinamount = nullptr;
    engine::Text* txtWaitJoinTime = nullptr;
    engine::Image* joinWaitTime = nullptr;
    engine::Node* JoinfaliedUI = nullptr;
    engine::Text* txtJoinfaliedInfo = nullptr;
    engine::Text* QuitMessage = nullptr;
    engine::Node* EmojiUI = nullptr;
    engine::Image* EmojiTemplate = nullptr;
    engine::Node* EmojiParent = nullptr;
    engine::Node* timerModeUi = nullptr;
    engine::Text* LogInfo = nullptr;

    engine::Node* SkipButton = nullptr;
    engine::Text* timerText = nullptr;

    engine::RoutineHandle m_waiting;
    engine::RoutineHandle pingRoutine;
    // The network watch's frame handler lives while this does; null while the watch is stopped.
    std::unique_ptr<engine::Lifetime> internetRoutine;
    // The watch has seen IsJoinSuccess and now compares addresses.
    bool m_internet_watching = false;
    engine::RoutineHandle localDiceAnimationRoutine;
    engine::RoutineHandle m_join_watch;
    engine::RoutineHandle m_timer;
    // The dice hash of "startGame" (or of a rejoin) and every value seen since, for the check at
    // the end.
    std::string m_dice_hash;
    std::vector<int> m_rolls;
    // The same values in stretches with none missed between them (a drop or a rejoin ends one).
    std::vector<DiceRun> m_dice_runs;
    // A rejoin answered with another hash than the one the game committed to.
    bool m_dice_hash_changed = false;
    bool m_outcome_reported = false;
    // Walks being drawn; MoveInProgress is set while there is one.
    int m_walks = 0;
    bool m_game_over = false;
    // Tokens being animated (walks, captures): a token list does not pull them off their way.
    std::array<std::array<int, 4>, 4> m_animating{};
    std::unique_ptr<WinLossScreen> m_results;
    // The local offering of a turn phase and its follow-ups; renewed when the phase ends.
    std::unique_ptr<engine::Lifetime> m_turn_owner = std::make_unique<engine::Lifetime>();
    // Last member: the routines, acks and button listeners of the controller end with it.
    engine::Lifetime m_alive;
};

// The frames of the emoji kinds the layout offers, by emoji index.
[[nodiscard]] std::vector<OnlinePlayClasses::Emoji> DefaultEmojis();

// Seconds as minutes and seconds, two digits each: 125 is "02:05".
[[nodiscard]] std::string WaitClockText(int seconds);

// The timer-mode countdown with `remaining_ms` left: "4m:7s", not zero-padded; "00m:00s" once
// nothing is left.
[[nodiscard]] std::string TimerModeText(std::int64_t remaining_ms);

// Timer-mode score of a seat's four tiles: a token at home counts 112, one on the path its
// index, one in base -1.
[[nodiscard]] int TileScore(const std::array<int, 4>& tiles);

} // namespace vexo::online
