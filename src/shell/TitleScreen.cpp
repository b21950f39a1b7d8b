/*
 * Drives the menu scene from the lookup of its panels to the end of the session. The constructor
 * resolves nodes by name and binds buttons; Start then takes the socket client, subscribes to
 * events and launches a routine that connects, fills lists and settings, and signs in with the
 * stored token if there is one. That answer leads to the title screen, profile completion or the
 * lobby, and the lobby registers the session over the socket, whose "join" answer sets the server
 * clock. Session values live in GameDefaults, where the steps read them afresh. Callbacks,
 * routines and delayed calls are tied to m_lifetime, which ends in the destructor.
 */
#include "shell/TitleScreen.h"

#include "engine/Image.h"
#include "engine/PreferenceStore.h"
#include "shell/Constant.h"
#include "shell/GameDefaults.h"
#include "shell/SecurePrefs.h"
#include "shell/api/ApplyUserRecord.h"

namespace vexo::shell {
namespace {

using api::UserField;

// Adds no check of its own: the menu's fields keep whatever Find gives, and helpers such as
// SetActive test for null at the point of use.
engine::Node* Need(engine::Node& root, std::string_view name) {
    return root.Find(name);
}

template <class T> T* NeedAs(engine::Node& root, std::string_view name) {
    return root.FindAs<T>(name);
}

// Two decimals whatever the amount: 250 gives "₹250.00" and 12.5 gives "₹12.50". A number too long
// for the buffer is cut off by snprintf, which still ends the string.
std::string Rupees(float amount) {
    char text[32];
    std::snprintf(text, sizeof text, "\u20b9%.2f", static_cast<double>(amount));
    return text;
}

// "1 player online", "12 players online".
std::string PlayersOnline(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " player online" : " players online");
}

// A name that yields no button is passed over without a log line, so a layout may leave buttons
// out, but a misspelt name shows up only as a button that does nothing.
void Bind(engine::Node& root, std::string_view name, std::function<void()> action) {
    if (auto* button = root.FindAs<engine::Button>(name)) {
        button->AddOnClick(std::move(action));
    }
}

// Buttons can be passed as well as plain nodes, since they convert to Node. The null test lets
// callers switch panels that the layout did not provide.
void SetActive(engine::Node* node, bool active) {
    if (node) {
        node->SetActive(active);
    }
}

// The picture is cleared before the sprite is set, so the player's own picture is dropped first
// and not just given a new default behind it.
void ShowDefaultPicture(engine::Image* image, const std::string& sprite) {
    if (!image) {
        return;
    }
    image->ClearPicture();
    image->SetSprite(sprite);
}

// Removes the space character only, so "+00 12 34" becomes "+001234"; tabs, dashes and the plus
// sign stay.
std::string WithoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// The widest millisecond count that the clock's time point holds.
constexpr std::int64_t kMaxClockMilliseconds =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();

} // namespace

// m_slider is built from the scheduler in m_services and a token of m_lifetime. Members are
// initialised in the order the class declares them, so both must stay declared ahead of m_slider.
// The scheduler is dereferenced here and must not be null, unlike the optional services that are
// tested before use.
TitleScreen::TitleScreen(engine::Node& scene_root, MenuServices services, bool developer_mode)
    : ISDeveloperMode(developer_mode)
    , m_root(scene_root)
    , m_services(std::move(services))
    , m_slider(*m_services.scheduler, m_lifetime.Token()) {
    TitleUI = Need(m_root, "TitleUI");
    UI_18 = Need(m_root, "UI_18");
    canvas = Need(m_root, "canvas");
    enterMobileNoUI = Need(m_root, "enterMobileNoUI");
    enterOtpUI = Need(m_root, "enterOtpUI");
    signupUpdateProfile = Need(m_root, "signupUpdateProfile");
    facebookUpdateProfile = Need(m_root, "facebookUpdateProfile");
    LobbyUI = Need(m_root, "LobbyUI");
    ExitUI = Need(m_root, "ExitUI");
    ComingSoonUI = Need(m_root, "ComingSoonUI");
    MyAccountUI = Need(m_root, "MyAccountUI");
    SettingsUI = Need(m_root, "SettingsUI");
    ContactUSUI = Need(m_root, "ContactUSUI");
    txtContactNo = NeedAs<engine::Text>(m_root, "txtContactNo");
    txtCOntactEmail = NeedAs<engine::Text>(m_root, "txtCOntactEmail");
    payTMButton = NeedAs<engine::Button>(m_root, "payTMButton");
    netBankingButton = NeedAs<engine::Button>(m_root, "netBankingButton");
    btnchangepws = NeedAs<engine::Button>(m_root, "btnchangepws");
    txtLobbyName = NeedAs<engine::Text>(m_root, "txtLobbyName");
    txtLobbyWallet = NeedAs<engine::Text>(m_root, "txtLobbyWallet");
    txtLobbyWinnings = NeedAs<engine::Text>(m_root, "txtLobbyWinnings");
    txtOnlinePlayerCount = NeedAs<engine::Text>(m_root, "txtOnlinePlayerCount");
    dropdownMoneyAmount = NeedAs<engine::Dropdown>(m_root, "dropdownMoneyAmount");
    dropdownMoneyPlayer = NeedAs<engine::Dropdown>(m_root, "dropdownMoneyPlayer");
    dropdownCreateAmount = NeedAs<engine::Dropdown>(m_root, "dropdownCreateAmount");
    dropdownCreatePlayer = NeedAs<engine::Dropdown>(m_root, "dropdownCreatePlayer");
    dropdownCounterAmount = NeedAs<engine::Dropdown>(m_root, "dropdownCounterAmount");
    dropdownTimerModeAmount = NeedAs<engine::Dropdown>(m_root, "dropdownTimerModeAmount");
    Sound = NeedAs<engine::Button>(m_root, "Sound");
    TglVibration = NeedAs<engine::Toggle>(m_root, "TglVibration");
    TglNotification = NeedAs<engine::Toggle>(m_root, "TglNotification");
    // Comes after the lookups because it reads TglVibration and TglNotification, which are still
    // null before them.
    BindButtons();
}

