/*
 * Fills a match scene's node tree with the screens an online table needs. BuildOnlineMatchLayout
 * is the single entry: it adds the scores, timer and log panel itself, then calls one builder per
 * group of screens. Later siblings are drawn over earlier ones, so the order of these calls is
 * also the stacking order. Screens that open on demand start inactive, and texts filled during
 * play start empty. No pointers are handed back, so a node renamed here is lost to whoever looks
 * it up.
 */
#include "online/OnlineMatchLayout.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "match/LayoutParts.h"
#include "match/MatchLayout.h"
#include "online/WinLossScreen.h"

#include <string>

namespace vexo::online {

namespace {

using engine::Button;
using engine::Color;
using engine::Image;
using engine::Node;
using engine::Text;
using engine::Vec2;

// Card centres of the waiting screen and emoji anchors per screen position: 0 bottom left,
// 1 top left, 2 top right, 3 bottom right, as the seat panels stand.
constexpr Vec2 kCard[4] = {{-220, -280}, {-220, 230}, {220, 230}, {220, -280}};
constexpr Vec2 kEmojiAnchor[4] = {{-330, -520}, {-330, 520}, {330, 520}, {330, -520}};
// Offsets from the centre of the 1080 by 1920 screen with y upwards, so -800 lies 160 above the
// bottom edge (960 - 800).
constexpr Vec2 kScore[4] = {{-330, -800}, {-330, 800}, {330, 800}, {330, -800}};
// Texts on the light dialogs and on the board.
const Color kInk = Color::Rgb(0x3E2723);

using match::layout::AddImage;
using match::layout::AddText;

// An empty label creates no text child, so looking up name + "Text" finds nothing for picture-only
// buttons such as EmojiOpen.
Button* AddButton(Node& parent, const std::string& name, const std::string& sprite, const std::string& label,
                  Vec2 pos, Vec2 size) {
    auto* button = parent.Add<Button>(name, sprite);
    button->SetLocalPosition(pos);
    button->SetSize(size);
    if (!label.empty()) {
        AddText(*button, name + "Text", label, {0, 0}, size, 40)->SetBold(true);
    }
    return button;
}

void BuildWaitScreen(Node& root) {
    auto* wait = root.Add<Node>(names::kJoinWaitScreen);
    wait->SetSize({1080, 1920});
    wait->SetActive(false);
    auto* shade = AddImage(*wait, "JoinWaitShade", "", {0, 0}, {1080, 1920});
    shade->SetColor(Color{0, 0, 0, 0.6f});
    // The shade takes the taps that miss the dialog, so they do not reach the board while the
    // screen is up.
    shade->SetRaycastTarget(true);
    AddImage(*wait, "JoinWaitDialog", "match/dialog", {0, 0}, {900, 1100});
    AddText(*wait, names::kTxtRoomCode, "", {-200, 480}, {400, 50}, 34)->SetColor(kInk);
    AddText(*wait, names::kTxtRoomAmount, "", {200, 480}, {400, 50}, 34)->SetColor(kInk);
    auto* code = AddText(*wait, names::kTxtJoinCode, "", {0, 410}, {700, 50}, 38);
    code->SetBold(true);
    code->SetColor(kInk);
    AddText(*wait, names::kTxtJoinAmount, "", {0, 350}, {700, 50}, 34)->SetColor(kInk);
    // A radial fill starting at the top lets the countdown show as a partial ring by changing the
    // fill amount alone.
    auto* ring = AddImage(*wait, names::kJoinWaitTime, "match/timer_ring", {0, 0}, {220, 220});
    ring->SetFillMethod(engine::FillMethod::Radial360);
    ring->SetFillOrigin(engine::FillOrigin::Top);
    auto* clock = AddText(*wait, names::kTxtWaitJoinTime, "", {0, 0}, {200, 70}, 48);
    clock->SetBold(true);
    clock->SetColor(kInk);
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        auto* card = wait->Add<Node>(names::kJoinProfile + n);
        card->SetLocalPosition(kCard[k]);
        card->SetSize({300, 260});
        // Positions inside a card are relative to it: for k = 2 the picture's centre is at {220,
        // 260} on the screen.
        AddImage(*card, names::kJoinProfilePic + n, "match/avatar", {0, 30}, {160, 160});
        AddText(*card, names::kJoinProfileName + n, "", {0, -100}, {300, 50}, 34)->SetColor(kInk);
        // The searching animation sits over the card's picture until a player takes the seat.
        AddImage(*card, names::kJoinPlayers + n, "match/timer_ring", {0, 30}, {180, 180});
    }
}

void BuildJoinFailed(Node& root) {
    auto* failed = root.Add<Node>(names::kJoinFailedUI);
    failed->SetSize({1080, 1920});
    failed->SetActive(false);
    auto* shade = AddImage(*failed, "JoinfaliedShade", "", {0, 0}, {1080, 1920});
    shade->SetColor(Color{0, 0, 0, 0.6f});
    shade->SetRaycastTarget(true);
    AddImage(*failed, "JoinfaliedDialog", "match/dialog", {0, 0}, {800, 500});
    AddText(*failed, names::kTxtJoinFailedInfo, "", {0, 60}, {700, 160}, 38)->SetColor(kInk);
    AddButton(*failed, names::kJoinFailedHome, "match/button_green", "Home", {0, -140}, {280, 100});
    // Hidden by default, with Home centred for standing alone. This button spans x from -60 to 360
    // and Home from -140 to 140, so showing both requires moving Home aside.
    AddButton(*failed, names::kJoinFailedTryCode, "match/button_green", "Try another code", {150, -140},
              {420, 100})
        ->SetActive(false);
}

void BuildEmoji(Node& root) {
    AddButton(root, names::kEmojiOpen, "match/emoji/laugh_0", "", {0, -880}, {110, 110});
    auto* parent = root.Add<Node>(names::kEmojiParent);
    parent->SetSize({1080, 1920});
    for (int k = 0; k < 4; ++k) {
        auto* anchor = parent->Add<Node>(names::kEmojiPos + std::to_string(k));
        anchor->SetLocalPosition(kEmojiAnchor[k]);
    }
    auto* shown_copy = AddImage(root, names::kEmojiTemplate, "match/emoji/laugh_0", {0, 0}, {160, 160});
    // Inactive, so the template itself does not appear in the middle of the board.
    shown_copy->SetActive(false);
    // The set in two rows of four, each button showing its emoji's first frame.
    auto* panel = root.Add<Node>(names::kEmojiUI);
    panel->SetLocalPosition({0, -660});
    panel->SetSize({900, 380});
    panel->SetActive(false);
    AddImage(*panel, "EmojiPanelBg", "match/popup", {0, 0}, {900, 380});
    // k = 5 gives column 1 and row 1, hence {-100, -80} within the panel. A ninth kind would land
    // at y = -240, below the panel's edge at -190, and needs its own entry in kEmojiNames, because
    // a missing one is a null pointer in the string below.
    for (int k = 0; k < kEmojiCount; ++k) {
        const float column = static_cast<float>(k % 4);
        const float row = static_cast<float>(k / 4);
        AddButton(*panel, names::kEmojiButton + std::to_string(k),
                  std::string("match/emoji/") + kEmojiNames[k] + "_0", "",
                  {-270.0f + 170.0f * column, 80.0f - 160.0f * row}, {130, 130});
    }
    AddButton(*panel, names::kEmojiClose, "match/button_red", "X", {400, 150}, {80, 80});
}

} // namespace

