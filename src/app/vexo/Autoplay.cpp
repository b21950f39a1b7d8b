/*
 * Turns the state of an online table into taps for the local seat. Each frame `Step` asks `Wanted`
 * which single tap the table offers, waits out a think time drawn when that offer changed, and
 * lets `Act` make the tap. For a token tap `ChooseAutoplayMove` copies the board into a rules
 * model and asks the computer opponent; the chosen move is kept, because the value popup that may
 * follow is answered from it. `LiveTable` supplies the real table through a thin adapter, while
 * the logic itself sees only the `AutoplayTable` interface.
 */
#include "app/vexo/Autoplay.h"

#include "match/ComputerOpponent.h"
#include "match/MatchRules.h"
#include "online/OnLineGameManager.h"

#include <algorithm>

namespace vexo::app {

namespace {

// Holds only a reference, so it must not outlive the controller it was made for.
class ManagerTable final : public AutoplayTable {
public:
    explicit ManagerTable(online::OnLineGameManager& game)
        : m_game(game) {}

    bool Started() const override { return m_game.ISGameStarted; }
    bool MoveInProgress() const override { return m_game.MoveInProgress; }
    int LocalSeat() const override { return m_game.LOCALPLAYERID; }
    bool DiceTappable(int seat) const override { return m_game.View().DiceTappable(seat); }
    bool TokenTappable(int seat, int token) const override {
        return m_game.View().TokenTappable(seat, token);
    }
    bool PopupOpen() const override { return m_game.View().PopupOpen(); }
    std::vector<int> Values() const override { return m_game.DiceArray; }
    const std::array<match::GameElements, 4>& Board() const override { return m_game.Game; }
    // Seats count from 0 here but `DiceThrow` gets the seat plus one: seat 0 throws with 1.
    void Roll() override { m_game.DiceThrow(m_game.LOCALPLAYERID + 1); }
    void TapToken(int token) override { m_game.Action_MovePlayer(token); }
    void ChooseValue(int value) override { m_game.Action_DButton_Move(value); }

private:
    online::OnLineGameManager& m_game;
};

bool ValidSeat(int seat) {
    return seat >= 0 && seat < match::kSeatCount;
}

} // namespace

std::unique_ptr<AutoplayTable> LiveTable() {
    if (online::OnLineGameManager::Instance == nullptr) {
        return nullptr;
    }
    return std::make_unique<ManagerTable>(*online::OnLineGameManager::Instance);
}

// The opponent's pick is used only if the table would accept it; otherwise the tokens are searched
// in order, and last of all the table's own offer is believed over the model.
std::optional<AutoplayMove> ChooseAutoplayMove(const std::array<match::GameElements, 4>& board, int seat,
                                               const std::vector<int>& values,
                                               const std::array<bool, 4>& tappable) {
    if (!ValidSeat(seat) || values.empty() ||
        std::none_of(tappable.begin(), tappable.end(), [](bool t) { return t; })) {
        return std::nullopt;
    }
    // The board model the computer opponent reads: every seat in play as the table has it.
    match::MatchRules rules;
    rules.Setup(4, 0);
    for (int s = 0; s < match::kSeatCount; ++s) {
        for (int k = 0; k < match::kTokensPerSeat; ++k) {
            (void)rules.PlaceToken(s, k, board[s].Player[k].Index);
        }
        // The asked seat is put in play whatever the board says, so that its tokens can be judged.
        rules.Game[s].ISAvailable = board[s].ISAvailable || s == seat;
    }
    for (const int value : values) {
        // Three values at most and faces only; anything else is not the computer's to judge.
        (void)rules.DiceArray.PushBack(value);
    }
    const auto listed = [&values](int value) {
        return std::find(values.begin(), values.end(), value) != values.end();
    };
    // The model may have taken none of the values, and then there is nothing to ask the opponent.
    // Its answer is checked against the taps and values of the real table, since the model is only
    // a copy.
    if (!rules.DiceArray.empty()) {
        const match::AiDecision decision = match::ComputerOpponent::ChooseMove(rules, seat);
        if (decision.token >= 0 && decision.token < match::kTokensPerSeat && tappable[decision.token] &&
            listed(decision.value)) {
            return AutoplayMove{decision.token, decision.value};
        }
    }
    // Token order goes before value order: with tokens 1 and 3 tappable and values 6, 2, the tries
    // are 1 with 6, 1 with 2, 3 with 6, 3 with 2.
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        if (!tappable[k]) {
            continue;
        }
        for (const int value : values) {
            if (rules.Token(seat, k).IsWalk(value)) {
                return AutoplayMove{k, value};
            }
        }
    }
    // The table offers a token that the board model says cannot move: the table decides.
    const int first = static_cast<int>(std::find(tappable.begin(), tappable.end(), true) - tappable.begin());
    return AutoplayMove{first, values.front()};
}