void TitleScreen::BindButtons() {
    // Turns a member function without arguments into a click action that runs through m_lifetime,
    // so a click is bound to the life of this menu and not to a bare pointer.
    auto guard = [this](void (TitleScreen::*action)()) {
        return m_lifetime.Guard([this, action] { (this->*action)(); });
    };
    Bind(m_root, "btnExitYes", guard(&TitleScreen::Action_Exit_Yes));
    Bind(m_root, "btnExitNo", guard(&TitleScreen::Actoin_Exit_No));
    Bind(m_root, "btnComingSoonClose", guard(&TitleScreen::Action_ComingSoon_Close));
    Bind(m_root, "btnMyAccount", guard(&TitleScreen::Action_MyAccount_Open));
    Bind(m_root, "btnMyAccountClose", guard(&TitleScreen::Action_MyAccount_Close));
    Bind(m_root, "btnSettings", guard(&TitleScreen::Action_Settings_Open));
    Bind(m_root, "btnSettingsClose", guard(&TitleScreen::Action_Settings_Close));
    Bind(m_root, "Sound", guard(&TitleScreen::Action_Change_Settings_Sound));
    Bind(m_root, "btnLogOut", guard(&TitleScreen::Action_LogOut));
    Bind(m_root, "btnContactUs", guard(&TitleScreen::Action_Open_ContacUs));
    Bind(m_root, "btnContactClose", guard(&TitleScreen::Action_Close_ContactUs));
    Bind(m_root, "btnMakeCall", guard(&TitleScreen::Action_Make_Call));
    Bind(m_root, "btnTelegram", guard(&TitleScreen::opentelegram));
    Bind(m_root, "btnMakeEmail", guard(&TitleScreen::Action_Make_Email));
    if (TglVibration) {
        // Runs on a change made by the player. CheckSettings fills the same switch through
        // SetIsOnWithoutNotify and so does not come through here.
        TglVibration->AddOnValueChanged(m_lifetime.Guard([this](bool on) { ChangeSettings_Vibration(on); }));
    }
    if (TglNotification) {
        TglNotification->AddOnValueChanged(
            m_lifetime.Guard([this](bool on) { ChangeSettings_Notification(on); }));
    }
    // Lobby entries whose screens are not offered yet.
    for (const char* name :
         {"btnTournaments", "btnWallet", "btnProfile", "btnchangepws", "btnFacebookLogin"}) {
        Bind(m_root, name, guard(&TitleScreen::Action_ComingSoon_Open));
    }
    Bind(m_root, "btnVersionUpdate", guard(&TitleScreen::Action_Download_new_version));
}

// Takes the menu down in dependency order: the parts go while the panels, services and slider they
// work on still exist, then the lifetime ends, then the outside subscriptions are dropped. It
// works with or without an earlier OnDisable, because Unsubscribe leaves nothing to remove a
// second time.
TitleScreen::~TitleScreen() {
    while (!m_parts.empty()) {
        // Popping one by one fixes the order, newest part first. Clearing the vector would leave
        // the order of destruction unspecified, and a later part may rely on an earlier one.
        m_parts.pop_back();
    }
    m_lifetime.End();
    Unsubscribe();
    // The picker listener is added in Awake and is not part of Unsubscribe, so it outlasts
    // OnDisable and is removed here.
    if (m_services.image_picker && m_picker_listener != 0) {
        m_services.image_picker->RemoveListener(m_picker_listener);
    }
    // OnEnable of a newer menu may already have put itself in Instance; the comparison keeps this
    // one from clearing the other's entry.
    if (Instance == this) {
        Instance = nullptr;
    }
}

void TitleScreen::Tap() const {
    if (m_services.play_tap) {
        m_services.play_tap();
    }
}

void TitleScreen::ShowHud() const {
    if (m_services.overlays) {
        m_services.overlays->ShowHud("Loading...");
    }
}

void TitleScreen::HideHud() const {
    if (m_services.overlays) {
        m_services.overlays->HudHide();
    }
}

// Reads the scheduler's clock, not the wall clock. Only differences between two readings mean
// anything, such as the time away measured through ExitTime.
double TitleScreen::FrameSeconds() const {
    return engine::ToSeconds(m_services.scheduler->GetClock().Now().time_since_epoch());
}

