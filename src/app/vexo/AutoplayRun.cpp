/*
 * Takes a run from its command-line options to an exit code without a person at the window. The
 * options are checked first, since that check also settles the kind of table. Attach then hooks
 * the run into the app's scenes and frame loop, and from there each frame performs one step of a
 * stage machine that presses the menu's own widgets to sign in, choose a table and join it. Once a
 * table is live, the steps hand it to Autoplay. Table outcomes arrive through a hook, beside the
 * stages, and the first exit code set by either side ends the run.
 */
#include "app/vexo/AutoplayRun.h"

#include "app/vexo/App.h"
#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/InputField.h"
#include "engine/MainLoop.h"
#include "engine/Text.h"
#include "engine/Toggle.h"
#include "net/JsonRead.h"
#include "net/SocketIoClient.h"
#include "online/OnLineGameManager.h"
#include "shell/Constant.h"
#include "shell/RealtimeSocket.h"
#include "shell/TitleScreen.h"
#include "shell/ToastMessage.h"
#include "shell/WarningScreen.h"
#include "tournaments/TimerConverter.h"
#include "tournaments/TournamentDetails.h"
#include "tournaments/TournamentScreen.h"

#include <algorithm>
#include <random>

namespace vexo::app {

namespace {

using shell::TitleScreen;
using Steady = std::chrono::steady_clock;

// StepPlaying also uses it as an upper bound: the splash (0) and the menu (1) are not match
// scenes.
constexpr int kMenuScene = 1;

// There is no default case, so a compiler can warn when a new enumerator is not handled. Unchecked
// leaves the switch and shares the final return.
const char* DiceText(online::DiceCheck check) {
    switch (check) {
    case online::DiceCheck::Verified:
        return "verified";
    case online::DiceCheck::Mismatch:
        return "mismatch";
    case online::DiceCheck::Unchecked:
        break;
    }
    return "unchecked";
}

// Rooms and public tables have separate fee lists. This check runs on the options alone; SetFee
// later looks the fee up again in the list that the lobby really shows.
bool OfferedFee(int fee, bool private_room) {
    if (private_room) {
        const auto& fees = TitleScreen::kPrivateRoomFees;
        return std::find(fees.begin(), fees.end(), fee) != fees.end();
    }
    const auto& fees = TitleScreen::kTableFees;
    return std::find(fees.begin(), fees.end(), fee) != fees.end();
}

// Exactly ten ASCII digits: a "+" or a space fails even when the length is right. StepVerify
// relies on the length when it cuts off the last four digits.
bool ValidMobile(const std::string& mobile) {
    return mobile.size() == 10 && mobile.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

// The match is exact and case-sensitive. "tournament" gives nullopt like an unknown word, because
// that kind is set by CheckRunOptions from the tournament's name.
std::optional<TableKind> ParseTableKind(std::string_view text) {
    if (text == "public") {
        return TableKind::Public;
    }
    if (text == "private") {
        return TableKind::Private;
    }
    if (text == "counter") {
        return TableKind::Counter;
    }
    if (text == "timer") {
        return TableKind::Timer;
    }
    return std::nullopt;
}

// Returns the message for the first problem found, or nullopt when the options can be used. It
// also writes options.table where the kind follows from other options, so it has to run before the
// options are handed to AutoplayRun, which keeps its own copy.
std::optional<std::string> CheckRunOptions(RunOptions& options) {
    // Written as a negated comparison so that NaN is refused too; "<= 0" would let it through.
    if (!(options.time_scale > 0)) {
        return "--time-scale needs a factor above 0";
    }
    if (!(options.timeout_seconds > 0)) {
        return "--timeout needs seconds above 0";
    }
    if (options.mobile.empty() != options.otp.empty()) {
        return "--mobile and --otp go together";
    }
    if (!options.mobile.empty() && !ValidMobile(options.mobile)) {
        return "--mobile needs a number of 10 digits";
    }
    // A tournament decides fee, seats and winners itself, so this branch returns before the checks
    // on them below.
    if (!options.tournament.empty() || options.table == TableKind::Tournament) {
        if (options.table != TableKind::None && options.table != TableKind::Tournament) {
            return "--tournament NAME chooses its own table: no --table with it";
        }
        if (!options.room.empty() || options.create || options.seats_given) {
            return "--tournament NAME takes its table from the tournament: no --players, --winners, --fee, "
                   "--room or --create with it";
        }
        if (options.tournament.empty()) {
            return "--tournament needs the tournament's name";
        }
        options.table = TableKind::Tournament;
        return std::nullopt;
    }
    // A room code or --create alone implies a private room. This has to come before the next
    // check, which would otherwise refuse both when no table was named.
    if ((!options.room.empty() || options.create) && options.table == TableKind::None) {
        options.table = TableKind::Private;
    }
    if (options.table != TableKind::Private && (!options.room.empty() || options.create)) {
        return "--room and --create are for private rooms";
    }
    // Exactly one of the two must be given. With neither, both sides are true; with both, both
    // sides are false; either way they are equal and the options are refused. A code without
    // --create gives false against true and passes.
    if (options.table == TableKind::Private && options.room.empty() == !options.create) {
        return "a private room needs either --room CODE or --create";
    }
    if (!options.room.empty() && options.room.find_first_not_of("0123456789") != std::string::npos) {
        return "--room needs the room's digits";
    }
    // When joining by code, ChooseTable enters only the code and never sets a fee, so the fee
    // option is not checked there.
    const bool joins_by_code = options.table == TableKind::Private && !options.create;
    if (options.PlaysATable() && !joins_by_code && !OfferedFee(options.fee, options.create)) {
        return options.create ? "--fee must be one of the room fees (20, 50, 100, ...)"
                              : "--fee must be one of the table fees (10, 20, 50, 100, ...)";
    }
    switch (options.table) {
    case TableKind::Public:
        if (options.players < 2 || options.players > 4) {
            return "--players: a public table seats 2, 3 or 4";
        }
        // The player count is known to be 2 to 4 here. For 4 players, 3 winners pass and 4 are
        // refused. ChooseTable builds widget names from these numbers, so a value outside the
        // range would ask for a toggle that does not exist.
        if (options.winners < 1 || options.winners >= options.players ||
            (options.players == 3 && options.winners != 1 && options.winners != 2)) {
            return "--winners: a table of N players pays 1 to N - 1 places";
        }
        if (options.players == 2 && options.winners != 1) {
            return "--winners: a table of 2 pays one place";
        }
        break;
    case TableKind::Private:
        // Only the creator chooses the number of seats; it is not looked at when joining by code.
        if (options.create && (options.players < 2 || options.players > 4)) {
            return "--players: a private room seats 2, 3 or 4";
        }
        break;
    case TableKind::Counter:
    case TableKind::Timer:
        if (options.players != 2 || options.winners != 1) {
            return "--players, --winners: counter and timer tables seat 2 and pay one place";
        }
        break;
    case TableKind::Tournament:
    case TableKind::None:
        break;
    }
    return std::nullopt;
}

// The tournament key is present only when an id is given, so readers must treat it as optional.
std::string OutcomeLine(const online::TableOutcome& outcome, const std::string& tournament_id) {
    net::Json line = net::Json::object();
    line["room"] = outcome.room;
    line["rank"] = outcome.rank;
    line["amount"] = outcome.amount;
    line["dice"] = DiceText(outcome.dice);
    if (!tournament_id.empty()) {
        line["tournament"] = tournament_id;
    }
    return line.dump();
}

// Event lines carry an "event" key and outcome lines do not, which lets a reader of the output
// tell them apart.
std::string ConnectionEventLine(bool on, std::int64_t ms) {
    net::Json line = net::Json::object();
    line["event"] = "connection";
    line["status"] = on ? "on" : "off";
    line["ms"] = ms;
    return line.dump();
}

std::string RejoinedEventLine(const std::string& variant, bool started, std::int64_t ms) {
    net::Json line = net::Json::object();
    line["event"] = "rejoined";
    line["variant"] = variant;
    line["started"] = started;
    line["ms"] = ms;
    return line.dump();
}

// Joins a fixed phrase for the kind with the table's own reason when there is one: Removed with
// the reason "idle" gives "removed: idle". Finished returns at once and takes no such suffix.
std::string FailureReason(const online::TableOutcome& outcome) {
    using Kind = online::TableOutcome::Kind;
    std::string reason;
    switch (outcome.kind) {
    case Kind::Finished:
        return "the table finished";
    case Kind::JoinFailed:
        reason = "join failed";
        break;
    case Kind::WaitTimedOut:
        reason = "wait timed out";
        break;
    case Kind::Aborted:
        reason = "aborted";
        break;
    case Kind::Removed:
        reason = "removed";
        break;
    case Kind::Left:
        reason = "left the table";
        break;
    }
    if (!outcome.reason.empty()) {
        reason += ": " + outcome.reason;
    }
    return reason;
}

AutoplayRun::AutoplayRun(RunOptions options, Output output)
    : m_options(std::move(options))
    , m_output(std::move(output)) {
    // The limit counts from construction, not from Attach, and in real time rather than on the
    // game clock that paces Autoplay. The cast is needed because fractional seconds do not convert
    // implicitly to the clock's whole ticks.
    m_deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                     std::chrono::duration<double>(m_options.timeout_seconds));
}

AutoplayRun::~AutoplayRun() = default;

// Must run before any frame step, since the steps use m_app and m_autoplay without checking them.
// The app is kept as a plain pointer and is not owned.
void AutoplayRun::Attach(App& app) {
    m_app = &app;
    GameSceneHooks hooks = scene_hooks;
    // Hooked up whether or not events are reported, because OnOutcome is what ends a run that
    // plays a table.
    hooks.on_outcome = m_lifetime.Guard([this](const online::TableOutcome& outcome) { OnOutcome(outcome); });
    if (m_options.report_events) {
        hooks.on_connection = m_lifetime.Guard([this](bool on) { OnConnection(on); });
        hooks.on_rejoined =
            m_lifetime.Guard([this](const char* variant, bool started) { OnRejoined(variant, started); });
    }
    RegisterGameScenesWith(app, std::move(hooks));
    app.Loop().OnFrame(m_lifetime.Token(), [this](const engine::FrameInfo& frame) { OnFrame(frame.index); });
    engine::Clock* clock = &app.GetClock();
    // Captures the clock pointer by value: Autoplay keeps this function long after Attach has
    // returned.
    const auto now = [clock] { return engine::ToSeconds(clock->Now().time_since_epoch()); };
    AutoplayPace pace;
    pace.fast = m_options.fast;
    m_autoplay.emplace(now, pace, std::random_device{}());
    // A run with a table to play or a number to sign in with starts in the menu. Otherwise nothing
    // is pressed there, and the run only watches for tables that come up.
    Enter(m_options.PlaysATable() || !m_options.mobile.empty() ? Stage::Menu : Stage::Watching);
}

// Stage changes go through here so that the time in the stage starts again from zero; the stage
// limit and the wait on the tournament details are both measured from m_stage_since.
void AutoplayRun::Enter(Stage stage) {
    m_stage = stage;
    m_stage_since = Steady::now();
}

// The first exit code stands and later calls do nothing, so an outcome that arrives after a
// failure cannot turn it into a success. Stage::Done stops the steps in OnFrame.
void AutoplayRun::Finish(int code) {
    if (m_exit_code) {
        return;
    }
    m_exit_code = code;
    Enter(Stage::Done);
    if (m_app) {
        m_app->Quit();
    }
}

// Reports only the first failure and exits with 1. The helpers that call it return a bool telling
// their step to stop, since an Enter afterwards would replace Stage::Done.
void AutoplayRun::Fail(const std::string& reason) {
    if (m_exit_code) {
        return;
    }
    if (m_output.fail) {
        m_output.fail("vexo: " + reason);
    }
    Finish(1);
}

// A finished table is printed in any run, but it ends the run only when a table was asked for; a
// watching run goes on to the next one and ignores tables that did not finish. If the run followed
// a rejoin before choosing its tournament, the id is still empty and OutcomeLine leaves it out.
void AutoplayRun::OnOutcome(const online::TableOutcome& outcome) {
    if (outcome.kind == online::TableOutcome::Kind::Finished) {
        if (m_output.print) {
            m_output.print(OutcomeLine(outcome, m_options.table == TableKind::Tournament ? m_tournament_id
                                                                                         : std::string{}));
        }
        if (m_options.PlaysATable()) {
            Finish(0);
        }
        return;
    }
    if (m_options.PlaysATable()) {
        Fail(FailureReason(outcome));
    }
}

// Silent once the exit code is set, so a connection dropped during shutdown adds no line.
void AutoplayRun::OnConnection(bool on) {
    if (m_exit_code || !m_output.print) {
        return;
    }
    m_output.print(ConnectionEventLine(on, wall_clock_ms()));
}

void AutoplayRun::OnRejoined(const char* variant, bool started) {
    if (m_exit_code || m_app == nullptr) {
        return;
    }
    // Only noted here and printed by OnFrame: a rejoin noted at frame 120 is reported in the first
    // frame with a higher index. A second rejoin before that replaces the first.
    m_rejoin = PendingRejoin{variant, started, m_app->Loop().FrameCount()};
}

// A pending rejoin line goes out before the limits are checked, so it is not lost when this same
// frame ends the run. Then at most one stage is stepped; a stage entered by that step gets its
// first look in the next frame.
void AutoplayRun::OnFrame(std::uint64_t frame) {
    if (m_stage == Stage::Done) {
        return;
    }
    // A later frame runs only once the frame that placed the board was drawn.
    if (m_rejoin && frame > m_rejoin->frame) {
        if (m_output.print) {
            m_output.print(RejoinedEventLine(m_rejoin->variant, m_rejoin->started, wall_clock_ms()));
        }
        m_rejoin.reset();
    }
    // Runs without a table have no overall limit and may watch for as long as they like.
    if (m_options.PlaysATable() && Steady::now() >= m_deadline) {
        Fail("the run took longer than its limit of " +
             std::to_string(static_cast<int>(m_options.timeout_seconds)) + " s");
        return;
    }
    // These stages wait on the menu or the server and get kStageLimit each. TournamentDetails is
    // left out because the start may be far off; there only the overall deadline applies. A table
    // being played is not hurried either.
    const bool menu_stage = m_stage == Stage::Menu || m_stage == Stage::Otp || m_stage == Stage::Verify ||
                            m_stage == Stage::Registering || m_stage == Stage::Creating ||
                            m_stage == Stage::TournamentList || m_stage == Stage::Joining;
    if (menu_stage && Steady::now() - m_stage_since > kStageLimit) {
        // The socket's state chooses the message: connected means that the server is there but did
        // not answer, while no socket or any other state counts as unreachable.
        net::ISocketIoClient* socket = shell::RealtimeSocket::Find(m_app->Scenes());
        const bool connected = socket && socket->State() == net::ConnectionState::Connected;
        Fail(connected ? "the menu did not get that far in time (the server did not answer)"
                       : "server unreachable");
        return;
    }
    switch (m_stage) {
    case Stage::Menu:
        StepMenu();
        return;
    case Stage::Otp:
        StepOtp();
        return;
    case Stage::Verify:
        StepVerify();
        return;
    case Stage::Registering:
        StepRegistering();
        return;
    case Stage::Creating:
        StepCreating();
        return;
    case Stage::TournamentList:
        StepTournamentList();
        return;
    case Stage::TournamentDetails:
        StepTournamentDetails();
        return;
    case Stage::Joining:
        StepJoining();
        return;
    case Stage::Playing:
    case Stage::Watching:
        StepPlaying();
        return;
    case Stage::Done:
        return;
    }
}

// The active scene is searched first, so its node wins over one of the same name under the
// persistent root. Returns null when neither has it.
engine::Node* AutoplayRun::Find(const char* name) const {
    engine::SceneManager& scenes = m_app->Scenes();
    if (engine::Scene* scene = scenes.ActiveScene()) {
        if (engine::Node* node = scene->Root().Find(name)) {
            return node;
        }
    }
    return scenes.PersistentRoot().Find(name);
}

bool AutoplayRun::Shown(const char* name) const {
    engine::Node* node = Find(name);
    return node && node->ActiveInHierarchy();
}

// A missing node and a node of another type both end the run, as the cast gives null for each.
// True means only that the button was found: what the click itself returned is dropped.
bool AutoplayRun::Click(const char* name) {
    auto* button = dynamic_cast<engine::Button*>(Find(name));
    if (!button) {
        Fail(std::string("the menu has no button ") + name);
        return false;
    }
    (void)button->Click();
    return true;
}

bool AutoplayRun::SetText(const char* name, const std::string& text) {
    auto* field = dynamic_cast<engine::InputField*>(Find(name));
    if (!field) {
        Fail(std::string("the menu has no field ") + name);
        return false;
    }
    field->SetText(text);
    return true;
}

bool AutoplayRun::SetToggle(const char* name) {
    auto* toggle = dynamic_cast<engine::Toggle*>(Find(name));
    if (!toggle) {
        Fail(std::string("the menu has no choice ") + name);
        return false;
    }
    toggle->SetIsOn(true);
    return true;
}

// Compares the visible text, so the entry must be the rupee sign followed directly by the plain
// number.
bool AutoplayRun::SetFee(const char* list_name) {
    auto* list = dynamic_cast<engine::Dropdown*>(Find(list_name));
    if (!list) {
        Fail(std::string("the menu has no fee list ") + list_name);
        return false;
    }
    // The list offers the fees of its kind of table; the run asks for one of them.
    const std::string wanted = "\u20b9" + std::to_string(m_options.fee);
    const auto& options = list->Options();
    const auto at = std::find(options.begin(), options.end(), wanted);
    if (at == options.end()) {
        Fail("the lobby offers no fee of " + wanted + " for this table");
        return false;
    }
    // The dropdown's value is the position in its list: with entries for 10, 20 and 50, a fee of
    // 50 sets 2.
    list->SetValue(static_cast<int>(at - options.begin()));
    return true;
}

// Turns a warning that is on screen into the run's failure, with its text as the reason. Returns
// true when it did, and the calling step then has to stop.
bool AutoplayRun::FailOnWarning() {
    shell::WarningScreen* warning = shell::WarningScreen::instance;
    if (!warning || !warning->canvas || !warning->canvas->ActiveSelf() || !warning->warningText) {
        return false;
    }
    Fail(warning->warningText->GetText());
    return true;
}

// When the menu has found a seat this player already holds, the run goes straight to Joining,
// whatever table was asked for. The notice goes through the failure output, but the run is not
// failed and no exit code is set.
bool AutoplayRun::FollowTheMenusRejoin() {
    if (!TitleScreen::AlreadyJoined) {
        return false;
    }
    if (m_options.PlaysATable() && m_output.fail) {
        m_output.fail(std::string("vexo: already seated at a table: playing it, ") +
                      (m_options.table == TableKind::Tournament ? "--tournament" : "--table") + " ignored");
    }
    Enter(Stage::Joining);
    return true;
}

void AutoplayRun::StepMenu() {
    if (FollowTheMenusRejoin()) {
        return;
    }
    if (m_app->Scenes().ActiveBuildIndex() != kMenuScene || TitleScreen::Instance == nullptr) {
        return;
    }
    // The lobby is up, so a session exists already and the number and code are not needed.
    if (Shown("LobbyUI")) {
        Enter(Stage::Registering);
        return;
    }
    // The title counts only once it rests at y 0; until then the step tries again each frame. The
    // comparison is exact, as are those on x for the code and profile panels.
    engine::Node* title = Find("TitleUI");
    if (!title || !title->ActiveInHierarchy() || title->LocalPosition().y != 0) {
        return;
    }
    // The title screen: no stored session.
    if (m_options.mobile.empty()) {
        Fail("not signed in: give --mobile NUMBER --otp CODE");
        return;
    }
    // The chain stops at the first missing widget, whose helper has already failed the run.
    if (!Click("btnMobileLogin") || !SetText("EnterMobileNumber", m_options.mobile) || !Click("btnSendOtp")) {
        return;
    }
    Enter(Stage::Otp);
}

// The toast is checked first, because the panel's own message would otherwise report an
// unreachable server as a refused sign-in. A hidden or empty text means that there is no answer
// yet. Returns true when the run was ended.
bool AutoplayRun::FailOnInfo(const char* name) {
    // A request that found no server says so in a toast beside the panel's own message.
    shell::ToastMessage* toast = shell::ToastMessage::Instance;
    if (toast && toast->IsShowing() && toast->ToastText &&
        toast->ToastText->GetText() == shell::Constant::serverUnreachable) {
        Fail("server unreachable");
        return true;
    }
    auto* info = dynamic_cast<engine::Text*>(Find(name));
    if (!info || !info->ActiveInHierarchy() || info->GetText().empty()) {
        return false;
    }
    Fail("sign-in refused: " + info->GetText());
    return true;
}

void AutoplayRun::StepOtp() {
    if (FollowTheMenusRejoin() || FailOnWarning() || FailOnInfo("infoText")) {
        return;
    }
    engine::Node* panel = Find("enterOtpUI");
    if (!panel || panel->LocalPosition().x != 0) {
        return;
    }
    if (!SetText("EnterOtp", m_options.otp) || !Click("btnVerifyOtp")) {
        return;
    }
    Enter(Stage::Verify);
}

// Covers both the check of the code and the profile of a new account, so it watches the messages
// of both panels. Sending the profile does not change the stage: the time limit keeps running from
// the moment the code was sent.
void AutoplayRun::StepVerify() {
    if (FollowTheMenusRejoin() || FailOnWarning() || FailOnInfo("infoOtpText") ||
        FailOnInfo("infoUpdateProfileText")) {
        return;
    }
    if (Shown("LobbyUI")) {
        Enter(Stage::Registering);
        return;
    }
    engine::Node* profile = Find("signupUpdateProfile");
    // m_profile_sent keeps the form from being sent again in every frame until the lobby shows.
    // The name takes the last four digits: 0123456789 becomes player_6789.
    if (!m_profile_sent && profile && profile->LocalPosition().x == 0) {
        // A new account completes its profile with a name made from the number.
        m_profile_sent =
            SetText("EnterUsername", "player_" + m_options.mobile.substr(m_options.mobile.size() - 4)) &&
            Click("btnUpdateProfile");
    }
}

// The visible lobby is not enough; the table is chosen only once ISRegistred is set. A run that
// only signs in ends up watching here.
void AutoplayRun::StepRegistering() {
    if (FollowTheMenusRejoin()) {
        return;
    }
    if (!TitleScreen::Instance || !TitleScreen::Instance->ISRegistred) {
        return;
    }
    if (!m_options.PlaysATable()) {
        Enter(Stage::Watching);
        return;
    }
    ChooseTable();
}

// Presses the whole path to a table within one frame. Where a branch returns early, the helper has
// already failed the run.
void AutoplayRun::ChooseTable() {
    switch (m_options.table) {
    case TableKind::Public: {
        if (!Click("btnPlayOnline")) {
            return;
        }
        // The toggles are numbered from zero within what each mode offers. One winner takes 2 to 4
        // players, toggles 0 to 2. Several winners need at least 3 players, so 4 players with 3
        // winners turn on MultiPlayerToggels_1 and MultiWinnerToggels_1.
        if (m_options.winners == 1) {
            if (!Click("btnSingleWinner") ||
                !SetToggle(("SinglePlayerToggels_" + std::to_string(m_options.players - 2)).c_str())) {
                return;
            }
        } else if (!Click("btnMultiWinner") ||
                   !SetToggle(("MultiPlayerToggels_" + std::to_string(m_options.players - 3)).c_str()) ||
                   !SetToggle(("MultiWinnerToggels_" + std::to_string(m_options.winners - 2)).c_str())) {
            return;
        }
        if (SetFee("dropdownMoneyAmount") && Click("btnJoinRandomMoney")) {
            Enter(Stage::Joining);
        }
        return;
    }
    case TableKind::Private:
        if (!Click("btnPrivateRoom")) {
            return;
        }
        if (m_options.create) {
            if (Click("btnPvtCreateOpen") &&
                SetToggle(("PvtJoinPlayerToggle_" + std::to_string(m_options.players - 2)).c_str()) &&
                SetFee("dropdownCreateAmount") && Click("btnCreateRoom")) {
                Enter(Stage::Creating);
            }
            return;
        }
        if (Click("btnPvtJoinOpen") && SetText("inpjoinroom", m_options.room) && Click("btnPvtJoinRoom")) {
            Enter(Stage::Joining);
        }
        return;
    case TableKind::Counter:
    case TableKind::Timer: {
        const bool counter = m_options.table == TableKind::Counter;
        if (!Click(counter ? "btnCounterMode" : "btnTimerMode")) {
            return;
        }
        // Can only be asked after the mode button was clicked, as that click is what brings up the
        // notice.
        if (Shown("TimingUI")) {
            Fail("counter and timer tables are closed at this time of day");
            return;
        }
        if (SetFee(counter ? "dropdownCounterAmount" : "dropdownTimerModeAmount") &&
            Click(counter ? "btnPlayCounter" : "btnPlayTimer")) {
            Enter(Stage::Joining);
        }
        return;
    }
    case TableKind::Tournament:
        if (Click("btnTournaments")) {
            Enter(Stage::TournamentList);
        }
        return;
    case TableKind::None:
        return;
    }
}

// Waits until the room's panel shows a code, then prints it, for example {"room":"4821"}, before
// pressing join, so that it can be passed on while this player takes the seat.
void AutoplayRun::StepCreating() {
    if (FailOnWarning()) {
        return;
    }
    if (!Shown("CreatedRoomUI")) {
        return;
    }
    auto* code = dynamic_cast<engine::Text*>(Find("txtCreatedRoomCode"));
    if (!code || code->GetText().empty()) {
        return;
    }
    if (m_output.print) {
        net::Json line = net::Json::object();
        line["room"] = code->GetText();
        m_output.print(line.dump());
    }
    if (Click("btnCreatedRoomJoin")) {
        Enter(Stage::Joining);
    }
}

std::string AutoplayRun::ToastText() const {
    shell::ToastMessage* toast = shell::ToastMessage::Instance;
    if (!toast || !toast->IsShowing() || !toast->ToastText) {
        return {};
    }
    return toast->ToastText->GetText();
}

// Used for the first choice and again when the run comes back from the details. An empty
// m_tournament_id marks the first visit, and it decides both how the tournament is looked up and
// which failure is reported.
void AutoplayRun::StepTournamentList() {
    if (FailOnWarning()) {
        return;
    }
    tournaments::TournamentScreen* screen = tournaments::TournamentScreen::Instance;
    if (!screen || !screen->canvas || !screen->onGoingTournamentTab) {
        Fail("the menu has no tournament list");
        return;
    }
    // The list opens at once on a tap; closed, it was closed by a refused answer.
    if (!screen->canvas->ActiveSelf()) {
        const std::string toast = ToastText();
        Fail("the tournament list closed" + (toast.empty() ? std::string{} : ": " + toast));
        return;
    }
    tournaments::OnGoingTournamentTab& tab = *screen->onGoingTournamentTab;
    const std::string quoted = "\"" + m_options.tournament + "\"";
    if (tab.onGoingTournamentText && tab.onGoingTournamentText->ActiveSelf()) {
        Fail(m_tournament_id.empty() ? "no current tournament named " + quoted + ": the list is empty"
                                     : "the tournament " + quoted + " ended without a table for this player");
        return;
    }
    const auto& list = tab.tournamentDatas;
    if (list.empty()) {
        return; // the list is loading
    }
    // Once chosen, the tournament is known by its id: the next one of the same name may be listed
    // beside it once it runs.
    const auto chosen = std::find_if(list.begin(), list.end(), [this](const tournaments::TournamentData& t) {
        return m_tournament_id.empty() ? t.name == m_options.tournament : t.id == m_tournament_id;
    });
    if (chosen == list.end()) {
        if (!m_tournament_id.empty()) {
            Fail("the tournament " + quoted + " ended without a table for this player");
            return;
        }
        std::string names;
        for (const tournaments::TournamentData& t : list) {
            names += (names.empty() ? "" : ", ") + ("\"" + t.name + "\"");
        }
        Fail("no current tournament named " + quoted + "; the list has " + names);
        return;
    }
    // Cells are matched by the id they show at the moment, and inactive ones are passed over, so
    // the click lands on the chosen tournament even beside another of the same name.
    for (const auto& [node, view] : tab.cellViews) {
        if (!node->ActiveInHierarchy() || view->tournamentData.id != chosen->id) {
            continue;
        }
        auto* button = node->FindAs<engine::Button>("btnTournament");
        if (!button) {
            Fail("a tournament cell has no button");
            return;
        }
        m_tournament_id = chosen->id;
        // The time past the start belongs to one visit to the details, so it is cleared before the
        // next.
        m_past_start.reset();
        (void)button->Click();
        Enter(Stage::TournamentDetails);
        return;
    }
    // The cell is out of the view: the list is scrolled to it and looked at again next frame.
    if (tab.myScroller) {
        tab.myScroller->ScrollToIndex(static_cast<int>(chosen - list.begin()));
    }
}

// Acts on whichever status view is showing: upcoming, then running, then over. When none is
// showing, nothing happens and the next frame looks again.
void AutoplayRun::StepTournamentDetails() {
    if (FailOnWarning()) {
        return;
    }
    tournaments::TournamentDetails* details = tournaments::TournamentDetails::Instance;
    if (!details || !details->canvas || !details->upComingStatus || !details->onGoingStatus ||
        !details->completedStatus || !details->settledStatus) {
        Fail("the menu has no tournament details");
        return;
    }
    if (!details->canvas->ActiveSelf()) {
        // The screen hides itself on a refused answer and says why in a toast.
        const std::string toast = ToastText();
        Fail((m_join_sent ? "the join was refused" : "the tournament's details closed") +
             (toast.empty() ? std::string{} : ": " + toast));
        return;
    }
    const tournaments::TournamentDetailsData& data = details->tournamentDetailsData;
    if (data.id != m_tournament_id) {
        return; // the first answer has not come yet
    }
    const auto shown = [](const engine::Node* node) { return node != nullptr && node->ActiveSelf(); };
    const tournaments::UpComingTournamentStatus& upcoming = *details->upComingStatus;
    if (shown(upcoming.timerContainer)) {
        if (shown(upcoming.joinButton)) {
            // Keeps the button from being pressed in every frame while the answer is on its way.
            // The flag stays set when the run goes back to the list and in again.
            if (!m_join_sent) {
                m_join_sent = true;
                (void)upcoming.joinButton->Click();
            }
            return;
        }
        // No join button and not joined: after a join was sent this only means that the answer is
        // still to come, otherwise registration is over.
        if (!data.isJoined) {
            if (!m_join_sent) {
                Fail("registration for the tournament is closed");
            }
            return;
        }
        // Registered: the view's countdown loads the screen again at the start. Without a
        // countdown, or long past the start with no new answer, the run goes back to the list and
        // in again as a player would.
        const auto now = Steady::now();
        const bool started =
            shell::TitleScreen::Instance != nullptr &&
            shell::TitleScreen::Instance->ServerNow() >= tournaments::FromEpochMilliseconds(data.startAt);
        // The server's clock decides whether the start has passed, while the wait after it runs on
        // the steady clock from the first frame that saw it. If the start is moved later, the wait
        // is dropped.
        if (!started) {
            m_past_start.reset();
        } else if (!m_past_start) {
            m_past_start = now;
        }
        // Stale after a full kDetailsReload past the start. Without a running countdown, a quarter
        // of that time in this stage is enough to go back.
        const bool stale = m_past_start && now - *m_past_start > kDetailsReload;
        if ((!upcoming.CountdownRunning() && now - m_stage_since > kDetailsReload / 4) || stale) {
            (void)Click("btnTournamentDetailsBack");
            Enter(Stage::TournamentList);
        }
        return;
    }
    const tournaments::OnGoingTournamentStatus& ongoing = *details->onGoingStatus;
    if (shown(ongoing.tournamentStatus)) {
        if (!shown(ongoing.playTournamentButton)) {
            Fail("the tournament started without this player");
            return;
        }
        (void)ongoing.playTournamentButton->Click();
        Enter(Stage::Joining);
        return;
    }
    if (shown(details->completedStatus->tournamentStatus) || shown(details->settledStatus->winnersButton)) {
        Fail("the tournament ended without a table for this player");
    }
}

// A live table controller is the sign that the seat was taken; until then a warning from the menu
// counts as a refused join.
void AutoplayRun::StepJoining() {
    if (FailOnWarning()) {
        return;
    }
    if (online::OnLineGameManager::Instance != nullptr) {
        Enter(Stage::Playing);
    }
}

// Shared by Playing and Watching, but only Playing fails when the table is gone. A missing
// controller alone is not enough: the splash or menu must be active too, so a match scene that has
// no controller at the moment does not end the run. A reported outcome would already have set
// Stage::Done.
void AutoplayRun::StepPlaying() {
    const bool live = online::OnLineGameManager::Instance != nullptr;
    if (m_stage == Stage::Playing && !live && m_app->Scenes().ActiveBuildIndex() <= kMenuScene) {
        Fail("the table closed without an end");
        return;
    }
    if (!m_options.autoplay || !live) {
        return;
    }
    // The table view is made anew each frame and may be null. What has to last between frames,
    // such as the think time and the last tapped move, is kept in m_autoplay.
    if (auto table = LiveTable()) {
        m_autoplay->Step(*table);
    }
}

} // namespace vexo::app
