// The popups of the details screen: the prize distribution, the winners list, and the two page
// viewers (the rules, and the help that the list screen's info button also opens). Each is
// created hidden on its own canvas under the menu and published as its class's `instance`.
#pragma once

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"
#include "engine/ScrollList.h"
#include "engine/Text.h"
#include "tournaments/TournamentData.h"

#include <string>
#include <vector>

namespace vexo::shell {
class TitleScreen;
}

namespace vexo::tournaments {

class TournamentPrizeDistributionPopup : public engine::ScrollListDataSource {
public:
    static constexpr float kCellHeight = 135;
    static inline TournamentPrizeDistributionPopup* instance = nullptr;

    TournamentPrizeDistributionPopup(shell::TitleScreen& menu, engine::Node& parent);
    ~TournamentPrizeDistributionPopup() override;

    void Show(const std::vector<PrizeData>& prizes);
    void Show();
    void Action_Close();

    int Count() const override { return static_cast<int>(prizeDatas.size()); }
    float CellHeight() const override { return kCellHeight; }
    std::unique_ptr<engine::Node> CreateCell() override;
    void BindCell(engine::Node& cell, int index) override;

    engine::Node* canvas = nullptr;
    engine::ScrollList* myScroller = nullptr;
    std::vector<PrizeData> prizeDatas;

private:
    shell::TitleScreen& m_menu;
    engine::Lifetime m_lifetime;
};

class TournamentWinnersPopup : public engine::ScrollListDataSource {
public:
    static constexpr float kCellHeight = 135;
    static inline TournamentWinnersPopup* instance = nullptr;

    TournamentWinnersPopup(shell::TitleScreen& menu, engine::Node& parent);
    ~TournamentWinnersPopup() override;

    // Shows the popup and loads the winners of tournament `id`.
    void Show(const std::string& id);
    void Action_Close();

    int Count() const override { return static_cast<int>(tournamentWinnersDatas.size()); }
    float CellHeight() const override { return kCellHeight; }
    std::unique_ptr<engine::Node> CreateCell() override;
    void BindCell(engine::Node& cell, int index) override;

    engine::Node* canvas = nullptr;
    engine::ScrollList* myScroller = nullptr;
    std::vector<TournamentWinnersData> tournamentWinnersDatas;

private:
    void Hide();
    engine::Routine LoadWinners(std::string id);

    shell::TitleScreen& m_menu;
    engine::RoutineHandle m_load;
    engine::Lifetime m_lifetime;
};

// One page of a page viewer.
struct HelpData {
    engine::Image* image = nullptr;           // the viewer's shared picture
    std::string sprite;                       // this page's picture
    engine::Image* navigationImage = nullptr; // this page's dot
    engine::Vec2 selectedSize{36, 36};
    engine::Vec2 unSelectedSize{20, 20};
};

// Pages shown one at a time with a dot per page; next and previous wrap around.
class PageViewer {
public:
    // Lays out the viewer on canvas `name` with one page per sprite.
    PageViewer(engine::Node& parent, const std::string& name, const std::vector<std::string>& sprites);
    virtual ~PageViewer();

    void Show();
    void OnNextButtonClick();
    void OnPreviousButtonClick();
    void OnCloseButtonClick();

    engine::Node* canvas = nullptr;
    std::vector<HelpData> helpDatas;
    int currentHelpIndex = 0;
    HelpData* currentHelpData = nullptr;

private:
    void MakeCurrent(int index);
    engine::Lifetime m_lifetime;
};

class TournamentRulesPopup : public PageViewer {
public:
    static inline TournamentRulesPopup* instance = nullptr;
    explicit TournamentRulesPopup(engine::Node& parent);
    ~TournamentRulesPopup() override;
};

class TournamentHelpPopup : public PageViewer {
public:
    static inline TournamentHelpPopup* instance = nullptr;
    explicit TournamentHelpPopup(engine::Node& parent);
    ~TournamentHelpPopup() override;
};

} // namespace vexo::tournaments
