/*
 * Builds the whole node tree of the match scene in one pass, from the background to the exit
 * dialog. Numbered names such as Token_2_3 tie each node to its seat, token, square or slot, so a
 * renamed node is no longer found by lookup. Nodes that appear only at certain moments, such as
 * dice, timer rings, the value popup and the exit dialog, are built at once but start inactive.
 * Pictures and labels go through two helpers that turn taps off.
 */
#include "match/MatchLayout.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/ParticleEffect.h"
#include "engine/Text.h"
#include "match/Board.h"
#include "match/BoardView.h"
#include "match/LayoutParts.h"

#include <string>

namespace vexo::match {

namespace layout {

// Taps are off by default so that a picture lying over a button does not swallow them. A caller
// that wants to block taps turns them on again, as the exit shade does.
engine::Image* AddImage(engine::Node& parent, const std::string& name, const std::string& sprite,
                        engine::Vec2 pos, engine::Vec2 size) {
    auto* image = parent.Add<engine::Image>(name, sprite);
    image->SetLocalPosition(pos);
    image->SetSize(size);
    image->SetRaycastTarget(false);
    return image;
}

engine::Text* AddText(engine::Node& parent, const std::string& name, const std::string& text,
                      engine::Vec2 pos, engine::Vec2 size, float font) {
    auto* label = parent.Add<engine::Text>(name, text);
    label->SetLocalPosition(pos);
    label->SetSize(size);
    label->SetFontSize(font);
    label->SetRaycastTarget(false);
    return label;
}

} // namespace layout

namespace {

using layout::AddImage;
using layout::AddText;

using engine::Button;
using engine::Color;
using engine::Image;
using engine::Node;
using engine::Text;
using engine::Vec2;

// Panel centres per screen position: 0 bottom left, 1 top left, 2 top right, 3 bottom right.
constexpr Vec2 kPanel[4] = {{-330, -690}, {-330, 690}, {330, 690}, {330, -690}};
// Each offset points towards the middle of the screen: a left panel at x -330 puts its dice at
// -80, a right one at 330 puts it at 80. With dice 120 wide, that leaves 20 units to the panel and
// 40 between the two dice.
constexpr Vec2 kDiceOffset[4] = {{250, 0}, {250, 0}, {-250, 0}, {-250, 0}};

// The argument picks the screen position and is also the suffix of every node name. All four
// panels get the same red sprites here, so any other colour has to be set after the build.
void BuildPanel(Node& root, int s) {
    const std::string n = std::to_string(s);
    auto* panel = root.Add<Node>("Panel_" + n);
    panel->SetLocalPosition(kPanel[s]);
    panel->SetSize({340, 150});
    AddImage(*panel, "ProfileBoard_" + n, "match/panel/board_red", {0, 0}, {340, 150});
    auto* ring = AddImage(*panel, "TimerRing_" + n, "match/timer_ring", {-105, 0}, {140, 140});
    ring->SetFillMethod(engine::FillMethod::Radial360);
    ring->SetFillOrigin(engine::FillOrigin::Top);
    ring->SetActive(false);
    AddImage(*panel, "ProfileBg_" + n, "match/panel/bg_red", {-105, 0}, {118, 118});
    AddImage(*panel, "ProfilePic_" + n, "match/avatar", {-105, 0}, {104, 104});
    AddImage(*panel, "ProfileRing_" + n, "match/panel/ring_red", {-105, 0}, {124, 124});
    AddText(*panel, "Name_" + n, "", {55, 36}, {200, 44}, 34)->SetBold(true);
    // Heart centres lie at x -12, 28 and 68, which leaves 2 units between pictures 38 wide.
    for (int k = 0; k < 3; ++k) {
        AddImage(*panel, "Heart_" + n + "_" + std::to_string(k), "match/heart_on", {-12.0f + k * 40, -26},
                 {38, 38});
    }
    AddImage(*panel, "Scorebg_" + n, "match/panel/timerbg_red", {126, -26}, {70, 44});
    AddText(*panel, "Timertext_" + n, "", {126, -26}, {70, 44}, 30)->SetBold(true);
    auto* left = AddImage(*panel, "Left_" + n, "match/badge_left", {-105, 0}, {140, 56});
    left->SetActive(false);
    // The history row sits on the side of the panel that faces the board: below the two top panels
    // and above the two bottom ones. At 105 from the centre, a slot 50 high clears the panel's
    // edge at 75 by 5 units.
    const float history_y = s == 1 || s == 2 ? -105.0f : 105.0f;
    for (int k = 0; k < 3; ++k) {
        auto* h = AddImage(*panel, "DiceHistory_" + n + "_" + std::to_string(k), "",
                           {-40.0f + k * 56, history_y}, {50, 50});
        h->SetActive(false);
    }
    auto* particle = panel->Add<engine::ParticleEffect>("HomeParticle_" + n, 17 + s);
    particle->SetRaycastTarget(false);

    // The dice is a child of the root, not of the panel, so its position has to add the panel's
    // centre, and hiding or moving the panel does not affect it.
    auto* dice = root.Add<Button>("Dice_" + n, "match/dice/red/default");
    dice->SetLocalPosition(kPanel[s] + kDiceOffset[s]);
    dice->SetSize({120, 120});
    dice->SetActive(false);
}

} // namespace

void BuildMatchLayout(Node& root) {
    AddImage(root, "Background", "match/background", {0, 0}, {1080, 1920});
    auto* board_root = root.Add<Node>(names::kBoardRoot);
    board_root->SetSize({BoardView::kBoardSize, BoardView::kBoardSize});
    board_root->SetRaycastTarget(false);
    AddImage(*board_root, names::kGameBoard, "match/board", {0, 0},
             {BoardView::kBoardSize, BoardView::kBoardSize});
    auto* squares = board_root->Add<Node>("Squares");
    squares->SetRaycastTarget(false);
    // Squares are plain nodes without a picture; they mark the cell positions over the board
    // image, and their number q is the one the rules use for a square.
    for (int q = 0; q < kSquareCount; ++q) {
        auto* square = squares->Add<Node>("Square_" + std::to_string(q));
        square->SetLocalPosition(BoardView::SquarePosition(q));
        square->SetSize({BoardView::kCell, BoardView::kCell});
        square->SetRaycastTarget(false);
    }
    auto* hints = board_root->Add<Node>(names::kHintLayer);
    hints->SetRaycastTarget(false);
    // Tokens of all four seats are built whatever the number of players, since the layout is not
    // told the match setup. They start on their base spots.
    for (int s = 0; s < 4; ++s) {
        auto* base = board_root->Add<Node>("Base_" + std::to_string(s));
        base->SetRaycastTarget(false);
        for (int t = 0; t < 4; ++t) {
            auto* token =
                base->Add<Button>("Token_" + std::to_string(s) + "_" + std::to_string(t), "match/token_red");
            token->SetLocalPosition(BoardView::BaseSpot(s, t));
            token->SetSize({100, 100});
            token->SetPivot({0.5f, 0.35f});
        }
    }
    auto* top = board_root->Add<Node>(names::kTopUI);
    top->SetRaycastTarget(false);

    for (int s = 0; s < 4; ++s) {
        BuildPanel(root, s);
    }

    auto* skip = root.Add<Button>(names::kSkip, "match/skip");
    skip->SetLocalPosition({0, -880});
    skip->SetSize({200, 90});
    auto* back = root.Add<Button>(names::kBack, "match/back");
    back->SetLocalPosition({-470, 890});
    back->SetSize({90, 90});

    auto* popup = root.Add<Node>(names::kValuePanel);
    popup->SetSize({440, 160});
    popup->SetActive(false);
    // The arrow stays over the token when the container is moved to keep it on screen.
    AddImage(*popup, "PopupArrow", "match/popup_arrow", {0, -92}, {48, 28});
    auto* container = popup->Add<Node>(names::kValueContainer);
    container->SetSize({440, 160});
    AddImage(*container, "PopupBg", "match/popup", {0, 0}, {440, 160});
    // The handles mark the container's left and right ends, half of its width of 440 from the
    // centre. They move with the container, so a change of its width must be made here too.
    container->Add<Node>("leftHandle")->SetLocalPosition({-220, 0});
    container->Add<Node>("rightHandle")->SetLocalPosition({220, 0});
    for (int k = 0; k < 3; ++k) {
        // Button centres at x -130, 0 and 130 leave 20 units between buttons 110 wide, and the
        // outer edges at 185 stay inside the popup's half width of 220.
        auto* b = container->Add<Button>("DButton_" + std::to_string(k), "match/value_button");
        b->SetLocalPosition({-130.0f + k * 130, 12});
        b->SetSize({110, 110});
        AddText(*b, "DButtonText_" + std::to_string(k), "", {0, 0}, {110, 110}, 56)
            ->SetColor(Color::Rgb(0x5D4037));
    }

    auto* exit = root.Add<Node>(names::kExitUI);
    exit->SetSize({1080, 1920});
    exit->SetActive(false);
    auto* shade = AddImage(*exit, "ExitShade", "", {0, 0}, {1080, 1920});
    // Dims the board, which stays in sight behind the dialog.
    shade->SetColor(Color{0, 0, 0, 0.35f});
    // The shade covers the full canvas and takes the taps, so the board and buttons behind it
    // cannot be pressed while the dialog is open. The dialog picture itself lets taps through to
    // the shade.
    shade->SetRaycastTarget(true);
    AddImage(*exit, "ExitDialog", "match/dialog", {0, 0}, {800, 500});
    AddText(*exit, "ExitTitle", "Leave the match?", {0, 120}, {700, 70}, 56)->SetColor(Color::Rgb(0x3E2723));
    AddText(*exit, "ExitInfo", "The game will be lost.", {0, 30}, {700, 50}, 38)
        ->SetColor(Color::Rgb(0x5D4037));
    auto* yes = exit->Add<Button>(names::kExitYes, "match/button_red");
    yes->SetLocalPosition({-170, -120});
    yes->SetSize({280, 100});
    // The label covers the whole button but takes no taps, so a press on the word still reaches
    // the button.
    AddText(*yes, "ExitYesText", "Yes", {0, 0}, {280, 100}, 44)->SetBold(true);
    auto* no = exit->Add<Button>(names::kExitNo, "match/button_green");
    no->SetLocalPosition({170, -120});
    no->SetSize({280, 100});
    AddText(*no, "ExitNoText", "No", {0, 0}, {280, 100}, 44)->SetBold(true);
}

} // namespace vexo::match
