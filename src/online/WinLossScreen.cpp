/*
 * Builds the results screen as a tree of named nodes and fills it in when a match ends. The layout
 * function has to run first, because the constructor looks the nodes up by those names and keeps
 * plain pointers to them. The offline and the online entry points then follow one course: silence
 * the clock, wipe the last result's texts, and choose a panel. A win shows its panel and returns
 * early. A loss settles which rows are visible, fills them from the ranking and the match's seat
 * panels, and closes the gaps between them.
 */
#include "online/WinLossScreen.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/ParticleEffect.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"
#include "shell/TitleScreen.h"

#include <algorithm>
#include <string>

namespace vexo::online {

namespace {

using engine::Color;
using engine::Vec2;

// Adds a label with its raycast target switched off, so that one laid over a button, such as
// "Home", does not take the press meant for it. The pointer is returned so a caller can chain a
// fixed text or a bold style; labels without one are filled in when a result arrives.
engine::Text* AddText(engine::Node& parent, const std::string& name, Vec2 pos, Vec2 size, float font,
                      Color color) {
    auto* t = parent.Add<engine::Text>(name);
    t->SetLocalPosition(pos);
    t->SetSize(size);
    t->SetFontSize(font);
    t->SetColor(color);
    t->SetRaycastTarget(false);
    return t;
}

// The loss panel's rows: the first shown row's centre and the step to the next; hidden rows
// take no place, so the shown ones stack without gaps.
constexpr float kFirstRowY = 250;
// A row is 130 high, so a step of 150 leaves 20 between neighbours. Four shown rows are centred at
// 250, 100, -50 and -200.
constexpr float kRowStep = 150;
// Indexed by place minus one: first place uses entry 0, fourth place entry 3.
constexpr const char* kRankSprites[4] = {"match/badge_rank_1", "match/badge_rank_2", "match/badge_rank_3",
                                         "match/badge_rank_4"};

// Child names are built from the panel's name, which keeps the two panels' shades and cards apart
// in lookups by name. The panel starts inactive, and callers add their content after the card.
engine::Node* AddPanel(engine::Node& root, const std::string& name) {
    auto* panel = root.Add<engine::Node>(name);
    panel->SetSize({1080, 1920});
    panel->SetActive(false);
    auto* shade = panel->Add<engine::Image>(name + "Shade");
    shade->SetSize({1080, 1920});
    // Dims the board, which stays in sight around the card.
    shade->SetColor(Color{0, 0, 0, 0.4f});
    auto* card = panel->Add<engine::Image>(name + "Card", "match/dialog");
    card->SetSize({900, 1100});
    card->SetRaycastTarget(false);
    return panel;
}

} // namespace

// The node names used here are a contract with the WinLossScreen constructor: renaming one on this
// side alone leaves the matching pointer unset there.
void BuildWinLossLayout(engine::Node& root) {
    auto* screen = root.Add<engine::Node>("WinLossScreen");
    screen->SetSize({1080, 1920});
    screen->SetRaycastTarget(false);

    auto* win = AddPanel(*screen, "WinUI");
    auto* particle = win->Add<engine::ParticleEffect>("WinParticle", 29);
    particle->SetLocalPosition({0, 200});
    particle->Settings().burst_count = 80;
    particle->SetRaycastTarget(false);
    auto* trophy = win->Add<engine::Image>("WinTrophy", "match/trophy");
    trophy->SetLocalPosition({0, 200});
    trophy->SetSize({360, 360});
    trophy->SetRaycastTarget(false);
    AddText(*win, "txtwinuserrank", {0, -60}, {800, 100}, 80, Color::Rgb(0x3E2723))->SetBold(true);
    AddText(*win, "txtwinuseramount", {0, -150}, {800, 60}, 44, Color::Rgb(0x5D4037));
    AddText(*win, "txtwinroomcode", {0, -220}, {800, 50}, 36, Color::Rgb(0x5D4037));
    AddText(*win, "txtwinreason", {0, -290}, {800, 50}, 38, Color::Rgb(0x5D4037));
    // Sits below the button, which covers -345 to -455; this line covers -480 to -520.
    AddText(*win, "txtwindice", {0, -500}, {800, 40}, 30, Color::Rgb(0x5D4037));
    auto* win_home = win->Add<engine::Button>("WinHomeButton", "match/button_green");
    win_home->SetLocalPosition({0, -400});
    win_home->SetSize({340, 110});
    AddText(*win_home, "WinHomeText", {0, 0}, {340, 110}, 44, Color::Rgb(0xFFFFFF))->SetText("Home");

    auto* loss = AddPanel(*screen, "LossUI");
    AddText(*loss, "LossTitle", {0, 430}, {800, 90}, 70, Color::Rgb(0x3E2723))
        ->SetText("Better luck next time");
    AddText(*loss, "txtlossreason", {0, 355}, {800, 50}, 38, Color::Rgb(0x5D4037));
    // The row number is part of every child's name, and the constructor rebuilds the same names to
    // pair each row with its label, picture and badge.
    for (int k = 0; k < 4; ++k) {
        auto* row = loss->Add<engine::Node>("LossRow_" + std::to_string(k));
        row->SetLocalPosition({0, kFirstRowY - k * kRowStep});
        row->SetSize({780, 130});
        auto* bg = row->Add<engine::Image>("LossRowBg_" + std::to_string(k));
        bg->SetSize({780, 130});
        bg->SetCornerRadius(30);
        // The top row has its own colour because it is where the best-placed player goes, offline
        // and online.
        bg->SetColor(k == 0 ? Color::Rgb(0xFFECB3) : Color::Rgb(0xEFEBE9));
        bg->SetRaycastTarget(false);
        auto* pic = row->Add<engine::Image>("LossPic_" + std::to_string(k), "match/avatar");
        pic->SetLocalPosition({-300, 0});
        pic->SetSize({104, 104});
        pic->SetRaycastTarget(false);
        AddText(*row, "LossName_" + std::to_string(k), {20, 0}, {420, 60}, 44, Color::Rgb(0x3E2723));
        AddText(*row, "LossAmount_" + std::to_string(k), {300, 0}, {160, 60}, 40, Color::Rgb(0x1B5E20));
        auto* rank = row->Add<engine::Image>("LossRank_" + std::to_string(k), kRankSprites[k]);
        rank->SetLocalPosition({-350, 32});
        rank->SetSize({66, 66});
        rank->SetRaycastTarget(false);
        // A badge appears only once ShowRanks knows the row's place; the sprite given above is
        // replaced then.
        rank->SetActive(false);
    }
    // The lower lines are fitted under a full set of four rows. The last row ends at -265, the
    // dice line covers -277 to -317, this one -325 to -375, and the button starts at -375. A
    // taller row or a larger step would run into them.
    AddText(*loss, "txtlossroomcode", {0, -350}, {800, 50}, 36, Color::Rgb(0x5D4037));
    AddText(*loss, "txtlossdice", {0, -297}, {800, 40}, 30, Color::Rgb(0x5D4037));
    auto* loss_home = loss->Add<engine::Button>("LossHomeButton", "match/button_green");
    loss_home->SetLocalPosition({0, -430});
    loss_home->SetSize({340, 110});
    AddText(*loss_home, "LossHomeText", {0, 0}, {340, 110}, 44, Color::Rgb(0xFFFFFF))->SetText("Home");
}

// The pointers are borrowed from the tree under `root` and are not deleted here, so the nodes must
// outlive their use by this object. Later code tests them for null before use, which lets a
// partial layout work with the missing pieces left out.
WinLossScreen::WinLossScreen(engine::Node& root, std::function<void()> timer_sound_off,
                             std::function<void()> on_leave)
    : m_timer_sound_off(std::move(timer_sound_off)) {
    // The screen constructed last is the one reachable through Instance.
    Instance = this;
    WinUI = root.Find("WinUI");
    LossUI = root.Find("LossUI");
    WinParticle = root.Find("WinParticle");
    txtwinuserrank = root.FindAs<engine::Text>("txtwinuserrank");
    txtwinuseramount = root.FindAs<engine::Text>("txtwinuseramount");
    txtwinroomcode = root.FindAs<engine::Text>("txtwinroomcode");
    txtlossroomcode = root.FindAs<engine::Text>("txtlossroomcode");
    txtwinreason = root.FindAs<engine::Text>("txtwinreason");
    txtlossreason = root.FindAs<engine::Text>("txtlossreason");
    txtwindice = root.FindAs<engine::Text>("txtwindice");
    txtlossdice = root.FindAs<engine::Text>("txtlossdice");
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        rank_badges[k] = root.FindAs<engine::Image>("LossRank_" + n);
        lossers[k].Parent = root.Find("LossRow_" + n);
        lossers[k].txtName = root.FindAs<engine::Text>("LossName_" + n);
        lossers[k].txtWinamount = root.FindAs<engine::Text>("LossAmount_" + n);
        lossers[k].ProfilePic = root.FindAs<engine::Image>("LossPic_" + n);
    }
    for (const char* name : {"WinHomeButton", "LossHomeButton"}) {
        // An empty callback is not attached, since calling an empty std::function throws.
        if (auto* b = root.FindAs<engine::Button>(name); b != nullptr && on_leave) {
            b->AddOnClick(on_leave);
        }
    }
}

