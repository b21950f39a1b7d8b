#pragma once
// The menu controller: it owns every panel of the menu scene, from the title screen to the
// lobby. Here: the lobby's hand-over fields, start-up with the automatic sign-in, the
// version check, the realtime session and server clock, the back key and exit question, return
// from the background, settings, contact, logout and the end of a refused session. The
// subsystems (sign-in, offline choices, ...) attach to the same panels.

#include "engine/Button.h"
#include "engine/Dropdown.h"
#include "engine/Lifetime.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/Toggle.h"
#include "shell/MenuServices.h"
#include "shell/PanelSlide.h"
#include "shell/api/UserRecord.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vexo::engine {
class Image;
} // namespace vexo::engine

namespace vexo::shell {

// A subsystem that works on the menu's panels (the sign-in, the offline choices, the lobby, the
// wallet...). Made by TitleScreen::Attach: it finds its panels under the menu and binds their
// buttons through its own lifetime guard. The menu owns it.
class MenuPart {
public:
    virtual ~MenuPart() = default;
    // The lobby was shown (after a sign-in or the auto-login), before the app's own hook runs.
    virtual void LobbyShown() {}
};

class TitleScreen {
public:
    enum class GAMEMODE { AIMODE = 0, LOCAL = 1, ONLINE = 2, PRIVATE = 3, TOURNAMENT = 4, COUNTERMODE = 5 };

    // Kind of game last chosen; AIMODE lets the computer play every seat but seat 0 offline.
    static inline GAMEMODE GameMode = GAMEMODE::AIMODE;
    // Seats of the chosen game: 4 for four seats, anything else means two seats (0 and 2) offline.
    static inline int NoOfPlayer = 2;
    // Seats of a private room being created.
    static inline int pvtNoOfPlayer = 2;
    // The chosen colour, 0 to 3.
    static inline int LocalColor = 0;
    // Paid places of the chosen public table.
    static inline int NoOfWinners = 1;
    // Private room code to join, or of the room just created.
    static inline std::string RoomCode;
    static inline bool ISRandomJoin = false;
    static inline bool ISCounerMode = false;
    static inline bool IsTimerMode = false;
    static inline int RandomJoinPlayer = 0;
    static inline int RandomWinners = 0;
    // Set by a table whose room code was refused: the next lobby opens the join-by-code panel
    // with RoomCode in it.
    static inline bool ReturnToJoinByCode = false;
    static inline int RandomJoinAmount = 0;
    static inline std::string TournamentID;
    static inline bool AlreadyJoined = false;

    // The live menu controller while it is enabled, else null.
    static inline TitleScreen* Instance = nullptr;

    // Entry fees in whole rupees: public, counter-mode and timer-mode tables, and private rooms.
    static constexpr std::array<int, 12> kTableFees{10,  20,  50,   100,  150,  200,
                                                    300, 500, 1000, 1500, 2000, 3000};
    static constexpr std::array<int, 11> kPrivateRoomFees{20,  50,   100,  150,  200, 300,
                                                          500, 1000, 1500, 2000, 3000};

    // Plain-store key of the sound switch (1 on, 0 off, on when missing).
    static constexpr const char* kSoundStateKey = "SoundStateMusic";

    // What the sound button shows for each state.
    struct SoundPicture {
        std::string caption;
        engine::Color color;
    };

    // Panel positions: shown at 0, hidden off-screen on their axis.
    static constexpr float kTitleHiddenY = 700;
    static constexpr float kMobileHiddenY = 2000;
    static constexpr float kOtpHiddenX = -2000;
    static constexpr float kProfileHiddenX = 2000;

    // Finds its panels under `scene_root` (laid out by MenuLayout) and keeps `services`.
    TitleScreen(engine::Node& scene_root, MenuServices services, bool developer_mode);
    ~TitleScreen();
    TitleScreen(const TitleScreen&) = delete;
    TitleScreen& operator=(const TitleScreen&) = delete;

    // Attaches a subsystem to the menu: `T(menu, args...)`, owned by the menu and destroyed, the
    // latest first, before the menu's own panels and services go.
    template <class T, class... Args> T& Attach(Args&&... args) {
        static_assert(std::is_base_of_v<MenuPart, T>, "a menu subsystem derives from MenuPart");
        auto part = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T& attached = *part;
        m_parts.push_back(std::move(part));
        return attached;
    }

