/*
 * Builds popups that start hidden on a full-size canvas with a dim panel behind them. The two list
 * popups act as data source for a ScrollList: they fill a vector and call ReloadData, and the list
 * asks back through Count, CreateCell and BindCell, so vector and reload must stay in step. Prizes
 * are handed in by the caller, while winners are requested by tournament id. The page viewers swap
 * one shared picture and mark the current page by the size of its dot. The nodes belong to the
 * parent's tree, and the popups keep raw pointers to them.
 */
#include "tournaments/TournamentPopups.h"

#include "engine/Routine.h"
#include "shell/TitleScreen.h"
#include "tournaments/detail/Requests.h"
#include "tournaments/detail/Widgets.h"

namespace vexo::tournaments {
namespace {

using detail::Btn;
using detail::Label;
using detail::Panel;

// Hidden before it is handed back, so a popup built on it stays unseen until its Show() switches
// the canvas on.
engine::Node* PopupCanvas(engine::Node& parent, const std::string& name) {
    auto* canvas = parent.Add<engine::Node>(name);
    canvas->SetSize({1080, 1920});
    canvas->SetOverlay(true);
    Panel(*canvas, name + "Dim", {1080, 1920}, {0, 0}, detail::kDim);
    canvas->SetActive(false);
    return canvas;
}

// Splits a row of 860 evenly among the names, with positions measured from the row's centre. Three
// names give 286.7 each at x = -286.7, 0 and 286.7; two give 430 each at -215 and 215. The names
// are also the keys that BindCell looks up. Returns a raw new node that the caller must take over,
// as CreateCell does with a unique_ptr.
engine::Node* ListCell(const std::vector<const char*>& texts) {
    auto* cell = new engine::Node("cell");
    cell->SetSize({860, 135});
    const float width = 860.0f / static_cast<float>(texts.size());
    float x = -430 + width / 2;
    for (const char* name : texts) {
        Label(*cell, name, {x, 0}, 40, {width, 120});
        x += width;
    }
    return cell;
}

// Column captions over a list of ListCell rows, in the same columns.
void HeaderRow(engine::Node& panel, const std::string& prefix, const std::vector<const char*>& captions) {
    // The same arithmetic as in ListCell; changing one without the other moves captions off their
    // columns. Labels are 10 narrower than a column, so two columns give captions 420 wide.
    const float width = 860.0f / static_cast<float>(captions.size());
    float x = -430 + width / 2;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        detail::CaptionLabel(panel, prefix + std::to_string(i), captions[i], {x, 500}, {width - 10, 60});
        x += width;
    }
}

} // namespace

TournamentPrizeDistributionPopup::TournamentPrizeDistributionPopup(shell::TitleScreen& menu,
                                                                   engine::Node& parent)
    : m_menu(menu) {
    canvas = PopupCanvas(parent, "TournamentPrizeDistributionPopup");
    auto* panel = Panel(*canvas, "prizeDistributionPanel", {960, 1300}, {0, 0}, detail::kPanel);
    Label(*panel, "prizeDistributionTitle", {0, 580}, 52)->SetText("Prize Distribution");
    HeaderRow(*panel, "prizeDistributionHead", {"Rank", detail::kPrizeCaption});
    myScroller = panel->Add<engine::ScrollList>("prizeDistributionList");
    // The list is 960 high around y = -20 and so covers -500 to 460; the caption row, 60 high
    // around 500, begins at 470 and stays clear of it.
    myScroller->SetSize({900, 960});
    myScroller->SetLocalPosition({0, -20});
    myScroller->SetDataSource(this);
    Btn(*panel, "btnPrizeDistributionClose", "Close", {0, -580})->AddOnClick(m_lifetime.Guard([this] {
        Action_Close();
    }));
    instance = this;
}

// The list node is part of the canvas tree and not owned here, so it may outlive this object;
// detaching the data source keeps it from calling into a destroyed popup.
TournamentPrizeDistributionPopup::~TournamentPrizeDistributionPopup() {
    m_lifetime.End();
    if (myScroller != nullptr) {
        myScroller->SetDataSource(nullptr);
    }
    if (instance == this) {
        instance = nullptr;
    }
}

// Keeps its own copy of the prizes, so the rows stay valid when a reload replaces the caller's
// data. The copy comes before ReloadData because the rows are built from it.
void TournamentPrizeDistributionPopup::Show(const std::vector<PrizeData>& prizes) {
    prizeDatas = prizes;
    myScroller->ReloadData();
    Show();
}

void TournamentPrizeDistributionPopup::Show() {
    canvas->SetActive(true);
}