// The order is fixed: Awake supplies the socket that OnEnable subscribes to and MenuStart
// connects. When Awake fails, scene 0 has already been requested if a loader exists, and going on
// would dereference a null socket.
void TitleScreen::Start() {
    if (!Awake()) {
        return;
    }
    OnEnable();
    Scheduler().StartRoutine(m_lifetime, MenuStart());
}

bool TitleScreen::Awake() {
    // The app keeps running in the background on the desktop: nothing to switch on for that.
    socket = m_services.socket;
    if (!socket) {
        GameDefaults::MyLog("menu: no socket client; starting over at the splash");
        if (m_services.load_scene) {
            m_services.load_scene(0);
        }
        return false;
    }
    // The zero test keeps a repeated Start from adding a second listener, which would upload each
    // picked image twice.
    if (m_services.image_picker && m_picker_listener == 0) {
        m_picker_listener = m_services.image_picker->AddListener(
            {m_lifetime.Guard([this](const std::string& path) { UploadImage(path); }),
             m_lifetime.Guard([this](const std::string& message) { OnImagePickFailed(message); })});
    }
    return true;
}

// Can run again after OnDisable: the listener id of 0 and the empty handler list mean "not
// subscribed", and a subscription is added only in that state. It needs the socket set by Awake.
void TitleScreen::OnEnable() {
    Instance = this;
    if (m_services.facebook && m_facebook_listener == 0) {
        m_facebook_listener = m_services.facebook->AddLoginListener(m_lifetime.Guard(
            [this](const platform::FacebookLoginResult& result) { OnLoginComplate(result); }));
    }
    if (m_socket_handlers.empty()) {
        m_socket_handlers.push_back(socket->On(
            "connect", m_lifetime.Guard([this](const net::SocketIoEvent&) { OnSocketConnect(); })));
        // Losing the connection also loses the registration, so the flag is dropped and the next
        // "connect" sends "join" again. Without this RegisterSocket would return early after a
        // reconnect.
        m_socket_handlers.push_back(socket->On(
            "disconnect", m_lifetime.Guard([this](const net::SocketIoEvent&) { ISRegistred = false; })));
        m_socket_handlers.push_back(socket->On(
            "broadcast_count",
            m_lifetime.Guard([this](const net::SocketIoEvent& event) { Onbroadcast_count(event); })));
    }
}

// Resets the listener id and empties the handler list, which makes a second call harmless and lets
// OnEnable subscribe anew.
void TitleScreen::Unsubscribe() {
    if (m_services.facebook && m_facebook_listener != 0) {
        m_services.facebook->RemoveLoginListener(m_facebook_listener);
        m_facebook_listener = 0;
    }
    if (socket) {
        for (const auto id : m_socket_handlers) {
            socket->Off(id);
        }
    }
    m_socket_handlers.clear();
}

void TitleScreen::OnDisable() {
    if (Instance == this) {
        Instance = nullptr;
    }
    Unsubscribe();
    // Ends the server clock's ticker along with the other routines. The lifetime itself goes on,
    // so a later Start can launch new ones.
    Scheduler().StopAllRoutines(m_lifetime);
}

// One of two ways to registration; the other is the delayed call in EnterLobby. This one serves a
// connection that comes up, or comes back, while a session token is already stored.
void TitleScreen::OnSocketConnect() {
    GameDefaults::MyLog("menu: connect " + socket->SessionId());
    if (socket->SessionId().empty() || GameDefaults::AUTH_KEY().empty() || ISRegistred) {
        return;
    }
    RegisterSocket();
}

void TitleScreen::Onbroadcast_count(const net::SocketIoEvent& event) {
    ShowOnlineCount(event.Payload());
}

// Serves both the pushed "broadcast_count" event and the answer to "get_online_players". When the
// count cannot be read, the text keeps its previous number.
void TitleScreen::ShowOnlineCount(const net::Json& answer) {
    const auto count = net::ReadNumberField(answer, "count");
    if (!count) {
        GameDefaults::MyLog("menu: online count: " + count.Message());
        return;
    }
    if (txtOnlinePlayerCount) {
        txtOnlinePlayerCount->SetText(PlayersOnline(*count));
    }
}

void TitleScreen::RegisterSocket() {
    // The callers need not check first: a delayed call that finds the session already registered,
    // or the player signed out meanwhile, ends here.
    if (ISRegistred || GameDefaults::AUTH_KEY().empty() || !socket) {
        return;
    }
    // A "join" made while the connection is down is dropped; the next "connect" registers.
    (void)socket->Emit(
        "join", net::Json{{"token", GameDefaults::AUTH_KEY()}},
        m_lifetime.Guard([this](const net::Json& args) { OnJoinAnswer(net::FirstArgument(args)); }));
}

