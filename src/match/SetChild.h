// Where the tokens standing on one square go: the places of the one- to four-token
// templates, and for five or more a column per seat that grows by 5 units a token.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace vexo::match {

/// A place inside a square: local position and size, in canvas units.
struct SlotRect {
    float x = 0;
    float y = 0;
    float z = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const SlotRect&, const SlotRect&) = default;
};

class SetChild {
public:
    /// The templates of 1, 2, 3 and 4 tokens (scene data).
    std::vector<SlotRect> OnePlayer, TwoPlayer, ThreePlayer, FourPlayer;

    /// Lays out the tokens of one square. `player_ids` holds the seat (`PlayerID`)
    /// of each token in child order; entry k of the result is token k's new place,
    /// or nullopt when the token keeps its place (an unknown seat when stacking, or a
    /// template missing from the scene data). `out` must be as long as `player_ids`.
    void SetGridChild(std::span<const int> player_ids, std::span<std::optional<SlotRect>> out) const;

    /// Convenience form that allocates its result.
    [[nodiscard]] std::vector<std::optional<SlotRect>> SetGridChild(std::span<const int> player_ids) const;

    static constexpr float kStackStart = 21;
    static constexpr float kStackStep = 5;
};

} // namespace vexo::match