void TournamentPrizeDistributionPopup::Action_Close() {
    m_menu.Tap();
    canvas->SetActive(false);
}

std::unique_ptr<engine::Node> TournamentPrizeDistributionPopup::CreateCell() {
    return std::unique_ptr<engine::Node>(ListCell({"rank", "amount"}));
}

// at() throws std::out_of_range for an index outside the vector, so the list must be reloaded
// whenever prizeDatas changes.
void TournamentPrizeDistributionPopup::BindCell(engine::Node& cell, int index) {
    const PrizeData& prize = prizeDatas.at(static_cast<std::size_t>(index));
    detail::SetText(cell.FindAs<engine::Text>("rank"), prize.rank);
    detail::SetText(cell.FindAs<engine::Text>("amount"), prize.amount);
}

TournamentWinnersPopup::TournamentWinnersPopup(shell::TitleScreen& menu, engine::Node& parent)
    : m_menu(menu) {
    canvas = PopupCanvas(parent, "TournamentWinnersPopup");
    auto* panel = Panel(*canvas, "winnersPanel", {960, 1300}, {0, 0}, detail::kPanel);
    Label(*panel, "winnersTitle", {0, 580}, 52)->SetText("Winners");
    HeaderRow(*panel, "winnersHead", {"Rank", "Player", detail::kPrizeCaption});
    myScroller = panel->Add<engine::ScrollList>("winnersList");
    myScroller->SetSize({900, 960});
    myScroller->SetLocalPosition({0, -20});
    myScroller->SetDataSource(this);
    Btn(*panel, "btnWinnersClose", "Close", {0, -580})->AddOnClick(m_lifetime.Guard([this] {
        Action_Close();
    }));
    instance = this;
}

TournamentWinnersPopup::~TournamentWinnersPopup() {
    m_lifetime.End();
    if (myScroller != nullptr) {
        myScroller->SetDataSource(nullptr);
    }
    if (instance == this) {
        instance = nullptr;
    }
}

// Stopping the previous load keeps winners of an earlier tournament from landing in this list.
void TournamentWinnersPopup::Show(const std::string& id) {
    canvas->SetActive(true);
    m_load.Stop();
    m_load = m_menu.Scheduler().StartRoutine(m_lifetime, LoadWinners(id));
}

void TournamentWinnersPopup::Action_Close() {
    m_menu.Tap();
    Hide();
}

void TournamentWinnersPopup::Hide() {
    canvas->SetActive(false);
}

// Empties the list before the request, so rows of the tournament shown last do not stand there
// during the wait. The new rows are added with no co_await in between and reloaded once, so the
// list does not read a half-filled vector.
engine::Routine TournamentWinnersPopup::LoadWinners(std::string id) {
    tournamentWinnersDatas.clear();
    myScroller->ReloadData();
    const std::string path = "tournaments/" + id + "/winners";
    const auto answer = co_await m_menu.Services().api->Request(path, detail::SignedForm(m_menu));
    auto on = detail::ReplyActions::Closing([this] { Hide(); });
    if (!detail::TakeReply(m_menu, answer, path, on)) {
        co_return;
    }
    const Json* winners = net::FindMember(answer.envelope.data, shell::Constant::winners);
    ReadProblems problems;
    if (winners != nullptr && winners->is_array()) {
        for (const Json& winner : *winners) {
            // A winner with unreadable fields still gets a row; of the problems collected, the
            // first is logged.
            tournamentWinnersDatas.push_back(ReadTournamentWinnersData(winner, problems));
        }
    }
    if (!problems.empty()) {
        shell::GameDefaults::MyLog("tournaments: winners: " + problems.front());
    }
    myScroller->ReloadData();
}

std::unique_ptr<engine::Node> TournamentWinnersPopup::CreateCell() {
    return std::unique_ptr<engine::Node>(ListCell({"rank", "name", "amount"}));
}

void TournamentWinnersPopup::BindCell(engine::Node& cell, int index) {
    const TournamentWinnersData& winner = tournamentWinnersDatas.at(static_cast<std::size_t>(index));
    detail::SetText(cell.FindAs<engine::Text>("rank"), winner.rank);
    detail::SetText(cell.FindAs<engine::Text>("name"), winner.name);
    detail::SetText(cell.FindAs<engine::Text>("amount"), winner.amount);
}