// Works through the answer in stages, and where it stops decides what is kept. Without a readable
// status nothing changes; a status other than 1 ends the session; an accepted one sets the clock,
// then the registration, and only then looks for a table to rejoin.
void TitleScreen::OnJoinAnswer(const net::Json& answer) {
    const auto status = net::ReadNumberField(answer, "status");
    if (!status) {
        GameDefaults::MyLog("menu: join: " + status.Message());
        return;
    }
    if (*status != 1) {
        HideHud();
        DeleteSession();
        return;
    }
    // The clock comes before the flag on purpose: an accepted answer without a usable time leaves
    // ISRegistred false, so the next "connect" joins again and gets another chance at the time.
    if (!SetServerTime(answer)) {
        return;
    }
    ISRegistred = true;
    const auto joined = net::ReadNumberField(answer, "joined");
    if (!joined) {
        GameDefaults::MyLog("menu: join: " + joined.Message());
        return;
    }
    // Values outside 1 to 3, 0 among them, mean no table to return to and go on to the online
    // count below.
    if (*joined >= 1 && *joined <= 3) {
        // The player already sits at a table: its scene (3 classic or private, 4 tournament,
        // 5 counter or timer) rejoins it. The loader stays up until the scene changes.
        AlreadyJoined = true;
        // Maps 1, 2 and 3 to scenes 3, 4 and 5; a joined value of 2, for instance, loads scene 4.
        const int scene = static_cast<int>(*joined) + 2;
        auto load = [this, scene] {
            if (m_services.load_scene) {
                m_services.load_scene(scene);
            }
        };
        // Both branches wait the same 2 seconds and are tied to this menu's lifetime. Only one of
        // them runs, so load can be moved in each.
        if (m_services.overlays) {
            m_services.overlays->LateCall(m_lifetime.Token(), 2.0, std::move(load));
        } else {
            Scheduler().LateCall(m_lifetime, 2.0, std::move(load));
        }
        return;
    }
    (void)socket->Emit(
        "get_online_players", net::Json::object(),
        m_lifetime.Guard([this](const net::Json& args) { ShowOnlineCount(net::FirstArgument(args)); }));
    HideHud();
}

bool TitleScreen::SetServerTime(const net::Json& answer) {
    const auto text = net::ReadStringField(answer, "server_time");
    if (!text) {
        GameDefaults::MyLog("menu: server time: " + text.Message());
        return false;
    }
    const auto milliseconds = net::ParseDecimalInteger(*text);
    // Bounds the value before it is converted to the clock's own unit, where a larger one would
    // overflow. With a 64-bit clock counting nanoseconds the limit is 9223372036854 ms, about 292
    // years either side of 1970.
    if (!milliseconds || *milliseconds > kMaxClockMilliseconds || *milliseconds < -kMaxClockMilliseconds) {
        GameDefaults::MyLog("menu: server time: not a time: " + *text);
        return false;
    }
    serverdateTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(*milliseconds));
    // One ticker only: a second one would go on writing the replaced time.
    m_clock_ticker.Stop();
    // ShowClock takes serverdateTime as its base, so the new time has to be stored before the
    // routine is started.
    m_clock_ticker = Scheduler().StartRoutine(m_lifetime, ShowClock());
    return true;
}

engine::Routine TitleScreen::ShowClock() {
    // Each tick sets the clock from the seconds passed since the server's value, so a late
    // wake-up (a slow frame, a stalled app) is made up at once instead of piling up as drift.
    engine::Clock& clock = Scheduler().GetClock();
    const engine::TimePoint started = clock.Now();
    // A copy is needed because serverdateTime is overwritten on each tick; adding the total
    // seconds to the changing value would count earlier seconds again.
    const std::chrono::system_clock::time_point given = serverdateTime;
    std::int64_t ticks = 0;
    for (;;) {
        // Waits for the next whole second counted from the start, not for a fixed second. If a
        // wake-up comes 3.4 s after the start, ticks becomes 3, the clock shows the given time
        // plus 3 s, and the next wait is 0.6 s.
        co_await engine::Wait(started + std::chrono::seconds(ticks + 1) - clock.Now());
        ticks = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - started).count();
        serverdateTime = given + std::chrono::seconds(ticks);
    }
}

// Brings the menu up in sequence: connection, flags, lists and settings, then sign-in, then the
// checks that do not depend on its result. The socket is used untested because Start launches this
// only after Awake has found one.
engine::Routine TitleScreen::MenuStart() {
    // Coming back from a match finds the connection already up or on its way: connecting again
    // would drop it, so only an idle or closed client is asked to connect.
    const auto state = socket->State();
    if (state == net::ConnectionState::Idle || state == net::ConnectionState::Closed) {
        socket->Connect(GameDefaults::SOCKETURL());
    }
    // These flags are static and outlive the scene, so values left by the last match are cleared
    // before the menu acts on them.
    AlreadyJoined = false;
    ISRandomJoin = false;
    ISCounerMode = false;
    co_await engine::NextFrame();
    if (m_services.stop_tick) {
        m_services.stop_tick();
    }
    AddValuesInDropDown();
    CheckSettings();
    if (GameDefaults::AUTH_KEY().empty()) {
        ShowTitleScreen();
        // The scene before may have left the loader up (a match's exit shows it as it loads the
        // menu): nothing loads for a title screen, so it goes now rather than at its watchdog.
        HideHud();
    } else {
        co_await AutoLoginAtStart();
    }
    if (m_services.facebook) {
        m_services.facebook->Init();
    }
    if (m_services.screen) {
        m_services.screen->KeepAwake();
    }
    // Reached whichever way the sign-in ended, since each early return in AutoLoginAtStart comes
    // back to this routine. The version check runs as a routine of its own, so the clock request
    // does not wait for it.
    CheckGameVersion();
    Check_ServerTime();
}

