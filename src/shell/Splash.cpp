// The splash scene.
#include "shell/Splash.h"

#include "engine/Image.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"

#include <algorithm>

namespace vexo::shell {

namespace {
constexpr float kLoadedProgress = 0.9f;
} // namespace

engine::Result<void> Splash::Build(engine::Scene& scene) {
    using engine::Color;
    engine::Node& root = scene.Root();
    auto* background = root.Add<engine::Image>("Background", "splash/background");
    background->SetSize({1080, 1920});

    auto* logo = root.Add<engine::Image>("Logo", "splash/logo");
    logo->SetSize({620, 620});
    logo->SetLocalPosition({0, 300});

    auto* title = root.Add<engine::Text>("Title", "Vexo Vadu");
    title->SetSize({1000, 150});
    title->SetFontSize(124);
    title->SetBold(true);
    title->SetLocalPosition({0, -120});

    auto* bar = root.Add<engine::Image>("ProgressBar", "splash/progress_frame");
    bar->SetSize({760, 64});
    bar->SetLocalPosition({0, -600});
    auto* fill = bar->Add<engine::Image>("ProgressFill", "splash/progress_fill");
    fill->SetSize({736, 40});
    fill->SetFillMethod(engine::FillMethod::Horizontal);
    fill->SetFillOrigin(engine::FillOrigin::Left);
    fill->SetFillAmount(0);

    auto* status = root.Add<engine::Text>("Status");
    status->SetSize({1000, 60});
    status->SetFontSize(40);
    status->SetColor(Color::Rgb(0xFFE0B2));
    status->SetLocalPosition({0, -690});

    scene.AddController<Splash>();
    return engine::Ok();
}

void Splash::Start() {
    m_fill = FindNodeAs<engine::Image>("ProgressFill");
    m_status = FindNodeAs<engine::Text>("Status");
    StartRoutine(Run());
}

void Splash::Update(float dt) {
    if (!m_load || m_load->AllowSceneActivation() || m_load->Failed()) {
        return;
    }
    m_shown = std::min(m_load->Progress(), m_shown + std::max(dt, 0.0f) * kFillPerSecond);
    // Ready once the load is and the bar has caught up with it: the bar shows full for the
    // frame before the menu takes over, never a value between 0.9 and 1.
    if (m_shown >= kLoadedProgress) {
        m_shown = 1;
        m_load->SetAllowSceneActivation(true);
    }
    if (m_fill != nullptr) {
        m_fill->SetFillAmount(m_shown);
    }
}

engine::Routine Splash::Run() {
    co_await engine::Wait(kStartDelaySeconds);
    // On the desktop the app keeps running when its window is not in front, so there is
    // nothing to switch on for the load to go on in the background.
    m_load = Scenes().LoadSceneAsync(kMenuScene);
    m_load->SetAllowSceneActivation(false);
    while (!m_load->IsDone()) {
        if (m_load->Failed()) {
            GameDefaults::MyLog("splash: the menu did not load: " + m_load->ErrorMessage());
            if (m_status != nullptr) {
                m_status->SetText("The menu could not be loaded.");
            }
            co_return;
        }
        co_await engine::NextFrame();
    }
}

} // namespace vexo::shell