    // Creation, activation and the menu-start routine. Without a socket client the menu does not
    // start: it loads the splash (scene 0), which brings the objects that live across scenes.
    void Start();
    // Deactivation: clears Instance, drops the subscriptions and stops every routine of the menu.
    void OnDisable();

    // The platform's back key: opens the exit question unless it already shows.
    void OnBackKey();
    void Action_Exit_Yes();
    void Actoin_Exit_No();
    void Action_ComingSoon_Open();
    void Action_ComingSoon_Close();
    void Action_MyAccount_Open();
    void Action_MyAccount_Close();
    void Action_Settings_Open();
    void Action_Settings_Close();
    // The settings panel's switches: sound (stored by the sound player), vibration, and
    // notifications (stored, then sent to the server).
    void Action_Change_Settings_Sound();
    void ChangeSettings_Vibration(bool b);
    void ChangeSettings_Notification(bool b);
    void Action_Open_Web(const std::string& url);
    void Action_Download_new_version();

    // The session check before a join: runs `onSuccessAction` on status 1, ends the session on 3.
    void CustomAutoLogin(std::function<void()> onSuccessAction);
    // Re-reads the user record after money moved.
    void RefreshData();
    void CheckGameVersion();
    // Ends a session the server refused: erases the store and starts over at the splash.
    void DeleteSession();
    // Logs out: closes the realtime connection, erases the store and starts over at the splash.
    void Action_LogOut();

    // The support contact panel: open, close, the chat (WhatsApp with the support number), the
    // Telegram channel and the e-mail through the share sheet.
    void Action_Open_ContacUs();
    void Action_Close_ContactUs();
    void Action_Make_Call();
    void opentelegram();
    void Action_Make_Email();

    // Registers the session on the realtime connection with "join": nothing while registered or
    // signed out. A refused session ends (DeleteSession); an accepted one sets the server clock
    // and, when the player already sits at a table, loads that table's scene 2 s later with the
    // loader left up; otherwise asks for the online count and takes the loader down.
    void RegisterSocket();

    // Pause, resume and focus notices of the platform.
    void OnApplicationPause(bool paused);
    void OnApplicationFocus(bool focused);

    // Title screen shown: TitleUI slides to Y 0 and UI_18 is switched on.
    void ShowTitleScreen();
    // Fills the menu's profile texts and balances from the session state.
    void SetUserData();
    // The lobby after a complete sign-in: profile texts, RegisterSocket in 2 s, canvas off, lobby on.
    void EnterLobby();
    // Applies the stored settings to the settings panel: the sound button and the sound player
    // from "SoundStateMusic", the vibration and notification switches from the session state.
    // The switches are set without running their change actions.
    void CheckSettings();
    // Refills the lobby's public and private-room fee and player lists.
    void AddValuesInDropDown();
    // Asks the realtime server for its clock ("srever_time", empty payload); the answer sets it.
    void Check_ServerTime();
    // The Facebook manager's login-finished event, while the menu is active.
    void OnLoginComplate(const platform::FacebookLoginResult& result);
    // The image picker's answers.
    void UploadImage(const std::string& path);
    void OnImagePickFailed(const std::string& message);
    // Slides in the profile-completion panel for an incomplete account.
    void ShowProfileCompletion(bool facebook);

    MenuServices& Services() { return m_services; }
    // The menu scene's root, under which every panel lies.
    engine::Node& Root() const { return m_root; }
    PanelSlider& Slider() { return m_slider; }
    engine::RoutineScheduler& Scheduler() { return *m_services.scheduler; }
    const engine::LifetimeToken Token() const { return m_lifetime.Token(); }
    void Tap() const;
    // The loader with "Loading...", and its end (nothing without overlays).
    void ShowHud() const;
    void HideHud() const;
    // The menu's overlays; null when the app gave none.
    ui::Overlays* Overlays() const { return m_services.overlays; }

    bool ISDeveloperMode = false;
    std::string New_version_Link;
    double ExitTime = 0;
    bool ISRegistred = false;
    std::chrono::system_clock::time_point serverdateTime{};
    // The server's clock once it has given one; until then (the first seconds after start-up,
    // before the connection answers) the machine's, so a countdown never counts from 1970.
    std::chrono::system_clock::time_point ServerNow() const {
        return serverdateTime == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now()
                                                                         : serverdateTime;
    }
    net::ISocketIoClient* socket = nullptr;

