/*
 * Fetches the daily, weekly or monthly board and lays its entries out as cards on a panel under
 * the menu's root. A button press enters DoAPIRequest, which stops the request in flight, removes
 * the old cards and starts Load. Load awaits the answer, fills new cards and ends in ShowBoard,
 * which swaps the loader for the panel. m_request holds the current routine, and
 * instantiatedGameobject lists the cards that the next request has to remove.
 */
#include "tournaments/leaderboard/LeaderboardController.h"

#include "engine/Button.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"
#include "tournaments/leaderboard/LeaderboardLayout.h"
#include "tournaments/leaderboard/LeaderboardScreen.h"

#include <algorithm>
#include <array>

namespace vexo::tournaments {
namespace {

using shell::GameDefaults;

struct Board {
    const char* path;
    const char* title;
};
// The place in this array is the index DoAPIRequest takes, so the order has to match the 0, 1 and
// 2 bound to the buttons in the constructor.
constexpr std::array<Board, 3> kBoards{{
    {"leaderboard/daily", "Daily"},
    {"leaderboard/weekly", "Weekly"},
    {"leaderboard/monthly", "Monthly"},
}};

// What the card's text children show, after the position.
constexpr std::array<const char*, LeaderboardLayout::kCardTexts - 1> kCardMembers{
    "username", "win_amount", "games_won", "games_lost", "games_played"};

// Gathers the direct children that are texts, in child order, which is the order BuildCard added
// its columns in. Children of other types are skipped and don't shift the columns.
std::vector<engine::Text*> TextChildren(engine::Node& card) {
    std::vector<engine::Text*> texts;
    for (std::size_t i = 0; i < card.ChildCount(); ++i) {
        if (auto* text = dynamic_cast<engine::Text*>(card.Child(i))) {
            texts.push_back(text);
        }
    }
    return texts;
}

} // namespace

LeaderboardController::LeaderboardController(shell::TitleScreen& menu)
    : m_menu(menu) {
    leaderBoard = &LeaderboardLayout::BuildBoard(menu.Root());
    loader = menu.Root().Find("leaderBoardLoader");
    leaderBoardTitle = leaderBoard->FindAs<engine::Text>("leaderBoardTitle");
    leaderBoardCardTemplate = leaderBoard->Find("leaderBoardCardTemplate");
    cardParent = leaderBoard->Find("cardParent");
    // A button that isn't found is skipped. The action captures `this` while the button lives in
    // the menu's tree, so it is tied to m_lifetime, which the destructor ends.
    auto bind = [this](const char* name, std::function<void()> action) {
        if (auto* button = leaderBoard->FindAs<engine::Button>(name)) {
            button->AddOnClick(m_lifetime.Guard(std::move(action)));
        }
    };
    bind("btnDailyLeaderboard", [this] { DoAPIRequest(0); });
    bind("btnWeeklyLeaderboard", [this] { DoAPIRequest(1); });
    bind("btnMonthlyLeaderboard", [this] { DoAPIRequest(2); });
    bind("btnCloseLeaderBoard", [this] { Action_Close(); });
    // The lobby's leaderboard button opens the day's board; the panel's buttons choose others.
    if (auto* lobby_button = menu.Root().FindAs<engine::Button>("btnLeaderboard")) {
        lobby_button->AddOnClick(m_lifetime.Guard([this] { DoAPIRequest(0); }));
    }
}

LeaderboardController::~LeaderboardController() {
    m_lifetime.End();
}

void LeaderboardController::DoAPIRequest(int index) {
    m_menu.Tap();
    m_request.Stop();
    if (loader) {
        loader->SetActive(true);
    }
    // The vector merely points at the cards, which hang under cardParent, so they are taken off
    // the parent before the pointers are forgotten.
    for (engine::Node* card : instantiatedGameobject) {
        if (cardParent) {
            cardParent->RemoveChild(card);
        }
    }
    instantiatedGameobject.clear();
    std::string path;
    if (index >= 0 && index < static_cast<int>(kBoards.size())) {
        const Board& board = kBoards[static_cast<std::size_t>(index)];
        path = board.path;
        if (leaderBoardTitle) {
            leaderBoardTitle->SetText(board.title);
        }
    }
    m_request = m_menu.Scheduler().StartRoutine(m_lifetime, Load(std::move(path)));
}

void LeaderboardController::Action_Close() {
    m_menu.Tap();
    // Without this stop, an answer arriving after the close would reach ShowBoard and open the
    // panel again.
    m_request.Stop();
    if (loader) {
        loader->SetActive(false);
    }
    if (leaderBoard) {
        leaderBoard->SetActive(false);
    }
}

void LeaderboardController::ShowBoard() {
    if (loader) {
        loader->SetActive(false);
    }
    if (leaderBoard) {
        leaderBoard->SetActive(true);
    }
}

// The path is taken by value because the routine still needs it after the await, when the caller's
// string is gone.
engine::Routine LeaderboardController::Load(std::string path) {
    auto& services = m_menu.Services();
    // "token" alone: this call carries no access string, in developer mode or not.
    shell::api::Form form;
    form.push_back({"token", GameDefaults::AUTH_KEY()});
    const shell::api::ApiAnswer answer =
        co_await services.api->Request(path, std::move(form), shell::api::Loader::None);
    // A failed transfer, an error status, or an answer that cannot be read shows the panel
    // without cards: its own busy indicator has no watchdog to take it down.
    if (answer.NoAnswer() || answer.http_status >= 400 || answer.outcome == shell::api::Outcome::Unreadable) {
        GameDefaults::MyLog(path + ": no board: HTTP " + std::to_string(answer.http_status) + " " +
                            answer.error);
        ShowBoard();
        co_return;
    }
    const net::Json& data = answer.envelope.data;
    // Data that isn't an array counts as no entries and gives an empty panel. An array of 25 gives
    // 10 cards, one of 7 gives 7.
    const std::size_t count = data.is_array() ? std::min<std::size_t>(data.size(), kMaxCards) : 0;
    for (std::size_t i = 0; i < count && cardParent; ++i) {
        engine::Node& card = LeaderboardLayout::BuildCard(*cardParent, static_cast<int>(i));
        const std::vector<engine::Text*> texts = TextChildren(card);
        if (!texts.empty()) {
            // The position comes from the entry's place in the answer, counted from 1; no rank is
            // read from the data.
            texts[0]->SetText(std::to_string(i + 1));
        }
        // The first text is taken by the position, so member m goes to text m + 1: "win_amount",
        // member 1, lands in texts[2].
        for (std::size_t m = 0; m < kCardMembers.size() && m + 1 < texts.size(); ++m) {
            texts[m + 1]->SetText(MemberText(data[i], kCardMembers[m]));
        }
        card.SetActive(true);
        instantiatedGameobject.push_back(&card);
    }
    ShowBoard();
}

} // namespace vexo::tournaments