void TitleScreen::Check_ServerTime() {
    if (!socket) {
        return;
    }
    // Made before the connection is up, the request is dropped (and logged) by the client; the
    // clock then comes with the session's "join" answer.
    (void)socket->Emit("srever_time", net::Json::object(), m_lifetime.Guard([this](const net::Json& args) {
        // The result is not needed: an unreadable answer returns before the ticker is touched, and
        // the clock set earlier keeps running.
        SetServerTime(net::FirstArgument(args));
    }));
}

void TitleScreen::AddValuesInDropDown() {
    auto fill = [](engine::Dropdown* list, std::vector<std::string> options) {
        if (!list) {
            return;
        }
        // Clearing first makes the method repeatable; otherwise a second call would append the
        // same options again.
        list->ClearOptions();
        list->AddOptions(options);
    };
    // Generic because the two fee arrays differ in length. The texts keep the array's order, so
    // the position chosen in a list is also the index of its fee; 1000 is shown as "₹1000",
    // without a separator.
    auto fees = [](const auto& values) {
        std::vector<std::string> texts;
        for (const int fee : values) {
            texts.push_back("\u20b9" + std::to_string(fee));
        }
        return texts;
    };
    fill(dropdownCreatePlayer, {"2"});
    fill(dropdownMoneyPlayer, {"1 TO 1"});
    fill(dropdownMoneyAmount, fees(kTableFees));
    fill(dropdownCreateAmount, fees(kPrivateRoomFees));
}

// Goes by the manager's state and not by the result passed in, so a finished attempt that left
// nobody signed in does nothing.
void TitleScreen::OnLoginComplate(const platform::FacebookLoginResult& /*result*/) {
    if (!m_services.facebook || !m_services.facebook->IsLoggedIn) {
        return;
    }
    if (m_services.facebook_login_process) {
        m_services.facebook_login_process();
    }
}

void TitleScreen::UploadImage(const std::string& path) {
    if (m_services.upload_image) {
        m_services.upload_image(path);
    }
}

void TitleScreen::OnImagePickFailed(const std::string& message) {
    // The picker's own message goes to the log only; the player sees the fixed warning text.
    GameDefaults::MyLog("menu: image picker: " + message);
    if (m_services.overlays) {
        m_services.overlays->Warning("Error...!", "Failed to pick an image.");
    }
    HideHud();
}

// Sorts the answer into four cases, and the order of the tests matters. No answer and an
// unreadable one are handled before the general failure, because only a real refusal may erase the
// token. Success then splits into a complete profile, which enters the lobby, and an incomplete
// one, which asks for the rest.
engine::Routine TitleScreen::AutoLoginAtStart() {
    const api::ApiAnswer answer =
        co_await m_services.api->Request("auto-login", m_services.forms->AutoLogin(GameDefaults::AUTH_KEY()));
    if (answer.NoAnswer()) {
        // The stored session is kept: the next start signs in again once the server is back.
        if (answer.outcome == api::Outcome::Unreachable && m_services.overlays) {
            m_services.overlays->Toast(Constant::serverUnreachable);
        }
        ShowTitleScreen();
        co_return;
    }
    if (answer.outcome == api::Outcome::Unreadable) {
        // The loader's watchdog takes the overlay down; nothing else happens on screen.
        GameDefaults::MyLog("auto-login: " + answer.error);
        co_return;
    }
    if (!answer.Ok()) {
        // Only the token is dropped here. The rest of the store stays, unlike in DeleteSession,
        // which erases everything.
        GameDefaults::AUTH_KEY("");
        ShowTitleScreen();
        co_return;
    }
    // Names the fields this sign-in takes from the answer, whereas RefreshDataProcess takes the
    // whole record. A field the menu should have after start-up must be in this list.
    const api::UserRecord record = api::ApplyUserRecord(
        "auto-login", answer.envelope.data,
        {UserField::token, UserField::otp_verified, UserField::email_verified, UserField::isNameValid,
         UserField::isAddressValid, UserField::username, UserField::name, UserField::profilepic,
         UserField::referral_code, UserField::email, UserField::mobileno, UserField::id,
         UserField::main_wallet, UserField::win_wallet, UserField::total_match, UserField::total_win});
    if (record.HasFacebook()) {
        SetActive(btnchangepws, false);
    }
    if (record.ProfileComplete()) {
        CheckSettings();
        EnterLobby();
        co_return;
    }
    ShowProfileCompletion(record.HasFacebook());
    // Opposite of EnterLobby, which switches the canvas off when it shows the lobby.
    SetActive(canvas, true);
}

void TitleScreen::ShowTitleScreen() {
    m_slider.Slide(TitleUI, Axis::Y, 0);
    SetActive(UI_18, true);
}

void TitleScreen::ShowProfileCompletion(bool facebook) {
    // A Facebook account gets its own panel only when the layout has one; otherwise the sign-up
    // panel stands in for it.
    engine::Node* panel = facebook && facebookUpdateProfile ? facebookUpdateProfile : signupUpdateProfile;
    m_slider.Slide(panel, Axis::X, 0);
}