    engine::Node* TitleUI = nullptr;
    engine::Node* UI_18 = nullptr;
    engine::Node* canvas = nullptr;
    engine::Node* enterMobileNoUI = nullptr;
    engine::Node* enterOtpUI = nullptr;
    engine::Node* signupUpdateProfile = nullptr;
    engine::Node* facebookUpdateProfile = nullptr;
    engine::Node* LobbyUI = nullptr;
    engine::Node* ExitUI = nullptr;
    engine::Node* ComingSoonUI = nullptr;
    engine::Node* MyAccountUI = nullptr;
    engine::Node* SettingsUI = nullptr;
    engine::Node* ContactUSUI = nullptr;
    engine::Text* txtContactNo = nullptr;
    engine::Text* txtCOntactEmail = nullptr;
    engine::Button* payTMButton = nullptr;
    engine::Button* netBankingButton = nullptr;
    engine::Button* btnchangepws = nullptr;
    engine::Text* txtLobbyName = nullptr;
    engine::Text* txtLobbyWallet = nullptr;
    engine::Text* txtLobbyWinnings = nullptr;
    engine::Text* txtOnlinePlayerCount = nullptr;

    engine::Dropdown* dropdownMoneyAmount = nullptr;
    engine::Dropdown* dropdownMoneyPlayer = nullptr;
    engine::Dropdown* dropdownCreateAmount = nullptr;
    engine::Dropdown* dropdownCreatePlayer = nullptr;
    engine::Dropdown* dropdownCounterAmount = nullptr;
    engine::Dropdown* dropdownTimerModeAmount = nullptr;

    engine::Button* Sound = nullptr;
    SoundPicture Sound_ON{"Sound: On", engine::Color::Rgb(0x1e7b3a)};
    SoundPicture Sound_OFF{"Sound: Off", engine::Color::Rgb(0x6b6b6b)};
    bool IsSound = true;
    engine::Toggle* TglVibration = nullptr;
    engine::Toggle* TglNotification = nullptr;

    // Every image that shows the player's picture, and the profile screen's own; at logout they
    // show the default picture again. The profile screens fill them in.
    std::vector<engine::Image*> ProfilePics;
    engine::Image* ProfileImage = nullptr;
    // The default picture (a sprite) and the picked document picture (the default while none).
    std::string DefalutProfile = "match/avatar";
    std::string docs = DefalutProfile;

private:
    // Creation: finds the socket client and registers with the image picker; false without a socket.
    bool Awake();
    // Activation: Instance and the subscriptions to the Facebook manager and the socket.
    void OnEnable();
    void Unsubscribe();
    bool StoredSoundState() const;
    void ShowSoundPicture();
    void OnSocketConnect();
    void Onbroadcast_count(const net::SocketIoEvent& event);
    void OnJoinAnswer(const net::Json& answer);
    void ShowOnlineCount(const net::Json& answer);
    // serverdateTime is the server's clock: the instant the server last gave ("server_time",
    // milliseconds since 1970 UTC), advanced by one second each second of the scheduler's clock
    // while the menu lives; screens show and compare it in the device's local time zone.
    // Sets it from the answer and restarts ShowClock; false when the field cannot be read.
    bool SetServerTime(const net::Json& answer);
    engine::Routine ShowClock();
    // The common steps of logout and a refused session: the token, lobby, settings panel, store
    // and registration; then the Facebook sign-in, download cache and pictures.
    void ClearSessionState();
    void ClearSignIn();
    void BindButtons();
    engine::Routine MenuStart();
    engine::Routine AutoLoginAtStart();
    engine::Routine CustomAutoLoginProcess(std::function<void()> onSuccessAction);
    engine::Routine RefreshDataProcess();
    engine::Routine CheckGameVersionProcess();
    engine::Routine PushStatusUpdate();
    void ApplyVersion(const net::Json& data);
    double FrameSeconds() const;

    engine::Node& m_root;
    MenuServices m_services;
    platform::ImagePicker::ListenerId m_picker_listener = 0;
    platform::FaceBookManager::ListenerId m_facebook_listener = 0;
    std::vector<net::ISocketIoClient::HandlerId> m_socket_handlers;
    engine::RoutineHandle m_clock_ticker;
    engine::Lifetime m_lifetime; // ended first thing in the destructor
    PanelSlider m_slider;
    // Attached subsystems, destroyed first (latest first) in the destructor.
    std::vector<std::unique_ptr<MenuPart>> m_parts;
};

} // namespace vexo::shell