WinLossScreen::~WinLossScreen() {
    // If a newer screen was built before this one is destroyed, Instance already points to the
    // newer one and must be left alone.
    if (Instance == this) {
        Instance = nullptr;
    }
}

// Copies a seat's look from the match board to a result row. With `name` false the row's label is
// left as it is, which the online path relies on to keep the name from the game data.
void WinLossScreen::CopySeat(LosserUI& row, const match::PlayerUI& panel, bool name) {
    if (name && row.txtName != nullptr && panel.txtPlayerName != nullptr) {
        row.txtName->SetText(panel.txtPlayerName->GetText());
    }
    if (row.ProfilePic != nullptr && panel.ProfilePic != nullptr) {
        row.ProfilePic->SetSprite(panel.ProfilePic->Sprite());
        row.ProfilePic->SetPicture(panel.ProfilePic->GetPicture());
    }
}

// `winners` lists seats in finishing order, and only its first entry earns the win panel: with
// winners {2, 0}, seat 2 sees the win and seat 0 the loss panel. An empty list stops the clock and
// clears texts but shows no panel.
void WinLossScreen::ShowLocalWinnerLosser(const std::vector<int>& winners, int LOCALPLAYERID,
                                          const std::array<match::PlayerUI, 4>& UIPlayer, int noofplayer) {
    if (m_timer_sound_off) {
        m_timer_sound_off();
    }
    for (engine::Text* t : {txtwinuseramount, txtwinroomcode, txtwinreason, txtlossreason}) {
        if (t != nullptr) {
            t->SetText("");
        }
    }
    for (LosserUI& row : lossers) {
        if (row.txtWinamount != nullptr) {
            row.txtWinamount->SetText("");
        }
    }
    if (winners.empty()) {
        return;
    }
    if (winners.front() == LOCALPLAYERID) {
        if (WinUI != nullptr) {
            WinUI->SetActive(true);
        }
        if (txtwinuserrank != nullptr) {
            txtwinuserrank->SetText(noofplayer == 2 || noofplayer == 3 ? "You are Winner" : "1 Winner");
        }
        // The cast gives null for a missing node as well as for one of another type, so neither
        // case needs its own test.
        if (auto* particle = dynamic_cast<engine::ParticleEffect*>(WinParticle)) {
            particle->Play();
        }
        return;
    }
    if (LossUI != nullptr) {
        LossUI->SetActive(true);
    }
    if (txtlossroomcode != nullptr) {
        txtlossroomcode->SetText("");
    }
    // Must come before StackRows, which places only active rows. With rows 1 and 2 hidden, rows 0
    // and 3 end up at 250 and 100.
    if (noofplayer != 4) {
        for (int k : {1, 2}) {
            if (lossers[k].Parent != nullptr) {
                lossers[k].Parent->SetActive(false);
            }
        }
    }
    ShowRanks(winners, LOCALPLAYERID, UIPlayer);
    StackRows();
    // Seat numbers index the four-entry UIPlayer array, so each is checked before use.
    auto seat_ok = [](int seat) { return seat >= 0 && seat < 4; };
    // With a single finisher, the winner takes the top row and the local player the bottom one,
    // names included.
    if (winners.size() == 1) {
        if (seat_ok(winners[0])) {
            CopySeat(lossers[0], UIPlayer[winners[0]], true);
        }
        if (seat_ok(LOCALPLAYERID)) {
            CopySeat(lossers[3], UIPlayer[LOCALPLAYERID], true);
        }
        return;
    }
    for (std::size_t k = 0; k < winners.size() && k < lossers.size(); ++k) {
        if (seat_ok(winners[k])) {
            CopySeat(lossers[k], UIPlayer[winners[k]], true);
        }
    }
    if (seat_ok(LOCALPLAYERID)) {
        CopySeat(lossers[3], UIPlayer[LOCALPLAYERID], false);
    }
}

