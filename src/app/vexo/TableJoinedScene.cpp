/*
 * Shows a plain page with the values the lobby handed over, in place of a playable table. The same
 * layout and controller are registered for three scene indices. On start the controller turns the
 * static lobby fields into text, puts it on the page and passes it to the log hook. The button and
 * the back key both lead through BackToMenu, which loads the menu scene.
 */
#include "app/vexo/TableJoinedScene.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/SceneManager.h"
#include "engine/Text.h"
#include "online/Lobby.h"
#include "shell/TitleScreen.h"
#include "ui/Overlays.h"

namespace vexo::app {

namespace {

using shell::TitleScreen;

// Looked up by position, so the order must follow the values of GAMEMODE.
constexpr const char* kModeNames[] = {"AIMODE", "LOCAL", "ONLINE", "PRIVATE", "TOURNAMENT", "COUNTERMODE"};

const char* ModeName(TitleScreen::GAMEMODE mode) {
    const auto index = static_cast<std::size_t>(mode);
    // With six names, an index of 6 or more prints "?"; a negative value turns into a huge index
    // in the cast and ends up there too.
    return index < std::size(kModeNames) ? kModeNames[index] : "?";
}

const char* Flag(bool on) {
    return on ? "True" : "False";
}

// The node names are the link to the controller: Start finds "txtTableJoined" and
// "btnTableJoinedBack" by name. If one is renamed only here, the lookup comes back null and is
// skipped, leaving an empty text or a button that does nothing.
void BuildLayout(engine::Node& root) {
    auto* backdrop = root.Add<engine::Image>("TableJoinedUI");
    backdrop->SetSize({1080, 1920});
    backdrop->SetColor(engine::Color::Rgb(0x3b0a54));
    auto* title = backdrop->Add<engine::Text>("txtTableJoinedTitle", "Table joined");
    title->SetLocalPosition({0, 700});
    title->SetSize({900, 120});
    title->SetFontSize(80);
    title->SetBold(true);
    title->SetColor(engine::Color::Rgb(0xffb300));
    auto* fields = backdrop->Add<engine::Text>("txtTableJoined");
    fields->SetLocalPosition({0, 60});
    fields->SetSize({900, 1100});
    fields->SetFontSize(44);
    fields->SetWrap(true);
    fields->SetColor(engine::Color::Rgb(0xffffff));
    auto* back = backdrop->Add<engine::Button>("btnTableJoinedBack");
    back->SetLocalPosition({0, -700});
    back->SetSize({600, 130});
    back->SetCornerRadius(30);
    back->SetColor(engine::Color::Rgb(0xffb300));
    auto* label = back->Add<engine::Text>("btnTableJoinedBackText", "Back to the lobby");
    label->SetSize({600, 130});
    label->SetFontSize(48);
    label->SetBold(true);
    label->SetColor(engine::Color::Rgb(0x222222));
}

} // namespace

TableJoinedController::TableJoinedController(TableJoinedServices services)
    : m_services(std::move(services)) {}

std::string TableJoinedController::HandOverText() {
    std::string text;
    auto line = [&text](const std::string& name, const std::string& value) {
        // One field per line: a BatAmount of 500 becomes "BatAmount: 500" and a line break. An
        // empty RoomCode still gets its line, with nothing after the colon.
        text += name + ": " + value + "\n";
    };
    line("GameMode", ModeName(TitleScreen::GameMode));
    line("NoOfPlayer", std::to_string(TitleScreen::NoOfPlayer));
    line("NoOfWinners", std::to_string(TitleScreen::NoOfWinners));
    line("pvtNoOfPlayer", std::to_string(TitleScreen::pvtNoOfPlayer));
    // The stake is the one value taken from Lobby; the rest come from TitleScreen.
    line("BatAmount", std::to_string(online::Lobby::BatAmount));
    line("LocalColor", std::to_string(TitleScreen::LocalColor));
    line("RoomCode", TitleScreen::RoomCode);
    line("ISRandomJoin", Flag(TitleScreen::ISRandomJoin));
    line("ISCounerMode", Flag(TitleScreen::ISCounerMode));
    line("IsTimerMode", Flag(TitleScreen::IsTimerMode));
    line("RandomJoinPlayer", std::to_string(TitleScreen::RandomJoinPlayer));
    line("RandomWinners", std::to_string(TitleScreen::RandomWinners));
    line("RandomJoinAmount", std::to_string(TitleScreen::RandomJoinAmount));
    line("TournamentID", TitleScreen::TournamentID);
    return text;
}

void TableJoinedController::Start() {
    // Built once, so the page and the log show the same values even if the static fields change
    // later.
    const std::string fields = HandOverText();
    txtTableJoined = FindNodeAs<engine::Text>("txtTableJoined");
    if (txtTableJoined) {
        txtTableJoined->SetText(fields);
    }
    if (m_services.log) {
        m_services.log("table joined:\n" + fields);
    }
    if (m_services.overlays) {
        m_services.overlays->HudHide();
    }
    if (auto* back = FindNodeAs<engine::Button>("btnTableJoinedBack")) {
        // The click handler captures `this`, so it is wrapped in the controller's lifetime token
        // before the button keeps it.
        back->AddOnClick(Token().Guard([this] { BackToMenu(); }));
    }
}

void TableJoinedController::Update(float /*dt*/) {
    // The hook may be empty; the button is then the only way back from this page.
    if (m_services.back_released && m_services.back_released()) {
        BackToMenu();
    }
}

void TableJoinedController::BackToMenu() {
    // The button and the back key can both fire before the scene changes; the flag makes the
    // second request return without starting another load.
    if (m_leaving) {
        return;
    }
    m_leaving = true;
    if (const auto loaded = Scenes().LoadScene(kMenuScene); !loaded.Ok() && m_services.log) {
        m_services.log("table joined: menu failed: " + loaded.ErrorMessage());
        m_leaving = false;
    }
}

void RegisterTableJoinedScenes(engine::SceneManager& scenes, TableJoinedServices services) {
    // These are the indices and names that InstallOnlineTables registers too, so both functions
    // claim the same three scenes.
    for (const auto& [index, name] :
         {std::pair{3, "OnlineTable"}, std::pair{4, "TournamentTable"}, std::pair{5, "CounterTable"}}) {
        // The index is not passed on, so the page looks the same for all three; the GameMode line
        // is what tells the tables apart. Each builder holds its own copy of the services and
        // hands a copy to the controller on every load.
        scenes.Register(index, name, [services](engine::Scene& scene) -> engine::Result<void> {
            BuildLayout(scene.Root());
            scene.AddController<TableJoinedController>(services);
            return engine::Ok();
        });
    }
}

} // namespace vexo::app
