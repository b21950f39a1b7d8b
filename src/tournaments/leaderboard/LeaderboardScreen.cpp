/*
 * Shows one tournament's ranking as a scrolling list that loads page by page. Show resets the
 * state and starts LoadPage; AddRows turns the answer into entries of currentLeaderboardData, and
 * the list draws them through CreateCell and BindCell. Reaching the end of the list goes through
 * OnListScrolled to OnScrollerScrolled, which starts the next page while hasNext is set. hasNext
 * is thus both the server's word that more follows and the lock against asking twice, and
 * previousLastIndex remembers where the newest page begins.
 */
#include "tournaments/leaderboard/LeaderboardScreen.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"
#include "tournaments/detail/Requests.h"
#include "tournaments/leaderboard/LeaderboardLayout.h"

#include <charconv>

namespace vexo::tournaments {
namespace {

using shell::GameDefaults;
using shell::api::Form;
using shell::api::Loader;

void SetText(engine::Text* text, const std::string& value) {
    if (text) {
        text->SetText(value);
    }
}

} // namespace

// The index counts from 0, so with 3 paid places the entries 0, 1 and 2 qualify and entry 3 does
// not. A paid place still gets no crown while its score is zero.
bool ShowsCrown(const LeaderboardData& data) {
    if (data.indexOfWinner >= data.noOfWinners) {
        return false;
    }
    long long score = 0;
    const char* first = data.score.data();
    const char* last = first + data.score.size();
    const auto [end, error] = std::from_chars(first, last, score);
    // The whole text has to be one integer that fits: "120" passes, while "", "0", "12.5" (parsing
    // stops at the dot) and a number too large for long long give no crown.
    return error == std::errc() && end == last && score != 0;
}

// Turns a member of either type into display text: the string "250" and the number 250 both give
// 250, without quotes. A missing or null member gives an empty text; other values appear as their
// JSON.
std::string MemberText(const net::Json& node, std::string_view key) {
    const net::Json* member = net::FindMember(node, key);
    if (member == nullptr || member->is_null()) {
        return {};
    }
    if (member->is_string()) {
        return member->get<std::string>();
    }
    return member->dump();
}

LeaderboardCellView::LeaderboardCellView()
    : engine::Node("LeaderboardCellView") {
    LeaderboardLayout::BuildRow(*this);
    crown = FindAs<engine::Image>("crown");
    rank = FindAs<engine::Text>("rank");
    name = FindAs<engine::Text>("name");
    score = FindAs<engine::Text>("score");
}

void LeaderboardCellView::SetData(const LeaderboardData& data) {
    SetText(rank, data.rank);
    SetText(name, data.name);
    SetText(score, data.score);
    if (crown) {
        // Set in both directions, so a cell bound to another entry doesn't keep the crown of the
        // one before.
        crown->SetActive(ShowsCrown(data));
    }
}

LeaderboardScreen::LeaderboardScreen(shell::TitleScreen& menu)
    : m_menu(menu) {
    canvas = &LeaderboardLayout::BuildScreen(menu.Root());
    myScroller = canvas->FindAs<engine::ScrollList>("myScroller");
    rankText = canvas->FindAs<engine::Text>("rankText");
    if (myScroller) {
        myScroller->SetDataSource(this);
        myScroller->SetOnScroll(m_lifetime.Guard([this] { OnListScrolled(); }));
        // The list belongs to the menu's tree, not to this object. The destructor reaches it
        // through this reference instead of myScroller, in case the list has gone first.
        m_scroller_ref = myScroller->Ref();
    }
    if (auto* close = canvas->FindAs<engine::Button>("btnCloseLeaderboard")) {
        close->AddOnClick(m_lifetime.Guard([this] { Action_Close(); }));
    }
    canvas->SetActive(false);
    instance = this;
}

LeaderboardScreen::~LeaderboardScreen() {
    m_lifetime.End();
    // Cleared only when it still points here, so a screen created later keeps its registration.
    if (instance == this) {
        instance = nullptr;
    }
    if (auto* list = static_cast<engine::ScrollList*>(m_scroller_ref.Get())) {
        // A list that outlives this object would otherwise go on calling its scroll listener and
        // data source.
        list->SetOnScroll({});
        list->SetDataSource(nullptr);
    }
}

// The old request is stopped before the reset, so a late page of the previous tournament can't add
// rows to this one. hasNext and the rows are cleared before ReloadData, so the list redraws empty
// and a scroll event during it asks for no page.
void LeaderboardScreen::Show(std::string tournament_id, int paid_places) {
    m_request.Stop();
    tournamentId = std::move(tournament_id);
    noOfWinners = paid_places;
    pageNumber = 0;
    previousLastIndex = 0;
    hasNext = false;
    currentLeaderboardData.clear();
    SetText(rankText, "");
    if (myScroller) {
        myScroller->ReloadData();
    }
    m_request = m_menu.Scheduler().StartRoutine(m_lifetime, LoadPage(Page::First));
    canvas->SetActive(true);
}

void LeaderboardScreen::Hide() {
    m_request.Stop();
    Close();
}

// The part of hiding that LoadPage runs itself, through its reply actions. It leaves m_request
// alone, since the routine in it is then the one executing; Hide stops the request first and then
// comes here.
void LeaderboardScreen::Close() {
    hasNext = false;
    currentLeaderboardData.clear();
    if (myScroller) {
        myScroller->ReloadData();
    }
    canvas->SetActive(false);
}

void LeaderboardScreen::Action_Close() {
    m_menu.Tap();
    Hide();
}

void LeaderboardScreen::LoadData() {
    if (!myScroller) {
        return;
    }
    myScroller->ReloadData();
    // The row's bottom edge at the bottom of the view; the list clamps the offset to its range.
    const float bottom = static_cast<float>(previousLastIndex + 1) * kRowHeight;
    // Brings the first new row into view at the lower edge: with 20 rows held before,
    // previousLastIndex is 20 and the offset ends at the bottom of the 21st row. On the first page
    // it is 0, which aims above the start and is clamped to it.
    myScroller->SetScrollOffset(bottom - myScroller->Size().y);
}

void LeaderboardScreen::OnScrollerScrolled(float normalised) {
    if (normalised < 1 || !hasNext) {
        return;
    }
    // Cleared until the answer comes, so one page end asks for one page.
    hasNext = false;
    // Taken before the page is added, so the old row count is the index of the first new row.
    previousLastIndex = Count();
    pageNumber += 1;
    m_request = m_menu.Scheduler().StartRoutine(m_lifetime, LoadPage(Page::Next));
}

std::unique_ptr<engine::Node> LeaderboardScreen::CreateCell() {
    return std::make_unique<LeaderboardCellView>();
}

void LeaderboardScreen::BindCell(engine::Node& cell, int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    if (auto* view = dynamic_cast<LeaderboardCellView*>(&cell)) {
        view->SetData(currentLeaderboardData[static_cast<std::size_t>(index)]);
    }
}

void LeaderboardScreen::OnListScrolled() {
    if (!myScroller) {
        return;
    }
    const float range = myScroller->MaxScrollOffset();
    // When the rows all fit, the range is 0 and can't be divided by; 0 is passed instead, which
    // asks for no page.
    OnScrollerScrolled(range > 0 ? myScroller->ScrollOffset() / range : 0);
}

engine::Routine LeaderboardScreen::LoadPage(Page page) {
    auto& services = m_menu.Services();
    const bool first = page == Page::First;
    Form fields;
    if (!first) {
        // The first page is asked for without a number, and the following ones send 1, 2 and so
        // on, as OnScrollerScrolled raises pageNumber before starting the routine.
        fields.push_back({"pageNo", std::to_string(pageNumber)});
    }
    const std::string path = Path();
    const shell::api::ApiAnswer answer = co_await services.api->Request(
        path, detail::SignedForm(m_menu, std::move(fields)), first ? Loader::Show : Loader::None);
    // Applies to later pages too: no answer or a refusal closes the whole screen, including the
    // rows already shown.
    auto on = detail::ReplyActions::Closing([this] { Close(); });
    if (!detail::TakeReply(m_menu, answer, path, on)) {
        co_return;
    }
    const net::Json& data = answer.envelope.data;
    if (first) {
        previousLastIndex = 0;
    }
    const std::size_t added = AddRows(data);
    // A missing or unreadable flag is logged and counts as no further page; the rows of this page
    // are still shown.
    const auto is_next = net::ReadBoolField(data, "isNext");
    if (!is_next) {
        GameDefaults::MyLog(path + ": isNext: " + is_next.Message());
    }
    SetText(rankText, MemberText(data, "myScore"));
    // The jump of the reload calls the scroll listener at once, inside this answer: `hasNext`
    // stays clear through it so that no page is asked from within the one being taken.
    const float offset_before = myScroller ? myScroller->ScrollOffset() : 0;
    LoadData();
    // A page that brings no rows ends the paging whatever it says: asking again would bring the
    // same nothing at every scroll to the end.
    hasNext = is_next && *is_next && added > 0;
    // A jump that left the view at the end counts as a scroll there, now that the page is in:
    // a short page would otherwise leave the player at an end that asks for nothing.
    if (myScroller && myScroller->ScrollOffset() != offset_before) {
        // Kept as the last step, because it may start the next page and put that routine into
        // m_request in place of this one.
        OnListScrolled();
    }
}

// Appends the rows of one page and returns how many were added, which LoadPage uses to decide
// whether paging goes on. Rows that aren't objects are logged and left out, and they use up no
// index.
std::size_t LeaderboardScreen::AddRows(const net::Json& data) {
    const net::Json* rows = net::FindMember(data, "leaderboard");
    if (rows == nullptr || !rows->is_array()) {
        GameDefaults::MyLog(Path() + ": no leaderboard list");
        return 0;
    }
    std::size_t added = 0;
    for (const net::Json& row : *rows) {
        if (!row.is_object()) {
            GameDefaults::MyLog(Path() + ": a leaderboard row is not an object");
            continue;
        }
        LeaderboardData entry;
        // Read before the push, so it equals the entry's place in the vector and runs on across
        // pages: after 20 rows, the next page starts at 20. ShowsCrown relies on this to compare
        // with the paid places.
        entry.indexOfWinner = Count();
        entry.rank = MemberText(row, "rank");
        entry.name = MemberText(row, "name");
        entry.score = MemberText(row, "score");
        entry.noOfWinners = noOfWinners;
        currentLeaderboardData.push_back(std::move(entry));
        ++added;
    }
    return added;
}

} // namespace vexo::tournaments
