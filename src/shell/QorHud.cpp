// The loader overlay and its watchdog.
#include "shell/QorHud.h"

#include "engine/Image.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"

namespace vexo::shell {

// Shows a full-screen loader with a sweeping ring and gives up on it when no hide call comes in
// time. The constructor claims the shared Instance, Start builds the nodes, and the show calls
// work only once both are done. Plain ShowHud arms the watchdog routine; the overload with extra
// text runs without it. Each show or hide first resets the fill and stops the earlier watchdog, so
// one request's timeout can't end another's.
QorHud* QorHud::Instance = nullptr;

QorHud::QorHud(OverlaySounds sounds)
    : m_sounds(std::move(sounds)) {
    if (Instance == nullptr) {
        Instance = this;
    }
}

QorHud::~QorHud() {
    // Only the owner clears the pointer; a second loader going away must leave the first one
    // reachable.
    if (Instance == this) {
        Instance = nullptr;
    }
    if (Hud != nullptr && Hud->Parent() != nullptr) {
        Hud->Parent()->RemoveChild(Hud);
    }
}

void QorHud::Start() {
    if (Instance != this) {
        GameDefaults::MyLog("QorHud: a second loader was made; it stays hidden");
    }
    // A second loader builds its nodes too, but they start inactive and both ShowHud overloads
    // return early for it.
    Build();
}

void QorHud::Build() {
    // A dim full-canvas layer that takes every tap, with a round fill, the message and the
    // second text below it.
    auto* hud = Root().Add<engine::Image>("Hud");
    hud->SetSize({1080, 1920});
    hud->SetColor({0, 0, 0, 0.6f});
    hud->SetRaycastTarget(true);
    hud->SetActive(false);
    Hud = hud;

    // The ring sprite drawn twice: dimmed as the track, and swept by the fill on top.
    auto* track = hud->Add<engine::Image>("LoaderTrack", "match/timer_ring");
    track->SetSize({220, 220});
    track->SetLocalPosition({0, 80});
    track->SetColor({1, 1, 1, 0.2f});

    Loader = hud->Add<engine::Image>("Loader", "match/timer_ring");
    Loader->SetSize({220, 220});
    Loader->SetLocalPosition({0, 80});
    Loader->SetFillMethod(engine::FillMethod::Radial360);
    Loader->SetFillOrigin(engine::FillOrigin::Top);
    Loader->SetFillAmount(0);

    HudMessage = hud->Add<engine::Text>("HudMessage");
    HudMessage->SetSize({900, 70});
    HudMessage->SetLocalPosition({0, -100});
    HudMessage->SetFontSize(52);
    HudMessage->SetBold(true);
    HudMessage->SetColor({1, 1, 1, 1});

    extraMessage = hud->Add<engine::Text>("extraMessage");
    extraMessage->SetSize({900, 220});
    extraMessage->SetLocalPosition({0, -260});
    extraMessage->SetFontSize(38);
    extraMessage->SetWrap(true);
    extraMessage->SetColor({0.9f, 0.9f, 0.9f, 1});
    extraMessage->SetActive(false);
}

bool QorHud::IsShowing() const {
    return Hud != nullptr && Hud->ActiveSelf();
}

void QorHud::StopFill() {
    // The tween goes first, since one still running would overwrite the zero set below.
    m_fill.Kill();
    if (Loader != nullptr) {
        Loader->SetFillAmount(0);
    }
}

void QorHud::ShowHud(const std::string& Msg) {
    // Instance is set in the constructor but Hud only in Start, so a call between the two is
    // dropped.
    if (Instance != this || Hud == nullptr) {
        return;
    }
    m_sounds.StopTick();
    StopFill();
    extraMessage->SetActive(false);
    HudMessage->SetText(Msg);
    m_fill = Tweens().FillAmount(*Loader, 1, kFillSeconds);
    Hud->SetActive(true);
    Hud->SetAsLastSibling();
    m_watchdog.Stop();
    // Showing again restarts the full wait, counted from the latest call.
    m_watchdog = StartRoutine(Watchdog());
}

void QorHud::ShowHud(const std::string& Msg, bool shouldShowExtraMessage, const std::string& extraText) {
    if (Instance != this || Hud == nullptr) {
        return;
    }
    StopFill();
    m_fill = Tweens().FillAmount(*Loader, 1, kExtendedFillSeconds);
    m_watchdog.Stop();
    HudMessage->SetText(Msg);
    if (shouldShowExtraMessage) {
        extraMessage->SetText(extraText);
    }
    extraMessage->SetActive(shouldShowExtraMessage);
    Hud->SetActive(true);
    Hud->SetAsLastSibling();
}

void QorHud::HudHide() {
    if (Hud == nullptr) {
        return;
    }
    StopFill();
    Hud->SetActive(false);
    // Left running, the watchdog would later write its failure text and, in the online table, load
    // the splash although the work had finished.
    m_watchdog.Stop();
}

void QorHud::HudHideFailed() {
    HudHide();
    if (HudMessage != nullptr) {
        HudMessage->SetText("Failed");
    }
}

void QorHud::HudHideSuccess() {
    HudHide();
    if (HudMessage != nullptr) {
        HudMessage->SetText("Sccuess");
    }
}

// Waits kWatchdogSeconds, shows the failure text for kFailedSeconds, then hides the loader. Any
// hide or new show before that stops it at whichever wait it has reached.
engine::Routine QorHud::Watchdog() {
    co_await engine::Wait(kWatchdogSeconds);
    HudMessage->SetText("Failed");
    co_await engine::Wait(kFailedSeconds);
    StopFill();
    // The loader goes in every case, so a restart never leaves it stuck over the splash.
    Hud->SetActive(false);
    // Elsewhere the player just gets the screen back; only the online table is abandoned for the
    // splash. A failed load is logged and not retried.
    if (Scenes().ActiveBuildIndex() == kOnlineTableScene) {
        GameDefaults::MyLog("QorHud: no answer inside the online table; starting over");
        auto loaded = Scenes().LoadScene(kSplashScene);
        if (!loaded) {
            GameDefaults::MyLog("QorHud: " + loaded.ErrorMessage());
        }
    }
}

} // namespace vexo::shell