// The username is preferred, and the full name is shown only while the username is empty. Values
// are read from GameDefaults, so this has to run after the user record has been applied.
void TitleScreen::SetUserData() {
    const std::string shown =
        GameDefaults::USERNAME().empty() ? GameDefaults::FULLNAME() : GameDefaults::USERNAME();
    if (txtLobbyName) {
        txtLobbyName->SetText(shown);
    }
    if (txtLobbyWallet) {
        txtLobbyWallet->SetText(Rupees(GameDefaults::WALLET()));
    }
    if (txtLobbyWinnings) {
        txtLobbyWinnings->SetText(Rupees(GameDefaults::WINAMOUNT()));
    }
}

void TitleScreen::EnterLobby() {
    SetUserData();
    // Covers a connection that came up before the player signed in, when the "connect" handler
    // found no token. If that handler has registered the session by then, the call does nothing.
    Scheduler().LateCall(m_lifetime, 2.0, [this] { RegisterSocket(); });
    SetActive(canvas, false);
    SetActive(LobbyUI, true);
    // The parts are told after the lobby has been switched on, so they can work on visible panels.
    for (const auto& part : m_parts) {
        part->LobbyShown();
    }
    if (m_services.on_lobby_shown) {
        m_services.on_lobby_shown();
    }
}

// The switch defaults to on twice over: when there is no store at all, and when the key is
// missing. Any stored value but 0 counts as on.
bool TitleScreen::StoredSoundState() const {
    const engine::PreferenceStore* store = SecurePrefs::Store();
    return store == nullptr || store->GetInt(kSoundStateKey, 1) != 0;
}

void TitleScreen::ShowSoundPicture() {
    if (!Sound) {
        return;
    }
    const SoundPicture& picture = IsSound ? Sound_ON : Sound_OFF;
    Sound->SetColor(picture.color);
    // The caption is looked up below the button; without one, the colour alone shows the state.
    if (auto* caption = Sound->FindAs<engine::Text>("SoundText")) {
        caption->SetText(picture.caption);
    }
}

void TitleScreen::CheckSettings() {
    IsSound = StoredSoundState();
    ShowSoundPicture();
    // The sound player stores the state again and sets the master volume to 1 or 0.
    if (m_services.set_sound_state) {
        m_services.set_sound_state(IsSound);
    }
    // Setting the switches with notification would run their change actions, and the one for
    // notifications sends a request to the server each time settings are shown.
    if (TglVibration) {
        TglVibration->SetIsOnWithoutNotify(GameDefaults::VIBRATION());
    }
    if (TglNotification) {
        TglNotification->SetIsOnWithoutNotify(GameDefaults::NOTIFICATION());
    }
}

void TitleScreen::OnBackKey() {
    if (ExitUI && !ExitUI->ActiveSelf()) {
        ExitUI->SetActive(true);
    }
}

void TitleScreen::Action_Exit_Yes() {
    Tap();
    if (m_services.quit) {
        m_services.quit();
    }
}

void TitleScreen::Actoin_Exit_No() {
    Tap();
    SetActive(ExitUI, false);
}

void TitleScreen::Action_ComingSoon_Open() {
    Tap();
    SetActive(ComingSoonUI, true);
}

void TitleScreen::Action_ComingSoon_Close() {
    Tap();
    SetActive(ComingSoonUI, false);
}

void TitleScreen::Action_MyAccount_Open() {
    Tap();
    SetActive(MyAccountUI, true);
}

void TitleScreen::Action_MyAccount_Close() {
    Tap();
    SetActive(MyAccountUI, false);
}

void TitleScreen::Action_Settings_Open() {
    Tap();
    SetActive(SettingsUI, true);
}

void TitleScreen::Action_Settings_Close() {
    Tap();
    SetActive(SettingsUI, false);
}

void TitleScreen::Action_Change_Settings_Sound() {
    Tap();
    IsSound = !IsSound;
    ShowSoundPicture();
    // The sound player does the storing. Without it the flip lasts only until CheckSettings reads
    // the stored state again.
    if (m_services.set_sound_state) {
        m_services.set_sound_state(IsSound);
    }
}

void TitleScreen::ChangeSettings_Vibration(bool b) {
    GameDefaults::VIBRATION(b);
}

void TitleScreen::ChangeSettings_Notification(bool b) {
    // Stored before the routine starts, because PushStatusUpdate reads the value back from
    // GameDefaults rather than receiving it.
    GameDefaults::NOTIFICATION(b);
    Scheduler().StartRoutine(m_lifetime, PushStatusUpdate());
}

engine::Routine TitleScreen::PushStatusUpdate() {
    const api::ApiAnswer answer = co_await m_services.api->Request(
        "complete-profile",
        m_services.forms->PushStatus(GameDefaults::AUTH_KEY(), GameDefaults::NOTIFICATION()));
    // No failure is shown: the switch keeps its new state, which is already stored.
    if (answer.Ok()) {
        GameDefaults::MyLog("Push Change Success");
    }
}

void TitleScreen::Action_Open_Web(const std::string& url) {
    Tap();
    if (m_services.open_url && !url.empty()) {
        m_services.open_url(url);
    }
}