void WinLossScreen::ShowEndReason(const std::string& reason) {
    for (engine::Text* t : {txtwinreason, txtlossreason}) {
        if (t != nullptr) {
            t->SetText(reason);
        }
    }
}

// Example with four active seats and local seat 1: winners {2, 0} give places 1, 2, none, none, as
// two seats are still undecided. Winners {2, 0, 3} give 1, 2, 3 and 4, because only the local seat
// is left. If local is seat 0 in the first case, row 3 shows place 2.
void WinLossScreen::ShowRanks(const std::vector<int>& winners, int local,
                              const std::array<match::PlayerUI, 4>& UIPlayer) {
    // Rows 0..2 hold the finishing seats in order; row 3 is the local seat, whose place is
    // known when it finished, or when every other seat of the match placed before it.
    int seats = 0;
    // Counts the seats active on the board instead of relying on a player count from the caller.
    for (const match::PlayerUI& panel : UIPlayer) {
        seats += panel.Parent != nullptr && panel.Parent->ActiveSelf() ? 1 : 0;
    }
    std::array<int, 4> rank{};
    // Capped at three because row 3 is reserved for the local seat, whatever the length of the
    // list.
    const std::size_t ranked = std::min<std::size_t>(winners.size(), 3);
    for (std::size_t k = 0; k < ranked; ++k) {
        rank[k] = static_cast<int>(k) + 1;
    }
    const auto at = std::find(winners.begin(), winners.end(), local);
    if (at != winners.end()) {
        rank[3] = static_cast<int>(at - winners.begin()) + 1;
    } else if (seats > 0 && static_cast<int>(winners.size()) + 1 == seats) {
        rank[3] = seats;
    }
    for (int k = 0; k < 4; ++k) {
        engine::Image* badge = rank_badges[k];
        if (badge == nullptr) {
            continue;
        }
        // Place 0 means unknown and hides the badge. The sprite lookup needs places of at most 4,
        // so the local seat must stand among the first four entries of `winners`.
        badge->SetActive(rank[k] > 0);
        if (rank[k] > 0) {
            badge->SetSprite(kRankSprites[rank[k] - 1]);
        }
    }
}

