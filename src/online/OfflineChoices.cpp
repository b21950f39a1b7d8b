/*
 * Turns taps on four panels into the static match settings on TitleScreen, then asks for the
 * offline match scene. The longer path goes from mode to player count to colour, hiding one panel
 * as it shows the next, and writes each setting at once, so stepping back keeps it until a later
 * choice replaces it. The quick path opens a colour pick while the mode panel stays active, and
 * writes its settings when Play is pressed.
 */
#include "online/OfflineChoices.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/Toggle.h"
#include "ui/Overlays.h"

#include <algorithm>

namespace vexo::online {

namespace {

using engine::Color;
using engine::Vec2;
using shell::TitleScreen;

// The colour buttons in shades that carry their labels: white on red, green and blue, dark
// brown on the light yellow.
constexpr unsigned kColourRgb[4] = {0xC62828, 0x2E7D32, 0xFBC02D, 0x1565C0};
// The three tables share one index, the colour number 0 to 3 that ends up in LocalColor, so their
// entries must stay in the same order.
constexpr unsigned kColourInk[4] = {0xFFFFFF, 0xFFFFFF, 0x3E2723, 0xFFFFFF};
constexpr const char* kColourNames[4] = {"Red", "Green", "Yellow", "Blue"};

engine::Node* AddPanel(engine::Node& parent, const std::string& name, const std::string& title) {
    auto* panel = parent.Add<engine::Node>(name);
    panel->SetSize({1080, 1920});
    panel->SetActive(false);
    auto* shade = panel->Add<engine::Image>(name + "Shade");
    shade->SetSize({1080, 1920});
    shade->SetColor(Color{0, 0, 0, 0.55f});
    auto* card = panel->Add<engine::Image>(name + "Card", "match/dialog");
    card->SetSize({860, 900});
    card->SetRaycastTarget(false);
    auto* text = panel->Add<engine::Text>(name + "Title", title);
    text->SetLocalPosition({0, 340});
    text->SetSize({760, 80});
    text->SetFontSize(64);
    text->SetBold(true);
    text->SetColor(Color::Rgb(0x3E2723));
    return panel;
}

engine::Button* AddButton(engine::Node& parent, const std::string& name, const std::string& label, Vec2 pos,
                          const std::string& sprite = "match/button_green") {
    auto* button = parent.Add<engine::Button>(name, sprite);
    button->SetLocalPosition(pos);
    button->SetSize({520, 120});
    auto* text = button->Add<engine::Text>(name + "Label", label);
    text->SetSize({520, 120});
    text->SetFontSize(48);
    text->SetBold(true);
    text->SetRaycastTarget(false);
    return button;
}

} // namespace

// Build sets every panel pointer before the constructor returns, which is why the action methods
// use them without a null test.
OfflineChoices::OfflineChoices(engine::Node& host, OfflineChoicesServices services)
    : m_services(std::move(services)) {
    Build(host);
}

// Delegating first means the panels exist before the menu's buttons are bound to Open. The tap
// callback holds the menu by reference, so the menu has to outlive this object. A button that is
// not found is skipped.
OfflineChoices::OfflineChoices(TitleScreen& menu)
    : OfflineChoices(menu.Root(), {[&menu] { menu.Tap(); }, menu.Overlays(), menu.Services().load_scene}) {
    for (const char* name : {"btnPlayOffline", "btnTitlePlayOffline"}) {
        if (auto* button = menu.Root().FindAs<engine::Button>(name)) {
            button->AddOnClick(m_lifetime.Guard([this] {
                Tap();
                Open();
            }));
        }
    }
}

void OfflineChoices::Build(engine::Node& host) {
    Root = host.Add<engine::Node>("OfflineChoices");
    Root->SetSize({1080, 1920});
    Root->SetRaycastTarget(false);
    Root->SetActive(false);

    UILevelSelection = AddPanel(*Root, "UILevelSelection", "Play offline");
    AddButton(*UILevelSelection, "ModeComputer", "Vs Computer", {0, 140})->AddOnClick([this] {
        Action_SelectMode(static_cast<int>(TitleScreen::GAMEMODE::AIMODE));
    });
    AddButton(*UILevelSelection, "ModeFriends", "Pass and play", {0, -20})->AddOnClick([this] {
        Action_SelectMode(static_cast<int>(TitleScreen::GAMEMODE::LOCAL));
    });
    AddButton(*UILevelSelection, "ModeQuick", "Quick game", {0, -180})->AddOnClick([this] {
        Action_AIColor_Open();
    });
    AddButton(*UILevelSelection, "OfflineClose", "Close", {0, -340}, "match/button_red")->AddOnClick([this] {
        Tap();
        Close();
    });

    UIPlayerSelection = AddPanel(*Root, "UIPlayerSelection", "How many players?");
    AddButton(*UIPlayerSelection, "Players2", "2 Players", {0, 120})->AddOnClick([this] {
        Action_SelectPlayers(2);
    });
    AddButton(*UIPlayerSelection, "Players4", "4 Players", {0, -40})->AddOnClick([this] {
        Action_SelectPlayers(4);
    });
    AddButton(*UIPlayerSelection, "PlayersBack", "Back", {0, -260}, "match/button_red")->AddOnClick([this] {
        Action_BackToMain();
    });

    UIPlayerColorSelection = AddPanel(*Root, "UIPlayerColorSelection", "Pick your colour");
    for (int c = 0; c < 4; ++c) {
        auto* b = UIPlayerColorSelection->Add<engine::Button>("Color_" + std::to_string(c));
        // The colours fill a two by two grid: 0 and 1 on the upper row, 2 and 3 on the lower, even
        // numbers on the left. Blue, number 3, lands at (150, -70).
        b->SetLocalPosition({(c % 2 == 0 ? -150.0f : 150.0f), c < 2 ? 150.0f : -70.0f});
        b->SetSize({240, 180});
        b->SetCornerRadius(40);
        b->SetColor(Color::Rgb(kColourRgb[c]));
        auto* label = b->Add<engine::Text>("Color_" + std::to_string(c) + "Label", kColourNames[c]);
        label->SetSize({240, 180});
        label->SetFontSize(44);
        label->SetBold(true);
        label->SetColor(Color::Rgb(kColourInk[c]));
        label->SetRaycastTarget(false);
        b->AddOnClick([this, c] { Action_Select_Color(c); });
    }
    AddButton(*UIPlayerColorSelection, "ColorBack", "Back", {0, -300}, "match/button_red")
        ->AddOnClick([this] { Action_BackToMain(); });

    AIColorUI = AddPanel(*Root, "AIColorUI", "Vs Computer: your colour");
    AIColorToggle = AIColorUI->Add<engine::ToggleGroup>("AIColorToggle");
    for (int c = 0; c < 4; ++c) {
        auto* t = AIColorUI->Add<engine::Toggle>("AIColor_" + std::to_string(c));
        // Centres sit at -270, -90, 90 and 270. A chosen toggle is 172.5 wide at scale 1.15 and
        // its neighbour 127.5 at 0.85, which leaves 30 between their edges.
        t->SetLocalPosition({-270.0f + c * 180, 100});
        t->SetSize({150, 150});
        t->SetCornerRadius(75);
        t->SetColor(Color::Rgb(kColourRgb[c]));
        t->SetGroup(AIColorToggle);
        // The chosen colour stands out at full size.
        t->AddOnValueChanged([t](bool on) { t->SetScale(on ? Vec2{1.15f, 1.15f} : Vec2{0.85f, 0.85f}); });
        t->SetIsOn(c == 0);
        // Sets the starting size directly, so it does not depend on SetIsOn running the handler
        // when the state stays the same.
        t->SetScale(c == 0 ? Vec2{1.15f, 1.15f} : Vec2{0.85f, 0.85f});
    }
    AddButton(*AIColorUI, "AIColorOK", "Play", {0, -120})->AddOnClick([this] { Action_AIColor_OK(); });
    AddButton(*AIColorUI, "AIColorClose", "Back", {0, -280}, "match/button_red")->AddOnClick([this] {
        Action_AIClor_Close();
    });
}

void OfflineChoices::Tap() {
    if (m_services.tap_sound) {
        m_services.tap_sound();
    }
}

// Close hides only the root and leaves the inner panels as they were, so each opening resets them
// to the mode choice.
void OfflineChoices::Open() {
    Root->SetActive(true);
    UILevelSelection->SetActive(true);
    UIPlayerSelection->SetActive(false);
    UIPlayerColorSelection->SetActive(false);
    AIColorUI->SetActive(false);
}

void OfflineChoices::Close() {
    Root->SetActive(false);
}

void OfflineChoices::Action_SelectMode(int id) {
    // Only the six known modes; anything else leaves the mode as it was.
    if (id >= 0 && id <= static_cast<int>(TitleScreen::GAMEMODE::COUNTERMODE)) {
        TitleScreen::GameMode = static_cast<TitleScreen::GAMEMODE>(id);
    }
    UILevelSelection->SetActive(false);
    UIPlayerSelection->SetActive(true);
}

void OfflineChoices::Action_SelectPlayers(int Count) {
    Tap();
    TitleScreen::NoOfPlayer = Count;
    UIPlayerSelection->SetActive(false);
    UIPlayerColorSelection->SetActive(true);
}

// The colour is clamped to the four known ones, so 7 becomes 3 and -1 becomes 0. It is written
// before the load because the match reads the static fields when its controller starts.
void OfflineChoices::Action_Select_Color(int id) {
    TitleScreen::LocalColor = std::clamp(id, 0, 3);
    if (m_services.load_scene) {
        m_services.load_scene(kOfflineMatchScene);
    }
}

// Serves the Back button of both later panels, so from the colour panel it skips the player count
// and returns straight to the mode choice.
void OfflineChoices::Action_BackToMain() {
    Tap();
    UILevelSelection->SetActive(true);
    UIPlayerSelection->SetActive(false);
    UIPlayerColorSelection->SetActive(false);
}

void OfflineChoices::Action_AIColor_Open() {
    Tap();
    AIColorUI->SetActive(true);
}

void OfflineChoices::Action_AIClor_Close() {
    Tap();
    AIColorUI->SetActive(false);
}

void OfflineChoices::Action_AIColor_OK() {
    Tap();
    // With no toggle on, the index stays 0, which is red. The position in the group is taken as
    // the colour, so the toggles must join the group in colour order, as Build adds them.
    int index = 0;
    const auto& toggles = AIColorToggle->Toggles();
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        if (toggles[i]->IsOn()) {
            index = static_cast<int>(i); // when several are on, the last one counts
        }
    }
    TitleScreen::LocalColor = index;
    // The quick path does not pass through Action_SelectMode, so the mode is set here and replaces
    // one left by an earlier choice.
    TitleScreen::GameMode = TitleScreen::GAMEMODE::AIMODE;
    if (m_services.overlays) {
        m_services.overlays->ShowHud("Loading...");
    }
    if (m_services.load_scene) {
        m_services.load_scene(kOfflineMatchScene);
    }
}

} // namespace vexo::online
