// The placeholder menu scene.
#include "shell/MenuPlaceholder.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Text.h"

namespace vexo::shell {

// Fills the scene's root with a fixed screen, laid out for a 1080 x 1920 canvas on which y grows
// upward, then attaches the controller. No step reports a failure, so the result is always Ok.
engine::Result<void> MenuPlaceholder::Build(engine::Scene& scene) {
    using engine::Color;
    engine::Node& root = scene.Root();
    auto* background = root.Add<engine::Image>("Background", "menu/background");
    background->SetSize({1080, 1920});

    auto* logo = root.Add<engine::Image>("Logo", "splash/logo");
    logo->SetSize({460, 460});
    logo->SetLocalPosition({0, 470});

    auto* title = root.Add<engine::Text>("MenuTitle", "Vexo Vadu");
    title->SetSize({1000, 140});
    title->SetFontSize(112);
    title->SetBold(true);
    title->SetLocalPosition({0, 130});

    auto* play = root.Add<engine::Button>("PlayOffline", "menu/button");
    play->SetSize({640, 170});
    play->SetLocalPosition({0, -260});
    // The label is a child of the button, so its offset counts from the button and follows it when
    // that moves.
    auto* label = play->Add<engine::Text>("Label", "Play offline");
    label->SetSize({600, 120});
    label->SetFontSize(60);
    label->SetBold(true);
    label->SetLocalPosition({0, 6});

    scene.AddController<MenuPlaceholder>();
    return engine::Ok();
}

} // namespace vexo::shell