void BuildOnlineMatchLayout(Node& root) {
    for (int k = 0; k < 4; ++k) {
        // The scores hang on the root and not on the timer-mode node, so activating that node does
        // not reveal them; each is switched on separately.
        auto* score = AddText(root, names::kPlayerScore + std::to_string(k), "", kScore[k], {200, 50}, 36);
        score->SetActive(false);
    }
    auto* timer_mode = root.Add<Node>(names::kTimerModeUi);
    timer_mode->SetActive(false);
    AddText(*timer_mode, names::kTimerText, "", {0, 860}, {300, 60}, 40)->SetBold(true);
    // The diagnostic text reads on a dark panel of its own over the board; the panel is hidden.
    auto* log_panel = AddImage(root, "LogInfoPanel", "", {0, 0}, {1000, 400});
    log_panel->SetColor(Color{0, 0, 0, 0.8f});
    log_panel->SetActive(false);
    AddText(*log_panel, names::kLogInfo, "", {0, 0}, {1000, 400}, 20);
    // The emoji nodes come before the waiting screen so that its shade covers them.
    BuildEmoji(root);
    BuildWaitScreen(root);
    BuildJoinFailed(root);
    BuildWinLossLayout(root);
    // Back opens the exit dialog on the waiting screen too: it is drawn, and takes taps, above it.
    if (Node* exit = root.Find(match::names::kExitUI)) {
        // Must stay after the builders, as a screen added later would land above the dialog. A
        // layout without the dialog is left as it is.
        exit->SetAsLastSibling();
    }
}

} // namespace vexo::online
