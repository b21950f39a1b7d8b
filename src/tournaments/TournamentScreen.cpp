/*
 * Runs the tournament list with its two tabs, one for current tournaments and one for the player's
 * history. TournamentScreen keeps one tab current and switches through ChangeTab; showing a tab
 * requests its rows, and hiding it drops them. A tab is the data source of its ScrollList and
 * keeps one view object per cell node, which writes the row's data into the labels and, for
 * current tournaments, runs the countdowns. The history grows page by page as the player reaches
 * its end. Pressing a row hides the screen and passes the tournament's id to TournamentDetails.
 */
#include "tournaments/TournamentScreen.h"

#include "engine/Routine.h"
#include "tournaments/TimerConverter.h"
#include "tournaments/TournamentDetails.h"
#include "tournaments/TournamentPopups.h"
#include "tournaments/detail/Requests.h"
#include "tournaments/detail/Widgets.h"

namespace vexo::tournaments {
namespace {

using detail::Btn;
using detail::Label;
using detail::Panel;
using detail::SetText;

constexpr const char* kNoTournaments = "There are no tournaments right now.";
constexpr const char* kNoHistory = "You have not played any tournament yet.";

// Both tabs use this geometry: 1500 high around y = -80, the list covers -830 to 670 and so fits
// the 1700 high page, which reaches from -850 to 850.
engine::ScrollList* AddList(engine::Node& page, const std::string& name) {
    auto* list = page.Add<engine::ScrollList>(name);
    list->SetSize({1000, 1500});
    list->SetLocalPosition({0, -80});
    return list;
}

// Writes one line for a whole answer instead of one per field: the number of problems and the
// first of them. An answer without problems logs nothing.
void LogProblems(const std::string& what, const ReadProblems& problems) {
    if (!problems.empty()) {
        shell::GameDefaults::MyLog("tournaments: " + what + ": " + std::to_string(problems.size()) +
                                   " fields unread, first: " + problems.front());
    }
}

} // namespace

// Keeps pointers to a page and a button that the screen's canvas owns. The button may be null,
// which the colour changes here and in Show and Hide allow for; the page may not, as the reference
// shows.
Tab::Tab(TournamentScreen& screen, engine::Node& page, engine::Button* tab_button)
    : tabImage(tab_button)
    , canvas(&page)
    , m_screen(screen) {
    // Created hidden: the page is recorded and hidden before the first frame.
    if (tabImage != nullptr) {
        tabImage->SetColor(unSelectedTab);
        if (engine::Text* caption = detail::Caption(tabImage)) {
            caption->SetColor(detail::kWhite); // readable on the tab's colour
        }
    }
    canvas->SetActive(false);
}

void Tab::Show() {
    if (tabImage != nullptr) {
        tabImage->SetColor(selectedTab);
        if (engine::Text* caption = detail::Caption(tabImage)) {
            caption->SetColor(detail::kInk); // readable on the tab's colour
        }
    }
    canvas->SetActive(true);
}

void Tab::Hide() {
    if (tabImage != nullptr) {
        tabImage->SetColor(unSelectedTab);
        if (engine::Text* caption = detail::Caption(tabImage)) {
            caption->SetColor(detail::kWhite); // readable on the tab's colour
        }
    }
    canvas->SetActive(false);
}

// Makes the card for both tabs, so it carries the labels of both views. Some pairs share a place,
// such as txtTournamentRoomSize and txtTournamentNoOfPlayers at (-250, 200), and a view writes to
// its own one of the pair. A view finds the labels by name, so a name changed here must change in
// the view's constructor too. The button's name decides which view reacts to a press.
std::unique_ptr<engine::Node> TournamentScreenCellView::MakeCell(const std::string& button_name) {
    auto cell = std::make_unique<engine::Node>("TournamentCell");
    cell->SetSize({1000, 780});
    auto* card = Panel(*cell, "TournamentCard", {980, 760}, {0, 0}, detail::kCard);
    auto* button = card->Add<engine::Button>(button_name);
    button->SetSize({980, 760});
    // The button covers the whole card and has zero alpha, so a press anywhere on the card counts
    // while the card's own colour stays visible.
    button->SetColor(engine::Color::Rgb(0xffffff, 0));
    Label(*card, "txtTournamentName", {0, 310}, 56);
    Label(*card, "txtTournamentRoomSize", {-250, 200}, 40, {440, 70});
    Label(*card, "txtTournamentWinningPrice", {370, 200}, 40, {200, 70})->SetAlign(engine::TextAlign::Left);
    Label(*card, "txtTournamentDuration", {-250, 110}, 40, {440, 70});
    Label(*card, "txtTournamentTotalWinners", {250, 110}, 40, {440, 70});
    Label(*card, "txtTournamentNoOfPlayers", {-250, 200}, 40, {440, 70});
    // Value and caption read as one line: the caption, 250 wide around x = 130 and aligned right,
    // ends at 255, and the value, 200 wide around 370 and aligned left, begins at 270.
    Label(*card, "txtTournamentWinUpto", {370, 200}, 40, {200, 70})->SetAlign(engine::TextAlign::Left);
    Label(*card, "txtTournamentNoOfWinners", {250, 110}, 40, {440, 70});
    Label(*card, "txtTournamentTotalTime", {0, 0}, 48);
    Label(*card, "txtTournamentEntryFee", {-250, -120}, 44, {440, 70});
    // The registered count is drawn larger (its size tag, written for a canvas of half this
    // size) than the limit after it.
    auto* joined = Label(*card, "txtPlayerJoined", {250, -120}, 40, {440, 70});
    joined->SetRichText(true);
    joined->SetRichTextScale(2);
    Label(*card, "txtTournamentMessage", {0, -250}, 38, {900, 110});
    Label(*card, "txtMessage", {0, -250}, 38, {900, 110});
    // The top prize and the registrations are bare numbers: their captions say what they count.
    detail::CaptionLabel(*card, "txtWinUptoCaption", detail::kWinUptoCaption, {130, 200}, {250, 70})
        ->SetAlign(engine::TextAlign::Right);
    detail::CaptionLabel(*card, "txtPlayerJoinedCaption", detail::kJoinedCaption, {250, -62}, {440, 44});
    // Over the start countdown, while there is one.
    detail::CaptionLabel(*card, "txtStartsInCaption", detail::kStartsInCaption, {0, 55}, {440, 40});
    return cell;
}

// Looks the labels up once and keeps the pointers, so the view must not be used after its node is
// gone. The button is found under the name that OnGoingTournamentTab gives to MakeCell.
TournamentScreenCellView::TournamentScreenCellView(TournamentScreen& screen, engine::Node& node)
    : cell(&node)
    , m_screen(screen) {
    txtTournamentName = node.FindAs<engine::Text>("txtTournamentName");
    txtTournamentRoomSize = node.FindAs<engine::Text>("txtTournamentRoomSize");
    txtTournamentWinningPrice = node.FindAs<engine::Text>("txtTournamentWinningPrice");
    txtTournamentDuration = node.FindAs<engine::Text>("txtTournamentDuration");
    txtTournamentTotalWinners = node.FindAs<engine::Text>("txtTournamentTotalWinners");
    txtTournamentTotalTime = node.FindAs<engine::Text>("txtTournamentTotalTime");
    txtTournamentEntryFee = node.FindAs<engine::Text>("txtTournamentEntryFee");
    txtTournamentMessage = node.FindAs<engine::Text>("txtTournamentMessage");
    txtPlayerJoined = node.FindAs<engine::Text>("txtPlayerJoined");
    if (auto* button = node.FindAs<engine::Button>("btnTournament")) {
        button->AddOnClick(m_lifetime.Guard([this] { OnTournamentButtonClick(); }));
    }
    txtStartsInCaption = node.FindAs<engine::Text>("txtStartsInCaption");
}

// Stops both countdowns before the lifetime ends, since their routines use this view and its
// labels.
TournamentScreenCellView::~TournamentScreenCellView() {
    Deactivated();
    m_lifetime.End();
}

// Copies the row, because the countdowns and the button outlast the call and the tab may clear its
// vector in between. Countdowns start when the cell is active in the hierarchy; CellHidden stops
// them again through Deactivated.
void TournamentScreenCellView::SetData(const TournamentData& tournamentScreenData) {
    tournamentData = tournamentScreenData;
    SetText(txtTournamentName, tournamentData.name);
    SetText(txtTournamentRoomSize, std::to_string(tournamentData.noOfPlayers) + " Players");
    SetText(txtTournamentWinningPrice, std::to_string(tournamentData.winUpto));
    SetText(txtTournamentTotalWinners, detail::WinnersText(tournamentData.noOfWinners));
    SetText(txtTournamentEntryFee, "Fee : " + std::to_string(tournamentData.entryFee));
    SetText(txtTournamentDuration, ShownDuration(tournamentData.duration));
    if (cell->ActiveInHierarchy()) {
        SetMessage(tournamentData.registerTill);
        SetStartTime(tournamentData.startsAt);
    }
    SetText(txtPlayerJoined, detail::JoinedText(tournamentData.joinedPlayer, tournamentData.maxJoinedPlayer));
}

void TournamentScreenCellView::Deactivated() {
    registerTillRoutine.Stop();
    startAtRoutine.Stop();
}

// registerTill is a time in epoch milliseconds, except for two marks: 0 for a player who has
// registered and -1 for a closed registration. A double holds both exactly, so comparing with ==
// works. The marks need a fixed text and start no routine.
void TournamentScreenCellView::SetMessage(double registerTill) {
    // A cell filled again for another tournament never keeps the countdown of the last one.
    registerTillRoutine.Stop();
    if (registerTill == 0) {
        SetText(txtTournamentMessage, "You have registered for this event.");
        return;
    }
    if (registerTill == -1) {
        SetText(txtTournamentMessage, "Registration time is over.");
        return;
    }
    const auto remaining = SplitSpan(FromEpochMilliseconds(registerTill) - m_screen.Now());
    SetText(txtTournamentMessage, "Registration closes in " + DaysHoursMinutes(remaining));
    registerTillRoutine =
        m_screen.Menu().Scheduler().StartRoutine(m_lifetime, RegisterTillRoutine(registerTill));
}

engine::Routine TournamentScreenCellView::RegisterTillRoutine(double registerTill) {
    // The deadline stays fixed and the span is worked out from the clock again on each pass, so
    // waits that run a little long do not add up to an error.
    const auto deadline = FromEpochMilliseconds(registerTill);
    auto remaining = SplitSpan(deadline - m_screen.Now());
    for (;;) {
        // Tests the span shown a minute ago: the text may stand at 0m for up to a minute.
        if (remaining.Over()) {
            m_screen.ChangeTab(m_screen.onGoingTournamentTab.get());
            co_return;
        }
        remaining = SplitSpan(deadline - m_screen.Now());
        SetText(txtTournamentMessage, "Registration will be closed after " + DaysHoursMinutes(remaining));
        co_await engine::Wait(60.0);
    }
}

// A start time of 0 means that the tournament is already running: the caption over the countdown
// is hidden and a fixed word takes its place. The old routine is stopped first, or it would write
// over that word in a reused cell.
void TournamentScreenCellView::SetStartTime(double startAt) {
    startAtRoutine.Stop();
    detail::SetShown(txtStartsInCaption, startAt != 0);
    if (startAt == 0) {
        SetText(txtTournamentTotalTime, "OnGoing");
        return;
    }
    startAtRoutine = m_screen.Menu().Scheduler().StartRoutine(m_lifetime, StartAtRoutine(startAt));
}

// Works like RegisterTillRoutine but refreshes once a second, as its span is tested and redrawn at
// that pace.
engine::Routine TournamentScreenCellView::StartAtRoutine(double startAt) {
    const auto start = FromEpochMilliseconds(startAt);
    auto remaining = SplitSpan(start - m_screen.Now());
    for (;;) {
        if (remaining.Over()) {
            m_screen.ChangeTab(m_screen.onGoingTournamentTab.get());
            co_return;
        }
        remaining = SplitSpan(start - m_screen.Now());
        SetText(txtTournamentTotalTime, StartCountdownText(remaining));
        co_await engine::Wait(1.0);
    }
}

// Passes the id from the view's own copy. OpenDetails hides the screen first, which clears the
// tab's vector, so a reference into a row of that vector would be dangling by the time the details
// screen reads it.
void TournamentScreenCellView::OnTournamentButtonClick() {
    m_screen.OpenDetails(tournamentData.id);
}

OnGoingTournamentTab::OnGoingTournamentTab(TournamentScreen& screen, engine::Node& page,
                                           engine::Button* tab_button)
    : Tab(screen, page, tab_button) {
    myScroller = AddList(page, "onGoingTournamentList");
    myScroller->SetDataSource(this);
    onGoingTournamentText = Label(page, "onGoingTournamentText", {0, 0}, 44);
    onGoingTournamentText->SetText(kNoTournaments);
    onGoingTournamentText->SetActive(false);
}

// Ends the routines first, then drops the views and detaches the list. If the list still reports a
// cell as hidden after that, CellHidden finds no view for it and does nothing.
OnGoingTournamentTab::~OnGoingTournamentTab() {
    m_lifetime.End();
    cellViews.clear();
    myScroller->SetDataSource(nullptr);
}

// The text for an empty list is hidden until the answer shows whether it applies; LoadTournaments
// switches it on again when there are no rows.
void OnGoingTournamentTab::Show() {
    ToggleOnGointTournamentText(false);
    m_screen.Menu().Scheduler().StartRoutine(m_lifetime, LoadTournaments());
    Tab::Show();
}

// Clearing and reloading belong together: the list must not keep rows for which the vector has no
// data. The next Show() therefore starts from an empty list.
void OnGoingTournamentTab::Hide() {
    tournamentDatas.clear();
    myScroller->ReloadData();
    Tab::Hide();
}

void OnGoingTournamentTab::ToggleOnGointTournamentText(bool status) {
    onGoingTournamentText->SetActive(status);
}

// The map is keyed by the node's address, which stays the same when the unique_ptr is handed to
// the list. The list gets the node and the tab keeps the view, so BindCell and CellHidden can get
// from one to the other.
std::unique_ptr<engine::Node> OnGoingTournamentTab::CreateCell() {
    auto cell = TournamentScreenCellView::MakeCell("btnTournament");
    cellViews[cell.get()] = std::make_unique<TournamentScreenCellView>(m_screen, *cell);
    return cell;
}

// An unknown cell or an index outside the rows is ignored, which leaves the cell as it was.
void OnGoingTournamentTab::BindCell(engine::Node& cell, int index) {
    auto found = cellViews.find(&cell);
    if (found == cellViews.end() || index < 0 || index >= Count()) {
        return;
    }
    found->second->SetData(tournamentDatas[static_cast<std::size_t>(index)]);
}

// Stops the countdowns of a row that is out of sight; they start again when SetData next fills an
// active cell.
void OnGoingTournamentTab::CellHidden(engine::Node& cell) {
    auto found = cellViews.find(&cell);
    if (found != cellViews.end()) {
        found->second->Deactivated();
    }
}

// Rows are requested afresh on each Show() of the tab, and the old ones are cleared before the
// wait.
engine::Routine OnGoingTournamentTab::LoadTournaments() {
    shell::TitleScreen& menu = m_screen.Menu();
    tournamentDatas.clear();
    const auto answer =
        co_await menu.Services().api->Request(shell::Constant::tournaments, detail::SignedForm(menu));
    auto on = detail::ReplyActions::Closing([this] { Hide(); });
    // A notice from the server that closes the list.
    on.notice = [this, &menu](const std::string& message) {
        // Closes the tab and then the whole screen before the warning appears. m_screen.Hide()
        // also forgets the current tab, so the next Show() of the screen loads the list again.
        Hide();
        m_screen.Hide();
        if (auto* overlays = menu.Overlays()) {
            overlays->Warning("Status", message);
        }
    };
    if (!detail::TakeReply(menu, answer, shell::Constant::tournaments, on)) {
        co_return;
    }
    const Json* list = net::FindMember(answer.envelope.data, shell::Constant::tournaments);
    ReadProblems problems;
    // A list that is missing or is not an array adds no rows and ends in the text for an empty
    // list, not in an error.
    if (list != nullptr && list->is_array()) {
        for (const Json& tournament : *list) {
            tournamentDatas.push_back(ReadTournamentData(tournament, problems));
        }
    }
    LogProblems("list", problems);
    myScroller->ReloadData();
    if (tournamentDatas.empty()) {
        ToggleOnGointTournamentText(true);
    }
}

// The history's counterpart of TournamentScreenCellView on the same kind of card. It shows fixed
// texts and has no routines to stop, so its tab does not need to react to hidden cells.
TournamentHistoryScreenCellView::TournamentHistoryScreenCellView(TournamentScreen& screen, engine::Node& node)
    : cell(&node)
    , m_screen(screen) {
    txtTournamentName = node.FindAs<engine::Text>("txtTournamentName");
    txtTournamentNoOfPlayers = node.FindAs<engine::Text>("txtTournamentNoOfPlayers");
    txtTournamentWinUpto = node.FindAs<engine::Text>("txtTournamentWinUpto");
    txtTournamentNoOfWinners = node.FindAs<engine::Text>("txtTournamentNoOfWinners");
    txtTournamentEntryFee = node.FindAs<engine::Text>("txtTournamentEntryFee");
    txtTournamentDuration = node.FindAs<engine::Text>("txtTournamentDuration");
    txtMessage = node.FindAs<engine::Text>("txtMessage");
    // A past tournament takes no registrations and has no countdown.
    detail::SetShown(node.Find("txtPlayerJoinedCaption"), false);
    detail::SetShown(node.Find("txtStartsInCaption"), false);
    if (auto* button = node.FindAs<engine::Button>("btnTournamentHistory")) {
        button->AddOnClick(m_lifetime.Guard([this] { OnTournamentHistoryButtonClick(); }));
    }
}

TournamentHistoryScreenCellView::~TournamentHistoryScreenCellView() {
    m_lifetime.End();
}

// startAt is in epoch milliseconds and is printed as a date and time, so nothing has to be
// refreshed after this call.
void TournamentHistoryScreenCellView::SetData(const TournamentHistoryData& tournamentScreenData) {
    historyData = tournamentScreenData;
    SetText(txtTournamentName, historyData.name);
    SetText(txtTournamentNoOfPlayers, std::to_string(historyData.noOfPlayers) + " Players");
    SetText(txtTournamentWinUpto, std::to_string(historyData.winUpto));
    SetText(txtTournamentNoOfWinners, detail::WinnersText(historyData.noOfWinners));
    SetText(txtTournamentEntryFee, "Fee : " + std::to_string(historyData.entryFee));
    SetText(txtTournamentDuration, ShownDuration(historyData.duration));
    SetText(txtMessage,
            "Tournament started at : " + ShortDateLongTime(FromEpochMilliseconds(historyData.startAt)));
}

// As in the other view, the id comes from the view's copy, which outlasts the clearing of the
// tab's rows.
void TournamentHistoryScreenCellView::OnTournamentHistoryButtonClick() {
    m_screen.OpenDetails(historyData.id);
}

HistoryTournamentTab::HistoryTournamentTab(TournamentScreen& screen, engine::Node& page,
                                           engine::Button* tab_button)
    : Tab(screen, page, tab_button) {
    myScroller = AddList(page, "historyTournamentList");
    myScroller->SetDataSource(this);
    onGoingTournamentText = Label(page, "historyTournamentText", {0, 0}, 44);
    onGoingTournamentText->SetText(kNoHistory);
    onGoingTournamentText->SetActive(false);
}

// The scroll listener calls OnScroll on this tab, so it is removed before the views and the data
// source go.
HistoryTournamentTab::~HistoryTournamentTab() {
    m_lifetime.End();
    myScroller->SetOnScroll({});
    cellViews.clear();
    myScroller->SetDataSource(nullptr);
}

// Starts again from the first page: LoadFirstPage sends no page number, and resetting pageNumber
// to 0 makes the first call of LoadNextPage ask for page 1.
void HistoryTournamentTab::Show() {
    ToggleOnGointTournamentText(false);
    // No next page is asked for until the first one has answered.
    hasNext = false;
    m_screen.Menu().Scheduler().StartRoutine(m_lifetime, LoadFirstPage());
    pageNumber = 0;
    Tab::Show();
}

void HistoryTournamentTab::Hide() {
    tournamentHistoryDatas.clear();
    myScroller->ReloadData();
    Tab::Hide();
}

void HistoryTournamentTab::ToggleOnGointTournamentText(bool status) {
    onGoingTournamentText->SetActive(status);
}

// Runs after rows were added, and reads previousLastIndex, which OnScroll or LoadFirstPage must
// have set before. The listener is installed here, so no scrolling is followed until a first page
// is in.
void HistoryTournamentTab::LoadData() {
    myScroller->SetOnScroll(m_lifetime.Guard([this] { OnScroll(); }));
    myScroller->ReloadData();
    // The row at previousLastIndex ends at the bottom of the view: after a page is added, the
    // first new row stands where the old end was.
    const float bottom = static_cast<float>(previousLastIndex + 1) * kCellHeight;
    // With 10 rows before the new page, previousLastIndex is 10 and the target is 11 * kCellHeight
    // minus the view's height: row 10, the first new one, ends at the bottom edge and the older
    // rows stand above it.
    myScroller->SetScrollOffset(bottom - myScroller->Size().y);
}

// Asks for the next page when the list stands at its end and the last answer announced more.
// Count() is saved before new rows arrive, since LoadData needs the old length to place the view.
void HistoryTournamentTab::OnScroll() {
    if (myScroller->NormalizedPosition() < 1 || !hasNext) {
        return;
    }
    hasNext = false; // one page request at a time
    previousLastIndex = Count();
    pageNumber += 1;
    m_screen.Menu().Scheduler().StartRoutine(m_lifetime, LoadNextPage());
}

std::unique_ptr<engine::Node> HistoryTournamentTab::CreateCell() {
    auto cell = TournamentScreenCellView::MakeCell("btnTournamentHistory");
    cellViews[cell.get()] = std::make_unique<TournamentHistoryScreenCellView>(m_screen, *cell);
    return cell;
}

void HistoryTournamentTab::BindCell(engine::Node& cell, int index) {
    auto found = cellViews.find(&cell);
    if (found == cellViews.end() || index < 0 || index >= Count()) {
        return;
    }
    found->second->SetData(tournamentHistoryDatas[static_cast<std::size_t>(index)]);
}

// Appends the rows of one answer, for the first page as well as for later ones. An answer without
// isNext counts as the last page, which ends the paging.
void HistoryTournamentTab::AddPage(const shell::api::ApiAnswer& answer) {
    const Json& data = answer.envelope.data;
    const bool is_next = net::ReadBoolField(data, "isNext").ValueOr(false);
    const Json* list = net::FindMember(data, shell::Constant::tournaments);
    ReadProblems problems;
    if (list != nullptr && list->is_array()) {
        for (const Json& tournament : *list) {
            tournamentHistoryDatas.push_back(ReadTournamentHistoryData(tournament, problems));
        }
    }
    LogProblems("history", problems);
    // The jump of the reload calls the scroll listener at once: `hasNext` stays clear through it
    // so that no page is asked from within the answer being taken.
    const float offset_before = myScroller->ScrollOffset();
    LoadData();
    hasNext = is_next;
    if (tournamentHistoryDatas.empty()) {
        ToggleOnGointTournamentText(true);
    }
    // A jump that left the view at the end counts as a scroll there, now that the page is in.
    if (myScroller->ScrollOffset() != offset_before) {
        // OnScroll checks the position and hasNext itself, so this call asks for a page just when
        // the view is at the end and another page exists.
        OnScroll();
    }
}

engine::Routine HistoryTournamentTab::LoadFirstPage() {
    shell::TitleScreen& menu = m_screen.Menu();
    tournamentHistoryDatas.clear();
    const std::string path = "tournaments/history";
    const auto answer = co_await menu.Services().api->Request(path, detail::SignedForm(menu));
    auto on = detail::ReplyActions::Closing([this] { Hide(); });
    if (!detail::TakeReply(menu, answer, path, on)) {
        co_return;
    }
    // Set before AddPage, whose LoadData would otherwise place the view by the length of an
    // earlier visit.
    previousLastIndex = 0;
    AddPage(answer);
}

// A refused page returns before AddPage, so hasNext stays false as OnScroll left it, and no
// further page is requested until the tab is shown again and its first page has come in.
engine::Routine HistoryTournamentTab::LoadNextPage() {
    shell::TitleScreen& menu = m_screen.Menu();
    const std::string path = "tournaments/history";
    // Built apart: GCC 12 cannot take a braced list of fields inside a coroutine.
    shell::api::Form fields;
    // OnScroll has already raised pageNumber, so the first request from here carries "1".
    fields.push_back({"pageNo", std::to_string(pageNumber)});
    const auto answer = co_await menu.Services().api->Request(
        path, detail::SignedForm(menu, std::move(fields)), shell::api::Loader::None);
    // A refused page keeps the rows already shown.
    detail::ReplyActions on;
    on.empty = [this] { Hide(); };
    if (!detail::TakeReply(menu, answer, path, on)) {
        co_return;
    }
    AddPage(answer);
}

// The pages and tab buttons are made before the tabs, which keep pointers to them. The tabs also
// receive *this while it is still under construction: their constructors may store the reference
// but must not call the screen.
TournamentScreen::TournamentScreen(shell::TitleScreen& menu)
    : m_menu(menu) {
    engine::Node& root = menu.Root();
    canvas = root.Add<engine::Node>("TournamentScreen");
    canvas->SetSize({1080, 1920});
    canvas->SetOverlay(true);
    Panel(*canvas, "TournamentScreenBackdrop", {1080, 1920}, {0, 0}, detail::kBackdrop);
    Label(*canvas, "TournamentScreenTitle", {0, 880}, 60)->SetText("Tournaments");
    auto bind = [this](engine::Button* button, void (TournamentScreen::*action)()) {
        button->AddOnClick(m_lifetime.Guard([this, action] { (this->*action)(); }));
    };
    bind(Btn(*canvas, "btnTournamentBack", "Back", {-420, 880}, {200, 100}),
         &TournamentScreen::OnBackButtonClick);
    bind(Btn(*canvas, "btnTournamentInfo", "?", {450, 880}, {110, 100}),
         &TournamentScreen::OnInfoButtonClick);
    auto* current_button = Btn(*canvas, "btnOnGoingTournamentTab", "Tournaments", {-260, 760}, {500, 110});
    auto* history_button = Btn(*canvas, "btnHistoryTournamentTab", "History", {260, 760}, {500, 110});
    bind(current_button, &TournamentScreen::OnOnGoingTorunamentButtonClick);
    bind(history_button, &TournamentScreen::OnHistoryTournamentButtonClick);
    auto* current_page = canvas->Add<engine::Node>("OnGoingTournamentPage");
    current_page->SetSize({1080, 1700});
    auto* history_page = canvas->Add<engine::Node>("HistoryTournamentPage");
    history_page->SetSize({1080, 1700});
    onGoingTournamentTab = std::make_unique<OnGoingTournamentTab>(*this, *current_page, current_button);
    historyTournamentTab = std::make_unique<HistoryTournamentTab>(*this, *history_page, history_button);
    // The lobby's button stops offering a placeholder: it opens the list.
    if (auto* lobby_button = root.FindAs<engine::Button>("btnTournaments")) {
        // The old handlers go first, or a press would run them as well as open the list.
        lobby_button->RemoveAllOnClick();
        bind(lobby_button, &TournamentScreen::OnTournamentButtonClick);
    }
    canvas->SetActive(false);
    Instance = this;
}

// Instance is cleared only if it is still this screen, so a successor that has already registered
// itself keeps its place.
TournamentScreen::~TournamentScreen() {
    m_lifetime.End();
    if (Instance == this) {
        Instance = nullptr;
    }
}

// Opens on the tab of current tournaments. After Hide() no tab is current, so ChangeTab runs that
// tab's Show() and the rows are loaded anew.
void TournamentScreen::Show() {
    ChangeTab(onGoingTournamentTab.get());
    m_menu.Tap();
    canvas->SetActive(true);
}

// Forgetting the current tab matters: its Hide() has cleared the rows, and if it stayed current,
// ChangeTab would return early at the next Show() and leave the list empty.
void TournamentScreen::Hide() {
    if (currentTournamentTab != nullptr) {
        currentTournamentTab->Hide();
        currentTournamentTab = nullptr;
    }
    canvas->SetActive(false);
}

// Choosing the tab that is already current does nothing, so pressing its button again starts no
// second request. The old tab is hidden before the new one is shown, and a null target just leaves
// no tab current.
void TournamentScreen::ChangeTab(Tab* targetTab) {
    if (targetTab == currentTournamentTab) {
        return;
    }
    if (currentTournamentTab != nullptr) {
        currentTournamentTab->Hide();
    }
    currentTournamentTab = targetTab;
    if (targetTab != nullptr) {
        targetTab->Show();
    }
}

void TournamentScreen::OnBackButtonClick() {
    m_menu.Tap();
    Hide();
}

void TournamentScreen::OnOnGoingTorunamentButtonClick() {
    ChangeTab(onGoingTournamentTab.get());
}

void TournamentScreen::OnHistoryTournamentButtonClick() {
    ChangeTab(historyTournamentTab.get());
}

void TournamentScreen::OnInfoButtonClick() {
    // The help popup is created by TournamentDetails, so the button has no effect while no such
    // screen exists.
    if (TournamentHelpPopup::instance != nullptr) {
        TournamentHelpPopup::instance->Show();
    }
}

void TournamentScreen::OnTournamentButtonClick() {
    Show();
}

// The list is hidden first, so the two overlays do not stand over each other; the Back button of
// the details screen brings it up again through Show().
void TournamentScreen::OpenDetails(const std::string& id) {
    Hide();
    if (TournamentDetails::Instance != nullptr) {
        TournamentDetails::Instance->Show(id);
    }
}

} // namespace vexo::tournaments