void TitleScreen::Action_Download_new_version() {
    Tap();
    // The address comes from ApplyVersion, so it is empty until a version answer has arrived and
    // also when that answer carried none.
    if (New_version_Link.empty()) {
        GameDefaults::MyLog("update: no package address known yet");
        return;
    }
    if (m_services.open_url) {
        m_services.open_url(New_version_Link);
    }
}

void TitleScreen::CustomAutoLogin(std::function<void()> onSuccessAction) {
    Scheduler().StartRoutine(m_lifetime, CustomAutoLoginProcess(std::move(onSuccessAction)));
}

// The action is taken by value so that it lives in the routine while the request is under way; a
// reference could outlast the caller's object.
engine::Routine TitleScreen::CustomAutoLoginProcess(std::function<void()> onSuccessAction) {
    const api::ApiAnswer answer = co_await m_services.api->Request(
        "auto-login", m_services.forms->AutoLogin(GameDefaults::AUTH_KEY()), api::Loader::None);
    if (answer.Ok()) {
        if (onSuccessAction) {
            onSuccessAction();
        }
        co_return;
    }
    // Only an explicit refusal with status 3 ends the session. On any other failure the action is
    // not run and nobody is told, so a caller must not count on hearing back.
    if (answer.outcome == api::Outcome::Refused && answer.Status() == 3) {
        DeleteSession();
    }
}

void TitleScreen::RefreshData() {
    Scheduler().StartRoutine(m_lifetime, RefreshDataProcess());
}

engine::Routine TitleScreen::RefreshDataProcess() {
    CheckSettings();
    // Signed out there is nothing to ask the server for, so only the title panel slides in.
    if (GameDefaults::AUTH_KEY().empty()) {
        m_slider.Slide(TitleUI, Axis::Y, 0);
        co_return;
    }
    // Any answer but a success leaves everything as it was, and the loader to its watchdog.
    const api::ApiAnswer answer = co_await m_services.api->Request(
        "auto-login", m_services.forms->AutoLogin(GameDefaults::AUTH_KEY()), api::Loader::UntilSuccess);
    if (!answer.Ok()) {
        co_return;
    }
    const api::UserRecord record =
        api::ApplyUserRecord("auto-login", answer.envelope.data, api::kWholeRecord);
    if (record.HasFacebook()) {
        SetActive(btnchangepws, false);
    }
    // Follows ApplyUserRecord, which puts the new balances where SetUserData reads them.
    SetUserData();
}

void TitleScreen::CheckGameVersion() {
    Scheduler().StartRoutine(m_lifetime, CheckGameVersionProcess());
}

engine::Routine TitleScreen::CheckGameVersionProcess() {
    const api::ApiAnswer answer = co_await m_services.api->RequestGet("app_version", api::Loader::None);
    if (answer.outcome == api::Outcome::Unreachable) {
        GameDefaults::MyLog("app_version: " + answer.error);
    }
    if (!answer.Ok()) {
        co_return;
    }
    ApplyVersion(answer.envelope.data);
}

// Each field is read on its own, so one bad field does not stop the others. Most missing fields
// leave their target as it was; the exceptions are the download address, which is emptied, and the
// two payment buttons, which are hidden.
void TitleScreen::ApplyVersion(const net::Json& data) {
    // Cleared first so that an answer without an address cannot leave the one from an earlier
    // check in use.
    New_version_Link.clear();
    if (const auto link = net::ReadStringField(data, "apk_link")) {
        New_version_Link = *link;
    }
    const auto value = net::ReadLooseInteger(data, "value");
    // Any difference counts, not just a higher number: a server value below the app's own also
    // brings up the version panel.
    if (value && *value != GameDefaults::VERSION) {
        SetActive(m_services.version_ui, true);
    }
    const auto maintenance = net::ReadStringField(data, "undermaintenance");
    // Developer mode skips the maintenance panel, so the menu stays usable while the server
    // reports "Y".
    if (maintenance && *maintenance == "Y" && !ISDeveloperMode) {
        SetActive(m_services.under_maintenance_ui, true);
        const auto note = net::ReadStringField(data, "note");
        if (note && m_services.txt_under_maint_message) {
            m_services.txt_under_maint_message->SetText(*note);
        }
    }
    if (const auto number = net::ReadStringField(data, "whatsapp_no")) {
        GameDefaults::WHATSUPNO(*number);
        if (txtContactNo) {
            txtContactNo->SetText(*number);
        }
    }
    if (const auto email = net::ReadStringField(data, "contact_email")) {
        GameDefaults::CONTACTEMAIL(*email);
        if (txtCOntactEmail) {
            txtCOntactEmail->SetText(*email);
        }
    }
    const auto paytm = net::ReadLooseInteger(data, "isPayTMButton");
    // The value is tested before it is read, so a missing or unreadable field hides the button
    // just as any number but 1 does.
    SetActive(payTMButton, paytm && *paytm == 1);
    const auto netbanking = net::ReadLooseInteger(data, "isNetBankingButton");
    SetActive(netBankingButton, netbanking && *netbanking == 1);
    if (const auto seconds = net::ReadLooseInt32(data, "timerModeSeconds")) {
        GameDefaults::TimerModeTime = *seconds;
    }
}