// Call this after the last visibility change, since it skips inactive rows. With rows 0, 2 and 3
// shown they move to 250, 100 and -50; x is kept.
void WinLossScreen::StackRows() {
    int shown = 0;
    for (const LosserUI& row : lossers) {
        if (row.Parent == nullptr || !row.Parent->ActiveSelf()) {
            continue;
        }
        row.Parent->SetLocalPosition({row.Parent->LocalPosition().x, kFirstRowY - shown * kRowStep});
        ++shown;
    }
}

void WinLossScreen::ShowRow(int row, bool shown) {
    if (lossers[row].Parent != nullptr) {
        lossers[row].Parent->SetActive(shown);
    }
}

void WinLossScreen::OnineWinLoss(const std::vector<OnlinePlayClasses::GameData>& gamedata, int LOCALPLAYERID,
                                 const std::array<match::PlayerUI, 4>& UIPlayer, int noofplayer,
                                 const std::string& room) {
    for (engine::Text* t : {txtwinroomcode, txtlossroomcode}) {
        if (t != nullptr) {
            t->SetText("Room Code : " + room);
        }
    }
    ShowLocalWinnerLosserOnline(gamedata, LOCALPLAYERID, UIPlayer, noofplayer);
}

void WinLossScreen::ShowLocalWinnerLosserOnline(const std::vector<OnlinePlayClasses::GameData>& gamedata,
                                                int LOCALPLAYERID,
                                                const std::array<match::PlayerUI, 4>& UIPlayer,
                                                int noofplayer) {
    if (m_timer_sound_off) {
        m_timer_sound_off();
    }
    // The room code labels are left out on purpose: OnineWinLoss writes them just before calling
    // this method, and clearing them here would lose them.
    for (engine::Text* t : {txtwinuseramount, txtwinreason, txtlossreason}) {
        if (t != nullptr) {
            t->SetText("");
        }
    }
    for (LosserUI& row : lossers) {
        if (row.txtWinamount != nullptr) {
            row.txtWinamount->SetText("");
        }
    }
    // The online ranking shows no badges, so any left on by ShowRanks are put away.
    for (engine::Image* badge : rank_badges) {
        if (badge != nullptr) {
            badge->SetActive(false);
        }
    }
    const OnlinePlayClasses::GameData* win = nullptr;
    std::string title;
    // Looks for the local player's entry with a rank from 1 to 3 and stops at the first. At a
    // table of four with RandomWinners at 3, rank 2 with 50 credits reads "2nd Winner"; with
    // RandomWinners at 1 the same entry leads to the loss panel.
    for (const OnlinePlayClasses::GameData& entry : gamedata) {
        if (entry.player_index != LOCALPLAYERID || entry.rank < 1 || entry.rank > 3) {
            continue;
        }
        // Paid places: the first always; the second unless two play or the table pays one;
        // the third only at a table of four that pays three. A place below the first that won
        // nothing was not paid, whatever the table was: it reads as the loss it is.
        const bool paid = entry.amount > 0;
        if (entry.rank == 1) {
            title = "1 Winner";
        } else if (entry.rank == 2 && noofplayer != 2 && shell::TitleScreen::RandomWinners != 1 && paid) {
            title = "2nd Winner";
        } else if (entry.rank == 3 && noofplayer != 2 && noofplayer != 3 &&
                   shell::TitleScreen::RandomWinners == 3 && paid) {
            title = "3rd Winner";
        }
        if (!title.empty()) {
            win = &entry;
        }
        break;
    }
    if (win != nullptr) {
        if (WinUI != nullptr) {
            WinUI->SetActive(true);
        }
        if (txtwinuserrank != nullptr) {
            txtwinuserrank->SetText(title);
        }
        if (txtwinuseramount != nullptr) {
            txtwinuseramount->SetText("You are a winner of " + std::to_string(win->amount) + " credits");
        }
        if (auto* particle = dynamic_cast<engine::ParticleEffect*>(WinParticle)) {
            particle->Play();
        }
        return;
    }
    if (LossUI != nullptr) {
        LossUI->SetActive(true);
    }
    // Unranked entries come after every ranked one, in their list order.
    std::vector<OnlinePlayClasses::GameData> sorted = gamedata;
    // Rank 0 marks an unranked entry. With four players and ranks 1, 0, 2, 0, the zeros become 4
    // and 5, giving the order 1, 2, 4, 5. The numbering is done on a copy, so the caller's list
    // keeps its zeros.
    int next_unranked = noofplayer;
    for (OnlinePlayClasses::GameData& entry : sorted) {
        if (entry.rank == 0) {
            entry.rank = next_unranked++;
        }
    }
    // A stable sort keeps entries of equal rank in their list order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OnlinePlayClasses::GameData& a, const OnlinePlayClasses::GameData& b) {
                         return a.rank < b.rank;
                     });
    // Name and amount come from the game data, the picture from the seat's panel on the board. An
    // entry whose player_index is outside 0 to 3 still gets its texts, but the row's picture is
    // not changed.
    const auto fill = [&](int row, const OnlinePlayClasses::GameData& entry) {
        LosserUI& r = lossers[row];
        ShowRow(row, true);
        if (r.txtName != nullptr) {
            r.txtName->SetText(entry.name);
        }
        if (r.txtWinamount != nullptr) {
            r.txtWinamount->SetText(std::to_string(entry.amount));
        }
        if (entry.player_index >= 0 && entry.player_index < 4) {
            CopySeat(r, UIPlayer[entry.player_index], false);
        }
    };
    if (noofplayer == 4) {
        for (int k = 0; k < 4; ++k) {
            // Rows beyond the end of the list are hidden, and rows hidden by an earlier result are
            // switched on again.
            ShowRow(k, k < static_cast<int>(sorted.size()));
            if (k < static_cast<int>(sorted.size())) {
                fill(k, sorted[k]);
            }
        }
    } else if (noofplayer == 3) {
        ShowRow(1, false);
        // Maps the sorted position to a row, passing over row 1. StackRows closes the gap
        // afterwards, so the third player's row 3 ends at -50.
        const int rows[3] = {0, 2, 3};
        for (int k = 0; k < 3; ++k) {
            ShowRow(rows[k], k < static_cast<int>(sorted.size()));
            if (k < static_cast<int>(sorted.size())) {
                fill(rows[k], sorted[k]);
            }
        }
    } else {
        ShowRow(1, false);
        ShowRow(2, false);
        ShowRow(0, !sorted.empty());
        if (!sorted.empty()) {
            fill(0, sorted[0]);
        }
        // The local player's row is shown even when the list is empty, with the name taken from
        // the saved user name instead of an entry.
        ShowRow(3, true);
        LosserUI& own = lossers[3];
        if (own.txtName != nullptr) {
            own.txtName->SetText(shell::GameDefaults::USERNAME());
        }
        if (own.txtWinamount != nullptr) {
            // When the opponent ranks first in a match of two, the second sorted entry is the
            // local player's own. With fewer than two entries the amount stays blank.
            own.txtWinamount->SetText(sorted.size() > 1 ? std::to_string(sorted[1].amount) : "");
        }
        if (LOCALPLAYERID >= 0 && LOCALPLAYERID < 4) {
            CopySeat(own, UIPlayer[LOCALPLAYERID], false);
        }
    }
    StackRows();
}

// Writes to both panels, so it does not matter which one is up. The result methods leave these two
// labels alone, which lets this run before or after them, unlike ShowEndReason, whose text they
// wipe.
void WinLossScreen::ShowDiceCheck(DiceCheck check) {
    const char* line = check == DiceCheck::Verified   ? "Dice verified"
                       : check == DiceCheck::Mismatch ? "Dice check failed"
                                                      : "";
    for (engine::Text* t : {txtwindice, txtlossdice}) {
        if (t != nullptr) {
            t->SetText(line);
        }
    }
}

} // namespace vexo::online