PageViewer::PageViewer(engine::Node& parent, const std::string& name,
                       const std::vector<std::string>& sprites) {
    canvas = PopupCanvas(parent, name);
    auto* panel = Panel(*canvas, name + "Panel", {960, 1500}, {0, 0}, detail::kPanel);
    auto* picture = panel->Add<engine::Image>(name + "Image");
    picture->SetSize({900, 1200});
    picture->SetLocalPosition({0, 80});
    const float step = 60;
    // Centres the dots around x = 0: three pages give -60, 0 and 60.
    float x = -step * static_cast<float>(sprites.size() - 1) / 2;
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        HelpData page;
        page.image = picture;
        page.sprite = sprites[i];
        page.navigationImage = panel->Add<engine::Image>(name + "Dot" + std::to_string(i));
        page.navigationImage->SetLocalPosition({x, -560});
        // 18 is half the selected size of 36, so the current page's dot is round.
        page.navigationImage->SetCornerRadius(18);
        page.navigationImage->SetSize(page.unSelectedSize);
        // currentHelpData points into this vector, so pages may be added here, before the first
        // Show(), but not later: growth can move the elements.
        helpDatas.push_back(page);
        x += step;
    }
    Btn(*panel, name + "Previous", "<", {-380, -560}, {120, 110})->AddOnClick(m_lifetime.Guard([this] {
        OnPreviousButtonClick();
    }));
    Btn(*panel, name + "Next", ">", {380, -560}, {120, 110})->AddOnClick(m_lifetime.Guard([this] {
        OnNextButtonClick();
    }));
    Btn(*panel, name + "Close", "X", {400, 680}, {110, 110})->AddOnClick(m_lifetime.Guard([this] {
        OnCloseButtonClick();
    }));
}

PageViewer::~PageViewer() {
    m_lifetime.End();
}

// Opens at the first page, whatever page it was closed on. The dots are reset and the pointer
// cleared first, so MakeCurrent starts without a previous page.
void PageViewer::Show() {
    for (HelpData& page : helpDatas) {
        if (page.navigationImage != nullptr) {
            page.navigationImage->SetSize(page.unSelectedSize);
        }
    }
    currentHelpIndex = 0;
    currentHelpData = nullptr;
    if (!helpDatas.empty()) {
        MakeCurrent(0);
    }
    canvas->SetActive(true);
}

// Shrinks the old dot before it enlarges the new one. The order matters when both are the same
// page, as in a viewer with one page, where the dot must end up selected.
void PageViewer::MakeCurrent(int index) {
    if (currentHelpData != nullptr && currentHelpData->navigationImage != nullptr) {
        currentHelpData->navigationImage->SetSize(currentHelpData->unSelectedSize);
    }
    currentHelpData = &helpDatas.at(static_cast<std::size_t>(index));
    if (currentHelpData->image != nullptr) {
        currentHelpData->image->SetSprite(currentHelpData->sprite);
    }
    if (currentHelpData->navigationImage != nullptr) {
        currentHelpData->navigationImage->SetSize(currentHelpData->selectedSize);
    }
}

void PageViewer::OnNextButtonClick() {
    if (helpDatas.empty()) {
        return;
    }
    const int count = static_cast<int>(helpDatas.size());
    // Wraps at the end: with three pages, 2 becomes 3 % 3 = 0. The check for an empty list above
    // also prevents a division by zero here.
    currentHelpIndex = (currentHelpIndex + 1) % count;
    MakeCurrent(currentHelpIndex);
}

void PageViewer::OnPreviousButtonClick() {
    if (helpDatas.empty()) {
        return;
    }
    const int count = static_cast<int>(helpDatas.size());
    // Adding count keeps the left side from going negative: with three pages, 0 gives (0 - 1 + 3)
    // % 3 = 2. Without it C++ yields -1, which at() rejects after the cast to an unsigned index.
    currentHelpIndex = (currentHelpIndex - 1 + count) % count;
    MakeCurrent(currentHelpIndex);
}

void PageViewer::OnCloseButtonClick() {
    canvas->SetActive(false);
}

TournamentRulesPopup::TournamentRulesPopup(engine::Node& parent)
    : PageViewer(parent, "TournamentRulesPopup",
                 {"tournaments/rules1", "tournaments/rules2", "tournaments/rules3"}) {
    instance = this;
}

// Runs before ~PageViewer, so the published pointer is cleared before the base ends the lifetime
// of the button callbacks.
TournamentRulesPopup::~TournamentRulesPopup() {
    if (instance == this) {
        instance = nullptr;
    }
}

TournamentHelpPopup::TournamentHelpPopup(engine::Node& parent)
    : PageViewer(parent, "TournamentHelpPopup",
                 {"tournaments/help1", "tournaments/help2", "tournaments/help3"}) {
    instance = this;
}

TournamentHelpPopup::~TournamentHelpPopup() {
    if (instance == this) {
        instance = nullptr;
    }
}

} // namespace vexo::tournaments