// Unlike Action_LogOut, it sends no "logout" request and leaves the socket open; the next
// MenuStart finds the connection up and does not connect again.
void TitleScreen::DeleteSession() {
    ClearSessionState();
    m_slider.Slide(TitleUI, Axis::Y, 0, 0.3);
    ClearSignIn();
    if (m_services.load_scene) {
        m_services.load_scene(0);
    }
}

void TitleScreen::Action_LogOut() {
    Tap();
    // The server ends the session and cuts its connections; the answer is not waited for, so
    // a server that cannot be reached does not keep the player signed in here.
    const std::string token = GameDefaults::AUTH_KEY();
    // Must come before ClearSessionState, which wipes the token that the request carries.
    if (!token.empty() && m_services.api && m_services.forms) {
        m_services.api->Request("logout", m_services.forms->Logout(token), api::Loader::None);
    }
    // Closing also stops a connection attempt under way; the next menu start connects again.
    if (socket) {
        socket->Close();
    }
    ShowHud();
    ClearSessionState();
    ClearSignIn();
    HideHud();
    if (m_services.load_scene) {
        m_services.load_scene(0);
    }
}

void TitleScreen::ClearSessionState() {
    GameDefaults::AUTH_KEY("");
    SetActive(LobbyUI, false);
    SetActive(SettingsUI, false);
    // Sound returns to on, vibration and notifications to off: every setting goes with the store.
    GameDefaults::DeleteAll();
    // DeleteSession leaves the connection open, so no "disconnect" event would reset this; a flag
    // left true would keep the next sign-in from sending "join".
    ISRegistred = false;
}

void TitleScreen::ClearSignIn() {
    if (m_services.facebook && m_services.facebook->IsLoggedIn) {
        m_services.facebook->LogOut();
    }
    if (m_services.clear_download_cache) {
        m_services.clear_download_cache();
    }
    // Both callers run ClearSessionState first, so this writes an empty picture entry into the
    // store after it was erased.
    GameDefaults::PROFILEPIC("");
    // The images belong to the screens that added them; null entries are skipped by
    // ShowDefaultPicture.
    for (engine::Image* picture : ProfilePics) {
        ShowDefaultPicture(picture, DefalutProfile);
    }
    ShowDefaultPicture(ProfileImage, DefalutProfile);
    docs = DefalutProfile;
}

void TitleScreen::Action_Open_ContacUs() {
    Tap();
    SetActive(ContactUSUI, true);
}

void TitleScreen::Action_Close_ContactUs() {
    Tap();
    SetActive(ContactUSUI, false);
}

void TitleScreen::Action_Make_Call() {
    Tap();
    if (m_services.open_url) {
        // The number is stored and shown on the contact panel as the server wrote it; spaces are
        // taken out only for the link.
        m_services.open_url("whatsapp://send?phone=" + WithoutSpaces(GameDefaults::WHATSUPNO()) +
                            "&text=[hello]");
    }
}

void TitleScreen::opentelegram() {
    Tap();
    if (GameDefaults::TELEGRAM_URL().empty()) {
        GameDefaults::MyLog("menu: no Telegram channel configured");
        return;
    }
    if (m_services.open_url) {
        m_services.open_url(GameDefaults::TELEGRAM_URL());
    }
}

void TitleScreen::Action_Make_Email() {
    Tap();
    const std::string stored = GameDefaults::CONTACTEMAIL();
    // An address received with the version answer takes precedence over the built-in one, which
    // serves until such an answer has come.
    const std::string address = stored.empty() ? GameDefaults::SUPPORT_EMAIL() : stored;
    if (!m_services.share) {
        GameDefaults::MyLog("menu: no share sheet on this platform");
        return;
    }
    m_services.share("Reach US", "Vexo Vadu " + address, " ");
}

// Does nothing while signed out. Going away stamps the time; coming back asks for the server's
// time and the version again, and after more than a minute away also starts over at scene 0.
void TitleScreen::OnApplicationPause(bool paused) {
    if (GameDefaults::AUTH_KEY().empty()) {
        return;
    }
    if (paused) {
        ExitTime = FrameSeconds();
        return;
    }
    Check_ServerTime();
    CheckGameVersion();
    // Zero means that no departure was stamped. Leaving at 100 s and returning at 161.5 s gives
    // 61.5 and reloads; returning at exactly 160 s does not.
    const bool long_away = ExitTime > 0 && FrameSeconds() - ExitTime > 60.0;
    // Reset so that another resume without a new pause does not measure from the old stamp.
    ExitTime = 0;
    if (long_away) {
        ShowHud();
        if (m_services.load_scene) {
            m_services.load_scene(0);
        }
    }
}

// Shares ExitTime with OnApplicationPause. Gaining focus only clears the stamp, so a plain change
// of focus does not restart the menu, however long it lasted.
void TitleScreen::OnApplicationFocus(bool focused) {
    if (GameDefaults::AUTH_KEY().empty()) {
        return;
    }
    if (!focused) {
        ExitTime = FrameSeconds();
        return;
    }
    ExitTime = 0;
}

} // namespace vexo::shell