Autoplay::Autoplay(std::function<double()> now, AutoplayPace pace, std::uint32_t seed)
    : m_now(std::move(now))
    , m_pace(pace)
    , m_random(seed) {}

// The popup is asked about first, so an open popup is answered even if the dice or a token also
// takes taps.
Autoplay::Want Autoplay::Wanted(const AutoplayTable& table) const {
    const int seat = table.LocalSeat();
    if (!table.Started() || table.MoveInProgress() || !ValidSeat(seat)) {
        return Want::None;
    }
    if (table.PopupOpen()) {
        return Want::Value;
    }
    if (table.DiceTappable(seat)) {
        return Want::Roll;
    }
    for (int k = 0; k < match::kTokensPerSeat; ++k) {
        if (table.TokenTappable(seat, k)) {
            return Want::Move;
        }
    }
    return Want::None;
}

void Autoplay::Step(AutoplayTable& table) {
    const Want want = Wanted(table);
    const double now = m_now();
    // A changed offer starts a new wait and forgets the last tap. If a roll is offered at 10.0
    // with a think time of 0.8, it is made in the first frame at or after 10.8.
    if (want != m_want) {
        m_want = want;
        m_acted = false;
        double think = 0;
        if (!m_pace.fast && want != Want::None) {
            // The distribution needs its lower bound not above its upper one; a pace of 2 to 1
            // becomes 2 to 2.
            std::uniform_real_distribution<double> spread(m_pace.min_think,
                                                          std::max(m_pace.min_think, m_pace.max_think));
            think = spread(m_random);
        }
        m_act_at = now + think;
    }
    if (m_want == Want::None || now < m_act_at) {
        return;
    }
    // A tap is made once for each offer; the same offer still standing long after it is taken
    // as a tap the table did not see, and made again.
    if (m_acted && now < m_act_at + kRetrySeconds) {
        return;
    }
    // Noted before acting, so an attempt that finds nothing to tap also waits `kRetrySeconds`
    // before the next.
    m_acted = true;
    m_act_at = now;
    Act(table, m_want);
}

void Autoplay::Act(AutoplayTable& table, Want want) {
    const int seat = table.LocalSeat();
    switch (want) {
    case Want::Roll:
        ++m_rolls;
        table.Roll();
        return;
    case Want::Move: {
        std::array<bool, 4> tappable{};
        for (int k = 0; k < match::kTokensPerSeat; ++k) {
            tappable[k] = table.TokenTappable(seat, k);
        }
        m_tapped = ChooseAutoplayMove(table.Board(), seat, table.Values(), tappable);
        if (m_tapped) {
            ++m_moves;
            table.TapToken(m_tapped->token);
        }
        return;
    }
    case Want::Value: {
        const std::vector<int> values = table.Values();
        if (values.empty()) {
            return;
        }
        // The remembered value may no longer be on offer. After a tap meant for 6, a popup with 6
        // and 3 gets 6, but one with 3 and 1 gets 3.
        const bool listed =
            m_tapped && std::find(values.begin(), values.end(), m_tapped->value) != values.end();
        table.ChooseValue(listed ? m_tapped->value : values.front());
        return;
    }
    case Want::None:
        return;
    }
}

} // namespace vexo::app
