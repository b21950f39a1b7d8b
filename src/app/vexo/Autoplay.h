// Plays the local seat of an online table with the computer opponent's choices: it rolls when
// the local dice takes taps, taps the chosen token when tokens do and picks the value when the
// value popup asks, after a short think time on the game clock (none at the fast pace).
#pragma once

#include "match/GameElements.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace vexo::online {
class OnLineGameManager;
}

namespace vexo::app {

// What autoplay reads of a table and the three taps it makes.
class AutoplayTable {
public:
    virtual ~AutoplayTable() = default;
    [[nodiscard]] virtual bool Started() const = 0;
    [[nodiscard]] virtual bool MoveInProgress() const = 0;
    [[nodiscard]] virtual int LocalSeat() const = 0;
    [[nodiscard]] virtual bool DiceTappable(int seat) const = 0;
    [[nodiscard]] virtual bool TokenTappable(int seat, int token) const = 0;
    [[nodiscard]] virtual bool PopupOpen() const = 0;
    // The values left to play, in roll order.
    [[nodiscard]] virtual std::vector<int> Values() const = 0;
    // Every seat's tokens by server seat (-1 base, 0 to 56 on the seat's path).
    [[nodiscard]] virtual const std::array<match::GameElements, 4>& Board() const = 0;
    virtual void Roll() = 0;
    virtual void TapToken(int token) = 0;
    virtual void ChooseValue(int value) = 0;
};

// The table of `OnLineGameManager::Instance`, through its public actions only; none while no
// table controller is live.
[[nodiscard]] std::unique_ptr<AutoplayTable> LiveTable();

struct AutoplayMove {
    int token = -1;
    int value = 0;
    friend bool operator==(const AutoplayMove&, const AutoplayMove&) = default;
};

// The computer opponent's choice for `seat` among the tokens that take taps and the values left:
// its own pick when that token takes taps, else the first tappable token that can use a value
// (with the first such value). None when no token takes taps or no value is left.
[[nodiscard]] std::optional<AutoplayMove> ChooseAutoplayMove(const std::array<match::GameElements, 4>& board,
                                                             int seat, const std::vector<int>& values,
                                                             const std::array<bool, 4>& tappable);

struct AutoplayPace {
    // Acts in the frame that offers the tap.
    bool fast = false;
    // The think time before each tap, drawn evenly from this range of game seconds.
    double min_think = 0.6;
    double max_think = 1.5;
};

class Autoplay {
public:
    // `now` reads the game clock in seconds.
    Autoplay(std::function<double()> now, AutoplayPace pace, std::uint32_t seed);

    // One look at the table, once a frame: at most one tap.
    void Step(AutoplayTable& table);

    // An offer still standing this long (game seconds) after its tap gets the tap again.
    static constexpr double kRetrySeconds = 5;

    [[nodiscard]] int Rolls() const { return m_rolls; }
    [[nodiscard]] int Moves() const { return m_moves; }

private:
    enum class Want { None, Roll, Move, Value };
    [[nodiscard]] Want Wanted(const AutoplayTable& table) const;
    void Act(AutoplayTable& table, Want want);

    std::function<double()> m_now;
    AutoplayPace m_pace;
    std::mt19937 m_random;
    Want m_want = Want::None;
    double m_act_at = 0;
    bool m_acted = false;
    // The move whose token was tapped last: its value answers the popup.
    std::optional<AutoplayMove> m_tapped;
    int m_rolls = 0;
    int m_moves = 0;
};

} // namespace vexo::app
