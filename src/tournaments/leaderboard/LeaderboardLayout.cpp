/*
 * Builds the widget trees of both leaderboards at fixed positions on a 1080 x 1920 canvas, with
 * the origin in the centre and y growing upwards. BuildScreen and BuildRow serve the paged
 * tournament list, BuildBoard and BuildCard the panel of ten cards. The texts for values start
 * empty; the screen, the row view and the controller find their nodes by the names given here, so
 * a rename has to be made on both sides.
 */
#include "tournaments/leaderboard/LeaderboardLayout.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/ScrollList.h"
#include "engine/Text.h"
#include "tournaments/detail/Widgets.h"

#include <array>
#include <string>

namespace vexo::tournaments {
namespace {

using detail::Btn;
using engine::Color;
using engine::Node;
using engine::Vec2;

// These four colours repeat kBackdrop, kPanel, kAccent and kWhite of detail/Widgets.h. Btn still
// draws with the constants there, so a new colour scheme has to change both places.
constexpr Color kBackdrop = Color::Rgb(0x3b0a54);
constexpr Color kRow = Color::Rgb(0x5b1a7a);
constexpr Color kGold = Color::Rgb(0xffb300);
constexpr Color kWhite = Color::Rgb(0xffffff);
constexpr Vec2 kScreen{1080, 1920};
constexpr Vec2 kListSize{1000, 1450};
constexpr Vec2 kRowSize{1000, 135};
// The card's columns: the name gets a double one, the other five share the rest.
constexpr std::array<float, LeaderboardLayout::kCardTexts> kColumnX{-450, -225, 0, 150, 300, 450};
// Widths around the centres in kColumnX, kept inside the 1000 wide card: the name at -225 with
// width 300 spans -375 to -75, where the next column begins.
constexpr std::array<float, LeaderboardLayout::kCardTexts> kColumnW{100, 300, 150, 150, 150, 100};

engine::Text* Label(Node& parent, const std::string& name, const std::string& text, Vec2 position, Vec2 size,
                    float font = 44, engine::TextAlign align = engine::TextAlign::Center) {
    auto* label = parent.Add<engine::Text>(name, text);
    label->SetLocalPosition(position);
    label->SetSize(size);
    label->SetFontSize(font);
    label->SetColor(kWhite);
    label->SetAlign(align);
    return label;
}

// Fills the whole canvas, so that neither the menu's picture nor its taps come through beside the
// content.
engine::Image* Screen(Node& root, const char* name) {
    auto* screen = root.Add<engine::Image>(name);
    screen->SetSize(kScreen);
    screen->SetColor(kBackdrop);
    screen->SetRaycastTarget(true); // the screen blocks taps on the menu below
    return screen;
}

} // namespace

Node& LeaderboardLayout::BuildScreen(Node& root) {
    auto* screen = Screen(root, "LeaderboardScreen");
    Label(*screen, "txtLeaderboardTitle", "Leaderboard", {0, 870}, {800, 100}, 60);
    Btn(*screen, "btnCloseLeaderboard", "X", {450, 870}, {120, 120});
    Label(*screen, "txtMyScoreCaption", "Your score", {-250, 740}, {400, 80});
    Label(*screen, "rankText", "", {250, 740}, {400, 80}, 48);
    auto* list = screen->Add<engine::ScrollList>("myScroller");
    list->SetSize(kListSize);
    // With a height of 1450 the list spans 665 down to -785, which keeps it clear of the score
    // line, whose lower edge is at 700.
    list->SetLocalPosition({0, -60});
    return *screen;
}

void LeaderboardLayout::BuildRow(Node& row) {
    row.SetSize(kRowSize);
    auto* back = row.Add<engine::Image>("rowBack");
    // The back is 10 lower than the row, which leaves a gap of 10 between the backs of
    // neighbouring rows. It is added first so that the texts and the crown lie over it.
    back->SetSize({kRowSize.x, kRowSize.y - 10});
    back->SetColor(kRow);
    back->SetCornerRadius(20);
    Label(row, "rank", "", {-400, 0}, {160, 100});
    auto* crown = row.Add<engine::Image>("crown");
    crown->SetSize({70, 70});
    crown->SetLocalPosition({-280, 0});
    crown->SetColor(kGold);
    // Half of the 70 side, which rounds the square into a disc.
    crown->SetCornerRadius(35);
    crown->SetActive(false);
    Label(row, "name", "", {0, 0}, {460, 100}, 44, engine::TextAlign::Left);
    Label(row, "score", "", {370, 0}, {220, 100});
}

Node& LeaderboardLayout::BuildBoard(Node& root) {
    auto* board = Screen(root, "leaderBoard");
    Label(*board, "leaderBoardTitle", "Daily", {0, 870}, {800, 100}, 60);
    Btn(*board, "btnCloseLeaderBoard", "X", {450, 870}, {120, 120});
    Btn(*board, "btnDailyLeaderboard", "Daily", {-340, 730}, {300, 110});
    Btn(*board, "btnWeeklyLeaderboard", "Weekly", {0, 730}, {300, 110});
    Btn(*board, "btnMonthlyLeaderboard", "Monthly", {340, 730}, {300, 110});
    // The header sits at the same x as cardParent and takes its columns from the same arrays as
    // the cards, so the heads stay above their values.
    auto* header = board->Add<Node>("cardHeader");
    header->SetLocalPosition({0, 610});
    static constexpr std::array<const char*, kCardTexts> kHeads{"#",    "Player", "Won",
                                                                "Wins", "Losses", "Games"};
    for (int i = 0; i < kCardTexts; ++i) {
        const auto at = static_cast<std::size_t>(i);
        Label(*header, "head" + std::to_string(i), kHeads[at], {kColumnX[at], 0}, {kColumnW[at], 80}, 36);
    }
    auto* cards = board->Add<Node>("cardParent");
    // Room for ten cards, the number in LeaderboardController::kMaxCards; a higher limit there
    // needs more height here. The size is also what BuildCard measures the slots from, so it has
    // to be set before cards are added.
    cards->SetSize({1000, kCardHeight * 10});
    cards->SetLocalPosition({0, -40});
    auto* templ = board->Add<Node>("leaderBoardCardTemplate");
    BuildCard(*templ, 0);
    templ->SetActive(false);
    board->SetActive(false);
    // Over the panel, so that it shows while the panel is still closed.
    // On a backing of its own, so that it reads on whatever the menu shows.
    auto* loader = root.Add<engine::Image>("leaderBoardLoader");
    loader->SetSize({640, 140});
    loader->SetColor(kBackdrop);
    loader->SetCornerRadius(30);
    Label(*loader, "leaderBoardLoaderText", "Loading...", {0, 0}, {600, 100}, 52);
    loader->SetActive(false);
    return *board;
}

Node& LeaderboardLayout::BuildCard(Node& parent, int slot) {
    auto* card = parent.Add<engine::Image>("leaderBoardCard");
    card->SetSize({1000, kCardHeight - 10});
    card->SetColor(kRow);
    card->SetCornerRadius(20);
    // The centre of the first slot, measured from the parent's centre. For the 1200 high
    // cardParent it is 600 - 60 = 540, so slot 1 lies at 420 and slot 9 at -540, its lower edge
    // exactly on the parent's.
    const float top = parent.Size().y * 0.5f - kCardHeight * 0.5f;
    card->SetLocalPosition({0, top - kCardHeight * static_cast<float>(slot)});
    // The order of these texts is a contract: the controller fills them by place, not by name.
    for (int i = 0; i < kCardTexts; ++i) {
        const auto at = static_cast<std::size_t>(i);
        Label(*card, "cardText" + std::to_string(i), "", {kColumnX[at], 0}, {kColumnW[at], 90}, 36);
    }
    // Stays hidden until the controller has filled in its texts, so no blank card shows.
    card->SetActive(false);
    return *card;
}

} // namespace vexo::tournaments
