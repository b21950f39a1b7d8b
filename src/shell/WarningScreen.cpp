// The warning dialog.
#include "shell/WarningScreen.h"

#include "engine/Button.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"

namespace vexo::shell {
namespace {

// Builds a button whose label is a child text of the same size. The corner radius is half the
// height, so the 360 by 110 OK button gets 55 and rounded ends, and the 90 by 90 close button gets
// 45 and becomes a circle. Callers attach the click handler themselves.
engine::Button* AddButton(engine::Node& parent, const char* name, const char* label, engine::Vec2 position,
                          engine::Vec2 size, engine::Color color) {
    auto* button = parent.Add<engine::Button>(name);
    button->SetSize(size);
    button->SetLocalPosition(position);
    button->SetCornerRadius(size.y / 2);
    button->SetColor(color);
    auto* text = button->Add<engine::Text>(std::string(name) + "Label", label);
    text->SetSize(size);
    text->SetFontSize(44);
    text->SetBold(true);
    text->SetColor({1, 1, 1, 1});
    return button;
}

} // namespace

WarningScreen* WarningScreen::instance = nullptr;

WarningScreen::WarningScreen(OverlaySounds sounds)
    : m_sounds(std::move(sounds)) {
    // A later copy leaves the pointer alone; Start, Open and ShowOnNextScene compare against it to
    // keep such a copy inert.
    if (instance == nullptr) {
        instance = this;
    }
}

WarningScreen::~WarningScreen() {
    if (instance == this) {
        instance = nullptr;
    }
    // The canvas is null until Start has run, and it hangs under a parent node, so it is detached
    // here rather than left behind.
    if (canvas != nullptr && canvas->Parent() != nullptr) {
        canvas->Parent()->RemoveChild(canvas);
    }
}

void WarningScreen::Start() {
    auto* dim = Root().Add<engine::Image>("WarningScreen");
    dim->SetSize({1080, 1920});
    dim->SetColor({0, 0, 0, 0.55f});
    dim->SetRaycastTarget(true);
    // IsShowing reads this active flag, so the dialog counts as not showing until Open switches it
    // on.
    dim->SetActive(false);
    canvas = dim;

    auto* panel = dim->Add<engine::Image>("WarningPanel");
    panel->SetSize({900, 640});
    panel->SetCornerRadius(48);
    panel->SetColor(engine::Color::Rgb(0x2B1D4A));
    panel->SetRaycastTarget(true);

    title = panel->Add<engine::Text>("title");
    title->SetSize({760, 80});
    title->SetLocalPosition({0, 230});
    title->SetFontSize(56);
    title->SetBold(true);
    title->SetColor(engine::Color::Rgb(0xF5B800));

    warningText = panel->Add<engine::Text>("warningText");
    warningText->SetSize({800, 300});
    warningText->SetLocalPosition({0, 30});
    warningText->SetFontSize(42);
    warningText->SetWrap(true);
    warningText->SetColor({1, 1, 1, 1});

    okButton = AddButton(*panel, "OkButton", "OK", {0, -220}, {360, 110}, engine::Color::Rgb(0x1E7B3A));
    okButton->AddOnClick(GetLifetime().Guard([this] { OnOkButtonClick(); }));
    closeButton = AddButton(*panel, "CloseButton", "X", {390, 260}, {90, 90}, engine::Color::Rgb(0xC0392B));
    closeButton->AddOnClick(GetLifetime().Guard([this] { OnCloseButtonClick(); }));

    // A later copy has built its hidden widgets by now but gets no scene listener.
    if (instance != this) {
        return;
    }
    // A dialog belongs to the screen it was raised on.
    Scenes().OnSceneLoaded(GetLifetime().Guard([this](engine::Scene&) {
        // Hiding comes first; after the Show below it would close the dialog just opened.
        Hide();
        if (m_next_scene) {
            // Taken out and reset before showing, so one request gives one dialog and the
            // following scene load only hides it.
            const Pending pending = std::move(*m_next_scene);
            m_next_scene.reset();
            Show(pending.title, pending.message);
        }
    }));
}

bool WarningScreen::IsShowing() const {
    return canvas != nullptr && canvas->ActiveSelf();
}

// All Show forms end here. A null `title_text` hides the title, while an empty string keeps it
// active but blank. The new list replaces the old one even when empty, so OK cannot run actions
// left from an earlier dialog.
void WarningScreen::Open(const std::string* title_text, const std::string& message,
                         std::vector<Action> list) {
    if (instance != this) {
        return;
    }
    actions = std::move(list);
    if (canvas == nullptr) {
        return;
    }
    title->SetActive(title_text != nullptr);
    title->SetText(title_text != nullptr ? *title_text : std::string());
    warningText->SetText(message);
    canvas->SetActive(true);
    // Moves the dialog behind no sibling, including nodes added to the same parent since Start.
    canvas->SetAsLastSibling();
}

void WarningScreen::Show(const std::string& message, std::vector<Action> list) {
    Open(nullptr, message, std::move(list));
}

void WarningScreen::Show(const std::string& message) {
    Open(nullptr, message, {});
}

void WarningScreen::Show(const std::string& title_text, const std::string& message) {
    Open(&title_text, message, {});
}

void WarningScreen::Show(const std::string& title_text, const std::string& message,
                         std::vector<Action> list) {
    Open(&title_text, message, std::move(list));
}

// Only stores the texts; the scene listener registered in Start shows them.
void WarningScreen::ShowOnNextScene(const std::string& title_text, const std::string& message) {
    if (instance != this) {
        return;
    }
    m_next_scene = Pending{title_text, message};
}

void WarningScreen::OnOkButtonClick() {
    m_sounds.Tap();
    // Taken out first: an action may show the dialog again with actions of its own.
    std::vector<Action> run = std::move(actions);
    actions.clear();
    // Hiding after the loop would close a dialog that an action had just opened.
    Hide();
    for (const Action& action : run) {
        // Calling an empty std::function throws, so empty entries are skipped.
        if (action) {
            action();
        }
    }
}

void WarningScreen::OnCloseButtonClick() {
    m_sounds.Tap();
    // Closing discards the actions without running them.
    actions.clear();
    Hide();
}

// Switches off the canvas only: texts, actions and a pending next-scene request stay. Before Start
// it does nothing.
void WarningScreen::Hide() {
    if (canvas != nullptr) {
        canvas->SetActive(false);
    }
}

} // namespace vexo::shell
