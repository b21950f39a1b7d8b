// The connectivity watch and the notices it carries.
#include "shell/CheckInternet.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"

namespace vexo::shell {
namespace {

// A full-canvas notice: a dim layer that takes every tap, a card with a heading and a text.
engine::Node* AddNotice(engine::Node& parent, const char* name, const char* heading, const char* body,
                        engine::Text** body_text) {
    auto* dim = parent.Add<engine::Image>(name);
    dim->SetSize({1080, 1920});
    dim->SetColor({0, 0, 0, 0.7f});
    dim->SetRaycastTarget(true);
    dim->SetActive(false);

    // The card has to be the first child of the dim layer: AddNoticeButton finds it as Child(0).
    auto* card = dim->Add<engine::Image>(std::string(name) + "Card");
    card->SetSize({900, 620});
    card->SetCornerRadius(48);
    card->SetColor(engine::Color::Rgb(0x2B1D4A));
    // The card takes taps as well, so one that lands on it beside a button stops there.
    card->SetRaycastTarget(true);

    auto* title = card->Add<engine::Text>(std::string(name) + "Title", heading);
    title->SetSize({800, 90});
    title->SetLocalPosition({0, 210});
    title->SetFontSize(56);
    title->SetBold(true);
    title->SetColor(engine::Color::Rgb(0xF5B800));

    auto* text = card->Add<engine::Text>(std::string(name) + "Text", body);
    text->SetSize({800, 260});
    text->SetLocalPosition({0, 20});
    text->SetFontSize(42);
    text->SetWrap(true);
    text->SetColor({1, 1, 1, 1});
    // A caller passes null when the body text is fixed, and an address when it needs to set the
    // text later.
    if (body_text != nullptr) {
        *body_text = text;
    }
    return dim;
}

engine::Button* AddNoticeButton(engine::Node& notice, const char* name, const char* label) {
    engine::Node* card = notice.Child(0);
    auto* button = card->Add<engine::Button>(name);
    button->SetSize({420, 110});
    button->SetLocalPosition({0, -210});
    // Half the height of 110, which makes the button's ends full half circles.
    button->SetCornerRadius(55);
    button->SetColor(engine::Color::Rgb(0x1E7B3A));
    auto* text = button->Add<engine::Text>(std::string(name) + "Label", label);
    text->SetSize({420, 110});
    text->SetFontSize(44);
    text->SetBold(true);
    text->SetColor({1, 1, 1, 1});
    return button;
}

} // namespace

CheckInternet* CheckInternet::Instance = nullptr;

CheckInternet::CheckInternet(OverlaySounds sounds, ReachabilitySource reachability)
    : m_sounds(std::move(sounds))
    , m_reachability(std::move(reachability)) {
    // Calling an empty std::function throws, so a missing source is replaced by the engine's own
    // reading.
    if (!m_reachability) {
        m_reachability = [] { return engine::CurrentReachability(); };
    }
    // The first watcher made keeps the role; Start checks this pointer to decide who polls.
    if (Instance == nullptr) {
        Instance = this;
    }
}

CheckInternet::~CheckInternet() {
    if (Instance == this) {
        Instance = nullptr;
    }
    // The notices hang under Root(), so they are taken out here by hand. The null test covers a
    // notice that was not built, the parent test one that is already detached.
    for (engine::Node* node : {NetfailedUI, VersionUI, UnderMaintanceUI}) {
        if (node != nullptr && node->Parent() != nullptr) {
            node->Parent()->RemoveChild(node);
        }
    }
}

void CheckInternet::Start() {
    // Build comes before the Instance check, so a second watcher still has its notices and a
    // working Retry button. It only leaves the polling to the first.
    Build();
    if (Instance != this) {
        GameDefaults::MyLog("CheckInternet: a second watcher was made; it does not watch");
        return;
    }
    StartRoutine(Watch());
}

void CheckInternet::Build() {
    VersionUI = AddNotice(Root(), "VersionUI", "Update available",
                          "A new version of Vexo Vadu is available. Please update to keep playing.", nullptr);
    btnUpdate = AddNoticeButton(*VersionUI, "btnUpdate", "Update");

    // The body starts empty; txtUnderMaintMesssage keeps its text node so that a message can be
    // put in.
    UnderMaintanceUI = AddNotice(Root(), "UnderMaintanceUI", "Under maintenance", "", &txtUnderMaintMesssage);

    NetfailedUI = AddNotice(Root(), "NetfailedUI", "No internet connection",
                            "Please check your network connection and try again.", nullptr);
    btnRetry = AddNoticeButton(*NetfailedUI, "btnRetry", "Retry");
    // The guard ties the click to this watcher's lifetime, since the lambda holds a bare this.
    btnRetry->AddOnClick(GetLifetime().Guard([this] { CheckInternetOK(); }));
}

// Needs Build to have run, as NetfailedUI is used without a null test. The notice's own active
// flag is the memory of the last state, so work is done only on a change: three offline checks in
// a row show and log the notice once, and the first online one hides it.
void CheckInternet::Check() {
    // In the online table scene the notice is taken down and the network is not even asked about.
    if (Scenes().ActiveBuildIndex() == kOnlineTableScene) {
        if (NetfailedUI->ActiveSelf()) {
            NetfailedUI->SetActive(false);
        }
        return;
    }
    const bool offline = m_reachability() == engine::Reachability::NotReachable;
    if (offline && !NetfailedUI->ActiveSelf()) {
        NetfailedUI->SetActive(true);
        // Nodes may have been added under the same parent since Build, so the notice is moved
        // behind them to the end of the order.
        NetfailedUI->SetAsLastSibling();
        GameDefaults::MyLog("CheckInternet: no network");
    } else if (!offline && NetfailedUI->ActiveSelf()) {
        NetfailedUI->SetActive(false);
        GameDefaults::MyLog("CheckInternet: network back");
    }
}

engine::Routine CheckInternet::Watch() {
    for (;;) {
        // Checking before the first wait means that a start without a network is noticed at once,
        // not kCheckSeconds later. The loop has no exit of its own and runs until the routine is
        // stopped from outside.
        Check();
        co_await engine::Wait(kCheckSeconds);
    }
}

void CheckInternet::CheckInternetOK() {
    m_sounds.Tap();
    // Retry does not test the network or hide the notice itself. It goes back to the splash scene,
    // and the notice comes down at the next Check that finds the network reachable. A load that
    // fails is only logged.
    auto loaded = Scenes().LoadScene(kSplashScene);
    if (!loaded) {
        GameDefaults::MyLog("CheckInternet: " + loaded.ErrorMessage());
    }
}

} // namespace vexo::shell
