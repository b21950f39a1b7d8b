#pragma once
// The results screen of a match scene: a win panel for the local player's own place and a
// loss panel with one row per player. Its local face is fed by the finishing order the offline
// match decides itself, its online face by the server's final ranking.

#include "match/PlayerUI.h"
#include "online/DiceCommitment.h"
#include "online/OnlinePlayClasses.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vexo::engine {
class Image;
class Node;
class Text;
} // namespace vexo::engine

namespace vexo::online {

struct LosserUI {
    engine::Node* Parent = nullptr;
    engine::Text* txtName = nullptr;
    engine::Text* txtWinamount = nullptr;
    engine::Image* ProfilePic = nullptr;
};

class WinLossScreen {
public:
    // Finds its panels under `root` (laid out by BuildWinLossLayout). `timer_sound_off`
    // silences the clock tick; `on_leave` runs when the player leaves through a panel.
    WinLossScreen(engine::Node& root, std::function<void()> timer_sound_off, std::function<void()> on_leave);
    ~WinLossScreen();
    WinLossScreen(const WinLossScreen&) = delete;
    WinLossScreen& operator=(const WinLossScreen&) = delete;

    static inline WinLossScreen* Instance = nullptr;

    void ShowLocalWinnerLosser(const std::vector<int>& winners, int LOCALPLAYERID,
                               const std::array<match::PlayerUI, 4>& UIPlayer, int noofplayer);
    // Why the match ended, under the title of whichever panel shows; a new result clears it.
    void ShowEndReason(const std::string& reason);

    // The online results: both room code lines name `room`, then the ranking is shown.
    void OnineWinLoss(const std::vector<OnlinePlayClasses::GameData>& gamedata, int LOCALPLAYERID,
                      const std::array<match::PlayerUI, 4>& UIPlayer, int noofplayer,
                      const std::string& room);
    // The win panel for the local player's paid place, otherwise the loss panel with every
    // player's result in rank order (unranked entries last).
    void ShowLocalWinnerLosserOnline(const std::vector<OnlinePlayClasses::GameData>& gamedata,
                                     int LOCALPLAYERID, const std::array<match::PlayerUI, 4>& UIPlayer,
                                     int noofplayer);
    // One line on both panels: "Dice verified", "Dice check failed", or nothing when unchecked.
    void ShowDiceCheck(DiceCheck check);

    engine::Node* WinUI = nullptr;
    engine::Text* txtwinuserrank = nullptr;
    engine::Text* txtwinuseramount = nullptr;
    engine::Text* txtwinroomcode = nullptr;
    engine::Node* WinParticle = nullptr;
    engine::Node* LossUI = nullptr;
    std::array<LosserUI, 4> lossers{};
    engine::Text* txtlossroomcode = nullptr;
    engine::Text* txtwinreason = nullptr;
    engine::Text* txtlossreason = nullptr;
    engine::Text* txtwindice = nullptr;
    engine::Text* txtlossdice = nullptr;
    // The place badge of each loss row.
    std::array<engine::Image*, 4> rank_badges{};

private:
    void CopySeat(LosserUI& row, const match::PlayerUI& panel, bool name);
    void ShowRow(int row, bool shown);
    void ShowRanks(const std::vector<int>& winners, int local,
                   const std::array<match::PlayerUI, 4>& UIPlayer);
    // Puts the shown rows one under the other from the top.
    void StackRows();

    std::function<void()> m_timer_sound_off;
};

// Adds the results screen's panels under `root` (hidden until a result shows).
void BuildWinLossLayout(engine::Node& root);

} // namespace vexo::online
